// The length of the page's share link (#replay=, the replay deflated and in base64url) for
// whole games from their start to the name of their high score (the committed sessions
// that reach the name screen, each with the settings it was made with stored, so that the
// link carries them), and for minutes of a made-up player's input. Each replay is played
// in the page (?script, ?fast) and its Share button pressed; the link is the one the page
// makes. A figure, not a test.
//   node bench/web/share_link.js
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const web = require('../../tests/web/support.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NETHOP_SITE || path.join(ROOT, 'build-web/site');
const NATIVE = path.join(ROOT, 'build/nethop');

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// A made-up player's input for `minutes` of play: a key every 25 to 60 retraces (about 85
// a minute, a busy player), places and arrows at random, seeded. Not a game that ends:
// the length a link grows by with each minute of input.
function madeUpInput(seed, minutes) {
  const next = random(seed);
  const keys = ['1', '2', '3', 'Left arrow', 'Right arrow'];
  const lines = ['clock 12:00:00', '@30 key Space'];
  for (let r = 200; r < minutes * 3595; r += 25 + Math.floor(next() * 36))
    lines.push(`@${r} key ${keys[Math.floor(next() * keys.length)]}`);
  return lines.join('\n') + '\n';
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'nethop-share-'));
  const server = await web.serve(SITE, scratch);
  const browser = await web.browserStart(scratch);
  const replays = [];
  for (const name of ['name_typed', 'name_stick', 'drops']) {
    const text = fs.readFileSync(path.join(ROOT, 'tests/replay', name + '.txt'), 'latin1').replace(/^@\d+ close\n/m, '');
    replays.push({ name, text, cfg: /^# file: NETHOP\.CFG (\S+)/m.exec(text) });
  }
  for (const minutes of [1, 3, 5, 10])
    replays.push({ name: `made-up input, ${minutes} min`, text: madeUpInput(minutes, minutes) });
  for (const r of replays) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    if (r.cfg) {
      // The settings the session was made with: stored, as a player's would be.
      await page.goto(server.base + 'manifest.webmanifest');
      await page.evaluate(text => new Promise(resolve => {
        const open = indexedDB.open('/dos', 21);
        open.onupgradeneeded = () => open.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
        open.onsuccess = () => {
          const t = open.result.transaction(['FILE_DATA'], 'readwrite');
          t.objectStore('FILE_DATA').put({ timestamp: new Date(), mode: 0o100666, contents: new TextEncoder().encode(text) }, '/dos/NETHOP.CFG');
          t.oncomplete = () => { open.result.close(); resolve(); };
        };
      }), fs.readFileSync(path.join(ROOT, 'tests/replay/fixtures', r.cfg[1]), 'latin1'));
    }
    fs.writeFileSync(path.join(scratch, 'game.txt'), r.text);
    await page.goto(server.base + '?script=t/game.txt&fast=1');
    const last = Math.max(...r.text.split('\n').map(l => Number((/^@(\d+)/.exec(l) || [0, 0])[1])));
    await page.waitForFunction(n => window.nethopStats.retrace > n, { timeout: 300000, polling: 100 }, last + 5);
    await page.click('#share');
    await page.waitForFunction('window.nethopStats.link', { timeout: 10000 });
    const link = await page.evaluate('window.nethopStats.link');
    const file = await page.evaluate(() => {
      Module._web_replay(0);
      return window.nethopStats.replay.text;
    });
    const events = file.split('\n').filter(l => l.startsWith('@')).length;
    console.log(`${r.name}: ${events} input lines, file ${file.length} bytes, link ${link.length} characters` +
                ` (${link.length - link.indexOf('#')} in the fragment)`);
    await context.close();
  }
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
})().catch(error => {
  console.error(error);
  process.exit(1);
});
