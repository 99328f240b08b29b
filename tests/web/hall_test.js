// The hall of fame in the page, in Debian's Chromium, against a real nethop-server serving
// the built page (with the session scripts the tests play beside it) and proving with the
// native nethop: a game played, sent, proved, listed and watched; a forged replay dropped
// on the page, sent and refused with the reason shown as text; and the same page from a
// plain static host, which shows no hall.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { after, before, describe, test } = require('node:test');
const web = require('./support.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NETHOP_SITE || path.join(ROOT, 'build-web/site');
const NATIVE = process.env.NETHOP_BINARY || path.join(ROOT, 'build/nethop');
const SERVER = process.env.NETHOP_SERVER_BINARY || path.join(ROOT, 'build/nethop-server');
const SCRATCH = (process.env.NETHOP_SCRATCH || path.join(ROOT, 'build/test-scratch/web')) + '-hall';
const ONE_GAME = fs.readFileSync(path.join(ROOT, 'tests/host/replays/one_game.txt'), 'latin1');

let hall, hallBase, staticServer, browser;

// nethop-server on a free port with its board in the scratch folder; resolves with its address.
function hallStart(site) {
  const child = spawn(SERVER, ['--listen=127.0.0.1:0', '--site=' + site, '--nethop=' + NATIVE,
                               '--db=' + path.join(SCRATCH, 'hall.sqlite')],
                      { cwd: SCRATCH, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', chunk => {
      out += chunk;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ child, base: m[0] });
    });
    child.on('exit', code => reject(new Error('nethop-server ended with ' + code + ': ' + out)));
  });
}

before(async () => {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `no page in ${SITE}: run scripts/web-build.sh`);
  fs.rmSync(SCRATCH, { recursive: true, force: true });
  // The built page with the scripts the tests play, from the server's own origin.
  const site = path.join(SCRATCH, 'site');
  fs.cpSync(SITE, site, { recursive: true });
  fs.mkdirSync(path.join(site, 't'));
  fs.writeFileSync(path.join(site, 't/one_game.txt'), ONE_GAME);
  ({ child: hall, base: hallBase } = await hallStart(site));
  staticServer = await web.serve(SITE, SCRATCH);
  browser = await web.browserStart(SCRATCH);
});

after(async () => {
  if (browser) await browser.close();
  if (staticServer) staticServer.close();
  if (hall) hall.kill('SIGTERM');
  fs.rmSync(SCRATCH, { recursive: true, force: true });
});

async function pageOpen() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('pageerror', error => console.log('page error:', error.message));
  return page;
}

// The text of a share link's replay.
function linkText(link) {
  const data = link.slice(link.indexOf('#replay=') + 8);
  return require('node:zlib').inflateRawSync(Buffer.from(data, 'base64url')).toString('latin1');
}

