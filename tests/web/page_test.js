// Nethop's page (build-web/site, made by scripts/web-build.sh) in Debian's Chromium: what
// the canvas shows against the native headless program's screenshots of the same
// scripts, pixel for pixel; real keys, taps and the high scores kept in IndexedDB; the
// sound handed to WebAudio against the native WAV.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { KnownDevices } = require('puppeteer-core');
const web = require('./support.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NETHOP_SITE || path.join(ROOT, 'build-web/site');
const NATIVE = process.env.NETHOP_BINARY || path.join(ROOT, 'build/nethop');
const SCRATCH = process.env.NETHOP_SCRATCH || path.join(ROOT, 'build/test-scratch/web');
const SAVES_AND_DROPS = fs.readFileSync(path.join(ROOT, 'tests/game/sessions/saves_and_drops.txt'), 'utf8');

let server, browser;

before(async () => {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), `no page in ${SITE}: run scripts/web-build.sh`);
  fs.rmSync(SCRATCH, { recursive: true, force: true });
  fs.mkdirSync(SCRATCH, { recursive: true });
  server = await web.serve(SITE, SCRATCH);
  browser = await web.browserStart(SCRATCH);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(SCRATCH, { recursive: true, force: true });
});

// A fresh browser profile's worth of storage (its own IndexedDB) and a page in it.
async function pageOpen(device) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (device) await page.emulate(device);
  page.on('pageerror', error => console.log('page error:', error.message));
  return page;
}

// A script's lines up to retrace n (the clock line and comments kept), then a shot at n.
function scriptUntil(script, n, shot) {
  const kept = script.split('\n').filter(line => {
    const m = /^@(\d+) /.exec(line);
    return !m || Number(m[1]) <= n;
  });
  return kept.join('\n') + `\n@${n} shot ${shot}\n`;
}

// The native program's pictures of a script: every shot the script takes up to retrace n,
// and the screen at n as "stop".
function nativeShots(name, script, n, cmd) {
  const dir = path.join(SCRATCH, 'native-' + name);
  web.nativeRun(NATIVE, dir, { 'session.txt': scriptUntil(script, n, 'stop.png') },
                ['--headless', '--script=session.txt', `--until=${n + 1}`, ...(cmd ? cmd.split(' ') : [])]);
  const shots = {};
  for (const file of fs.readdirSync(dir).filter(f => f.endsWith('.png')))
    shots[file] = web.pngRead(fs.readFileSync(path.join(dir, file)));
  assert.ok(shots['stop.png'], `the native run of ${name} took no picture at retrace ${n}`);
  return shots;
}

function query(params) {
  return '?' + Object.entries(params).filter(([, v]) => v !== undefined)
    .map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
}

describe('the canvas at ?stopAt is the native screenshot of the same retrace', () => {
  const cases = [
    { name: 'title', script: 'clock 12:00:00\n', at: 300 },
    { name: 'play scene', script: 'clock 08:30:00\n@100 key T\n@160 key T\n', at: 200, cmd: 'scene' },
    { name: 'stick diagnostic in 640x200', script: '@10 stick 40 -25 1\n', at: 90, cmd: 'stick', fast: true },
    { name: 'a scripted game with a drop in progress', script: SAVES_AND_DROPS, at: 1570, fast: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const native = nativeShots(c.name.replace(/\W+/g, '_'), c.script, c.at, c.cmd);
      fs.writeFileSync(path.join(SCRATCH, c.name.replace(/\W+/g, '_') + '.txt'), c.script);
      const page = await pageOpen();
      const [cmd, ...args] = (c.cmd || '').split(' ');
      await page.goto(server.base + query({
        script: 't/' + c.name.replace(/\W+/g, '_') + '.txt', stopAt: c.at, fast: c.fast ? 1 : undefined,
        cmd: cmd || undefined, args: args.length ? args.join(' ') : undefined }));
      const result = await web.nethopWait(page);
      assert.equal(result.retrace, c.at);
      assert.equal(result.exitCode, 0, result.console);
      web.pictureEqual(await web.canvasRgb(page), native['stop.png'], `${c.name} at ${c.at}`);
      // The script's own shots, kept by the page under their names.
      for (const [file, picture] of Object.entries(native)) {
        if (file === 'stop.png') continue;
        assert.ok(result.shots[file], `the page kept no shot ${file}`);
        web.pictureEqual(web.dataUrlPng(result.shots[file]), picture, `${c.name}: ${file}`);
      }
      await page.browserContext().close();
    });
  }
});

// The firemen's place in a play picture: the third of the screen holding most of the
// net's firemen (their blue, in the rows they stand in).
function firemenPlace(picture) {
  const count = [0, 0, 0];
  for (let y = 160; y < 200; y++) {
    for (let x = 0; x < picture.width; x++) {
      const i = (y * picture.width + x) * 3;
      if (picture.rgb[i] === 0x00 && picture.rgb[i + 1] === 0x00 && picture.rgb[i + 2] === 0xAA)
        count[Math.min(2, Math.floor(x * 3 / picture.width))]++;
    }
  }
  return count.indexOf(Math.max(...count)) + 1;
}

// The title's big magenta name, at the top of the picture.
function titleShown(picture) {
  let n = 0;
  for (let y = 10; y < 50; y++) {
    for (let x = 100; x < 280; x++) {
      const i = (y * picture.width + x) * 3;
      n += picture.rgb[i] === 0xFF && picture.rgb[i + 1] === 0x55 && picture.rgb[i + 2] === 0xFF;
    }
  }
  return n > 150;
}

// Waits until the title has gone: a game runs.
async function gameShown(page, what) {
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    if (!titleShown(await web.canvasRgb(page))) return;
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  assert.fail(`${what}: the title is still shown`);
}

// Waits until the page's picture shows the firemen at `place`.
async function firemenAt(page, place, what) {
  const deadline = Date.now() + 5000;
  let seen = 0;
  while (Date.now() < deadline) {
    seen = firemenPlace(await web.canvasRgb(page));
    if (seen === place) return;
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  assert.fail(`${what}: the firemen stand at place ${seen}, not ${place}`);
}

describe('a player at the page', () => {
  test('the native pictures show the title, then the firemen where the keys put them', () => {
    // The measure the tests below use, checked on the native program's own pictures.
    const script = 'clock 12:00:00\n@20 shot title.png\n@30 key Space\n@90 shot p1.png\n@100 key 2\n@130 shot p2.png\n' +
                   '@140 key 3\n@170 shot p3.png\n@180 key Left arrow\n@210 shot p2b.png\n';
    const shots = nativeShots('places', script, 220);
    assert.deepEqual(['p1.png', 'p2.png', 'p3.png', 'p2b.png'].map(f => firemenPlace(shots[f])), [1, 2, 3, 2]);
    assert.deepEqual(['title.png', 'p1.png'].map(f => titleShown(shots[f])), [true, false]);
  });

  test('real key presses start a game and move the firemen', async () => {
    const page = await pageOpen();
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    assert.ok(titleShown(await web.canvasRgb(page)), 'the title is not shown');
    await page.keyboard.press('Space');
    await gameShown(page, 'after Space');
    await firemenAt(page, 1, 'a new game');
    await page.keyboard.press('Digit3');
    await firemenAt(page, 3, 'after 3');
    await page.keyboard.press('ArrowLeft');
    await firemenAt(page, 2, 'after the left arrow');
    await page.keyboard.press('Digit1');
    await firemenAt(page, 1, 'after 1');
    await page.browserContext().close();
  });

  test('taps on an emulated phone start a game and move the firemen', async () => {
    const page = await pageOpen(KnownDevices['iPhone 13']);
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    assert.ok(titleShown(await web.canvasRgb(page)), 'the title is not shown');
    const box = await (await page.$('#screen')).boundingBox();
    const tapAt = third => page.touchscreen.tap(box.x + box.width * (third + 0.5) / 3, box.y + box.height / 2);
    await tapAt(2);  // on the title: a game, the firemen at their start
    await gameShown(page, 'after a tap on the title');
    await firemenAt(page, 1, 'a tap on the title');
    await tapAt(2);
    await firemenAt(page, 3, 'a tap on the right third');
    await tapAt(0);
    await firemenAt(page, 1, 'a tap on the left third');
    await tapAt(1);
    await firemenAt(page, 2, 'a tap on the middle third');
    await page.browserContext().close();
  });

  test('a hidden page pauses a game on its options screen, but not the demo or with ?noPause', async () => {
    // The options screen is the 80-column text screen (640 wide); the game and the demo
    // are 320 wide.
    const hide = page => page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const width = page => page.evaluate(() => document.getElementById('screen').width);
    for (const [what, params, game, paused] of [['a game', {}, true, true], ['the demo', {}, false, false],
                                                ['a game with ?noPause', { noPause: 1 }, true, false]]) {
      const page = await pageOpen();
      await page.goto(server.base + query(params));
      await page.waitForFunction('window.nethopStats.retrace > 30');
      if (game) {
        await page.keyboard.press('Space');
        await gameShown(page, what);
      }
      const hiddenAt = await page.evaluate(() => window.nethopStats.retrace);
      await hide(page);
      await page.waitForFunction(n => window.nethopStats.retrace > n + 60, {}, hiddenAt);
      assert.equal(await width(page), paused ? 640 : 320, what);
      await page.browserContext().close();
    }
  });

  test('a gamepad starts a game and moves the firemen', async () => {
    const page = await pageOpen();
    // The calibration the game needs to take a stick into use, put into the page's folder.
    await page.goto(server.base + query({ stopAt: 2 }));
    await web.nethopWait(page);
    await page.evaluate(() => new Promise((resolve, reject) => {
      Module.FS.writeFile('/dos/NETHOP.CFG', 'x 3 38 74\ny 2 36 71\n');
      Module.FS.syncfs(false, error => (error ? reject(error) : resolve()));
    }));
    // The Gamepad API's first pad, moved by the test.
    await page.evaluateOnNewDocument(() => {
      window.testPad = { connected: true, axes: [0, 0], buttons: [{ pressed: false }, { pressed: false }] };
      navigator.getGamepads = () => [window.testPad];
    });
    const pad = (x, button) => page.evaluate((x, button) => {
      window.testPad = { connected: true, axes: [x, 0], buttons: [{ pressed: button }, { pressed: false }] };
    }, x, button);
    const hold = ms => new Promise(resolve => setTimeout(resolve, ms));
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    assert.ok(titleShown(await web.canvasRgb(page)), 'the title is not shown');
    await pad(0, true);
    await hold(200);
    await pad(0, false);
    await gameShown(page, 'after button A');
    await firemenAt(page, 1, 'a new game');
    await pad(1, false);
    await hold(300);
    await pad(0, false);
    await firemenAt(page, 2, 'after a push right');
    await pad(1, false);
    await hold(300);
    await pad(0, false);
    await firemenAt(page, 3, 'after another push right');
    await pad(-1, false);
    await hold(300);
    await pad(0, false);
    await firemenAt(page, 2, 'after a push left');
    await page.browserContext().close();
  });

  test('a high score entered in the page is in the attract tables after a reload', async () => {
    // A scripted game saves some babies, then the options screen's E ends it and the name
    // screen comes up; the name is typed on the page's keyboard.
    const script = scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1490 key Esc\n@1500 key E\n' +
                   '@1600 shot name.png\n';
    fs.writeFileSync(path.join(SCRATCH, 'to_name.txt'), script);
    const native = nativeShots('to_name', script, 1600);
    const page = await pageOpen();
    await page.goto(server.base + query({ script: 't/to_name.txt', fast: 1 }));
    await page.waitForFunction(() => window.nethopStats.shots['name.png'], { timeout: 60000 });
    web.pictureEqual(web.dataUrlPng(await page.evaluate(() => window.nethopStats.shots['name.png'])),
                     native['name.png'], 'the name screen');
    const keptBefore = await page.evaluate(() => window.nethopStats.kept);
    await page.keyboard.type('Web');
    await page.keyboard.press('Enter');
    // The reload must wait for IndexedDB's transaction, not only for the file in memory.
    await page.waitForFunction(before => {
      try {
        return window.nethopStats.kept > before &&
               /Web/.test(new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.HI')));
      } catch (e) {
        return false;
      }
    }, { timeout: 10000 }, keptBefore);
    // A reload: the folder comes back from IndexedDB, and the attract cycle shows the
    // table as the native program does with the same file.
    const at = 900;
    fs.writeFileSync(path.join(SCRATCH, 'attract.txt'), `clock 12:00:00\n@${at} shot table.png\n`);
    await page.goto(server.base + query({ script: 't/attract.txt', stopAt: at, fast: 1 }));
    const result = await web.nethopWait(page);
    const hi = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.HI')));
    assert.match(hi, /^\d+ \d+ Web$/m);
    const dir = path.join(SCRATCH, 'native-attract');
    web.nativeRun(NATIVE, dir, { 'NETHOP.HI': hi, 'session.txt': `clock 12:00:00\n@${at} shot stop.png\n` },
                  ['--headless', '--script=session.txt', `--until=${at + 1}`]);
    const withTable = web.pngRead(fs.readFileSync(path.join(dir, 'stop.png')));
    web.nativeRun(NATIVE, dir, { 'session.txt': `clock 12:00:00\n@${at} shot stop.png\n` },
                  ['--headless', '--script=session.txt', `--until=${at + 1}`]);
    const withoutTable = web.pngRead(fs.readFileSync(path.join(dir, 'stop.png')));
    assert.notDeepEqual(withTable.rgb, withoutTable.rgb, `retrace ${at} shows no table natively`);
    assert.equal(result.retrace, at);
    web.pictureEqual(await web.canvasRgb(page), withTable, 'the attract table after a reload');
    await page.browserContext().close();
  });
});

describe('the folder in IndexedDB', () => {
  test('settings changed four times on the options screen are the native file after a reload', async () => {
    // Each change replaces NETHOP.CFG whole: the first save makes it, the others replace it.
    const script = '@60 key Esc\n@100 key W\n@140 key W\n@180 key L\n@220 key S\n@260 key Esc\n';
    fs.writeFileSync(path.join(SCRATCH, 'settings.txt'), script);
    const dir = path.join(SCRATCH, 'native-settings');
    web.nativeRun(NATIVE, dir, { 'session.txt': script }, ['--headless', '--script=session.txt', '--until=300']);
    const native = fs.readFileSync(path.join(dir, 'NETHOP.CFG'), 'latin1');
    assert.match(native, /^start_wave 3$/m);
    const page = await pageOpen();
    await page.goto(server.base + query({ script: 't/settings.txt', stopAt: 300, fast: 1 }));
    await web.nethopWait(page);
    await page.goto(server.base + query({ stopAt: 2 }));
    await web.nethopWait(page);
    const kept = await page.evaluate(() => new TextDecoder('latin1').decode(Module.FS.readFile('/dos/NETHOP.CFG')));
    assert.equal(kept, native);
    assert.deepEqual(await page.evaluate(() => Module.FS.readdir('/dos')), ['.', '..', 'NETHOP.CFG'],
                     'a temporary was left behind');
    await page.browserContext().close();
  });
});

describe('sound', () => {
  test('the bounce sound handed to WebAudio is the native WAV of the same script', async () => {
    const at = 360;
    const script = scriptUntil(SAVES_AND_DROPS, at, 'end.png');
    fs.writeFileSync(path.join(SCRATCH, 'bounce.txt'), script);
    const dir = path.join(SCRATCH, 'native-bounce');
    web.nativeRun(NATIVE, dir, { 'session.txt': script },
                  ['--headless', '--script=session.txt', '--wav=out.wav', `--until=${at}`]);
    const wav = web.wavSamples(fs.readFileSync(path.join(dir, 'out.wav')));
    const page = await pageOpen();
    await page.goto(server.base + query({ script: 't/bounce.txt', stopAt: at, audioTap: 1 }));
    const result = await web.nethopWait(page);
    assert.ok(result.audio && result.audio.length > 0, 'nothing was handed to WebAudio');
    let handed = 0, loud = 0;
    for (const chunk of result.audio) {
      const data = Object.values(chunk.data);
      for (let i = 0; i < data.length; i++) {
        const native = wav[chunk.first + i];
        assert.equal(Math.round(data[i] * 32768), native, `sample ${chunk.first + i}`);
        if (Math.abs(native) > 1000) loud++;
      }
      handed += data.length;
    }
    // The bounce lasts a good part of a second: all of it went to WebAudio.
    assert.ok(loud > 4410, `only ${loud} loud samples of ${handed} handed`);
    await page.browserContext().close();
  });
});

describe('what the page says when the browser lacks something', () => {
  test('without WebAssembly the page says so instead of staying blank', async () => {
    const page = await pageOpen();
    await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    await page.goto(server.base);
    const result = await web.nethopWait(page, { timeout: 10000 });
    assert.equal(result.exitCode, 2);
    assert.match(await page.$eval('#message', e => e.textContent), /needs WebAssembly/);
    await page.browserContext().close();
  });

  test('a script that cannot be fetched, or a bad ?stopAt, is refused and nothing runs', async () => {
    for (const [q, said] of [[{ script: 't/missing.txt' }, /Could not fetch the session script t\/missing.txt: HTTP 404/],
                             [{ stopAt: '12x' }, /\?stopAt needs a retrace number/]]) {
      const page = await pageOpen();
      await page.goto(server.base + query(q));
      const result = await web.nethopWait(page, { timeout: 10000 });
      assert.equal(result.exitCode, 2);
      assert.match(await page.$eval('#message', e => e.textContent), said);
      await new Promise(resolve => setTimeout(resolve, 500));
      assert.equal(await page.evaluate('window.nethopStats.firstPicture'), null, 'the machine ran');
      await page.browserContext().close();
    }
  });

  test('without IndexedDB the game runs and the page says its files are not kept', async () => {
    const page = await pageOpen();
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'indexedDB', { get() { throw new Error('private window'); } });
    });
    await page.goto(server.base + query({ stopAt: 120 }));
    const result = await web.nethopWait(page);
    assert.equal(result.retrace, 120);
    assert.match(await page.$eval('#message', e => e.textContent), /no IndexedDB storage.*last only/);
    assert.ok(titleShown(await web.canvasRgb(page)), 'the title is not shown');
    await page.browserContext().close();
  });

  test('a save that IndexedDB refuses fails and the page says why', async () => {
    // The options screen saves NETHOP.CFG on each change; S turns the sound off.
    fs.writeFileSync(path.join(SCRATCH, 'options.txt'), '@60 key Esc\n@120 key S\n@180 shot options.png\n');
    const page = await pageOpen();
    // Reading the folder at the start still works; every store into IndexedDB fails.
    await page.evaluateOnNewDocument(() => {
      IDBObjectStore.prototype.put = function () { throw new DOMException('quota', 'QuotaExceededError'); };
    });
    await page.goto(server.base + query({ script: 't/options.txt', stopAt: 240, fast: 1 }));
    await web.nethopWait(page);
    assert.match(await page.$eval('#message', e => e.textContent), /Could not store the saved file/);
    await page.browserContext().close();
  });
});