describe('the hall of fame in the page', () => {
  test('a game played in the page is sent, proved, listed and watched', async () => {
    const page = await pageOpen();
    await page.goto(hallBase + '?script=t/one_game.txt&fast=1');
    // The game ends with its score entered as Ann: the page offers to send it.
    await page.waitForFunction(() => {
      const line = document.getElementById('hallSend');
      return line && !line.hidden;
    }, { timeout: 120000, polling: 100 });
    assert.equal(await page.$eval('#hallButton', b => b.textContent), 'Send to the hall of fame');
    assert.equal(await page.$eval('#hallNote', n => n.textContent), 'wave 1, 5 lives: Ann 15 (wave 2)');
    const kept = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/HI01-01.RPL')));
    await page.click('#hallButton');
    await page.waitForFunction(() => /^wave 1, 5 lives: Ann 15 \(wave 2\): proved$/.test(
      (document.querySelector('#hallSent li') || {}).textContent || ''), { timeout: 60000, polling: 100 });
    // Listed with a watch link that carries the game as it was sent.
    await page.waitForFunction(() => document.querySelector('#hallList a[href]'), { timeout: 30000, polling: 100 });
    const listed = await page.$$eval('#hallList li', items => items.map(li => [li.textContent, li.querySelector('a').href]));
    assert.equal(listed.length, 1);
    assert.match(listed[0][0], /^Ann 15 \(wave 2, \d{4}-\d\d-\d\d\) watch$/);
    assert.deepEqual(await page.$$eval('#hallList p', ps => ps.map(p => p.textContent)), ['Wave 1, 5 lives']);
    assert.equal(linkText(listed[0][1]), kept);
    // Watched: it plays, on a folder that is not stored, to --verify's summary.
    const verified = web.nativeRun(NATIVE, path.join(SCRATCH, 'native-verify'), { 'kept.txt': kept },
                                   ['--headless', '--verify=kept.txt']);
    assert.match(verified, /^proved: /m);
    const watcher = await pageOpen();
    await watcher.goto(listed[0][1]);
    await watcher.waitForFunction('window.nethopStats.retrace > 30', { timeout: 60000, polling: 50 });
    await watcher.click('#skip');
    const result = await web.nethopWait(watcher, { stopped: true });
    assert.equal(result.summary, verified);
    await watcher.browserContext().close();
    // A reload shows what this browser sent, still proved.
    await page.goto(hallBase);
    await page.waitForFunction(() => document.querySelector('#hallSent li'), { timeout: 30000, polling: 100 });
    assert.equal(await page.$eval('#hallSent li', li => li.textContent), 'wave 1, 5 lives: Ann 15 (wave 2): proved');
    await page.browserContext().close();
  });

  test('a forged replay dropped on the page is sent and refused, its reason shown as text', async () => {
    web.nativeRun(NATIVE, path.join(SCRATCH, 'native-game'), { 'session.txt': ONE_GAME },
                  ['--headless', '--script=session.txt']);
    const kept = fs.readFileSync(path.join(SCRATCH, 'native-game/HI01-01.RPL'), 'latin1');
    const forged = kept.replace('score 15, wave 2, name "Ann"', 'score 99, wave 2, name "<b>Ann</b>"');
    const page = await pageOpen();
    await page.goto(hallBase);
    await page.waitForFunction('window.nethopStats.retrace > 10', { timeout: 60000, polling: 50 });
    await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.evaluate(text => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'HI01-01.RPL', { type: 'text/plain' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, forged)]);
    await page.waitForFunction(() => {
      const line = document.getElementById('hallSend');
      return line && !line.hidden;
    }, { timeout: 30000, polling: 100 });
    assert.equal(await page.$eval('#hallNote', n => n.textContent), 'wave 1, 5 lives: <b>Ann</b> 99 (wave 2)');
    await page.click('#hallButton');
    await page.waitForFunction(() => /: refused: /.test((document.querySelector('#hallSent li') || {}).textContent || ''),
                               { timeout: 60000, polling: 100 });
    assert.equal(await page.$eval('#hallSent li', li => li.textContent),
                 'wave 1, 5 lives: <b>Ann</b> 99 (wave 2): refused: not proved: the replay claims start wave 1, ' +
                 'lives 5: score 99, wave 2, name "<b>Ann</b>"; its run made start wave 1, lives 5: score 15, ' +
                 'wave 2, name "Ann", place 1');
    assert.equal(await page.$$eval('#hall b, #hall script', e => e.length), 0, 'markup reached the page');
    await page.browserContext().close();
  });

  test('the page from a plain static host shows no hall', async () => {
    const page = await pageOpen();
    const requested = [];
    page.on('request', r => requested.push(new URL(r.url()).pathname));
    const asked = page.waitForResponse(r => r.url().endsWith('/api/info'), { timeout: 30000 });
    await page.goto(staticServer.base);
    assert.equal((await asked).status(), 404);
    await page.waitForFunction('window.nethopStats.retrace > 10', { timeout: 60000, polling: 50 });
    // Not even the hall's script is fetched: it is no part of the page a static host serves.
    assert.ok(!requested.includes('/nethop-hall.js'), requested.join(' '));
    assert.equal(await page.$('#hall'), null);
    assert.equal(await page.$('#hallButton'), null);
    await page.browserContext().close();
  });
});
