// Nethop's page (build-web/site, made by scripts/web-build.sh) in Debian's Chromium: what
// the canvas shows against the native headless program's screenshots of the same
// scripts, pixel for pixel; real keys, taps and the high scores kept in IndexedDB; the
// sound handed to WebAudio against the native WAV.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { after, before, describe, test } = require('node:test');
const zlib = require('node:zlib');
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
  let context;
  try {
    context = await browser.createBrowserContext();
  } catch (error) {
    // Right after another context closes, Chromium now and then answers with the closed
    // one's session; the next request is answered.
    if (!/Session with given id not found/.test(error.message)) throw error;
    await new Promise(resolve => setTimeout(resolve, 200));
    context = await browser.createBrowserContext();
  }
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
    { name: 'options screen over a game', script: 'clock 12:00:00\n@30 key Space\n@100 key Esc\n', at: 160, fast: true },
    { name: 'name screen with letters typed', script: scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1490 key Esc\n@1500 key E\n@1600 key A\n@1601 key n\n',
      at: 1640, fast: true },
    { name: 'key set-up screen', script: '@40 key Q\n', at: 80, cmd: 'keys', fast: true },
    { name: 'colour bars', script: '', at: 60, cmd: 'colorbars', fast: true },
    { name: 'page flips in the 64 KB video window', script: '', at: 130, cmd: 'jrbounce', fast: true },
    // Paced: the script's keys inside retraces end the halted program's waits at their times.
    { name: 'keys inside retraces, paced', at: 440,
      script: 'clock 12:00:00\n@30+119472 key Space\n@228+1 key 2\n@270+200000 key 3\n@336+60000 key 1\n' +
              '@384+238943 key 2\n@426+100000 key 3\n' },
    // A game recorded in the window, its keys taken inside retraces, and its two F12 shots.
    { name: 'a game recorded in the window', at: 1700, fast: true,
      script: fs.readFileSync(path.join(ROOT, 'tests/replay/window_recorded_game.txt'), 'latin1') },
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

  test('a key enters the machine when it arrives, inside the running retrace', async () => {
    const page = await pageOpen();
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    await page.keyboard.press('Space');
    await gameShown(page, 'after Space');
    // Keys at uneven moments: each enters at the machine time of its arrival, part of the
    // way into the retrace then running, not at the next retrace's start.
    const entered = [];
    const keys = [['Digit3', 3], ['Digit2', 2], ['Digit1', 1], ['Digit3', 3], ['Digit2', 2], ['Digit1', 1]];
    for (const [key, place] of keys) {
      await new Promise(resolve => setTimeout(resolve, 40 + Math.random() * 120));
      await page.keyboard.down(key);
      entered.push(await page.evaluate(() => Module._web_input_at()));
      await page.keyboard.up(key);
      await firemenAt(page, place, 'after ' + key);
    }
    // A key that comes after the retrace's end is due, before the page's timer for it has
    // run (the browser hands input over ahead of timers, often at the start of its frame,
    // which the retraces follow), waits for the retrace start, as it must: the machine's
    // time never goes back. Of six, half or so enter inside; with every key waiting for a
    // retrace start, none would.
    const inside = entered.filter(at => at % 1 !== 0);
    assert.ok(inside.length >= 2, `keys entered at retraces ${entered.join(', ')}`);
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
    const width = page => page.evaluate(() => window.nethopStats.picture.width);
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
    await page.evaluate(async () => {
      Module.FS.writeFile('/dos/NETHOP.CFG', 'x 3 38 74\ny 2 36 71\n');
      if (await Module.page.keep('NETHOP.CFG') !== 1) throw new Error('not stored');
    });
    // The Gamepad API's first pad, moved by the test.
    await page.evaluateOnNewDocument(() => {
      window.testPad = { connected: true, axes: [0, 0], buttons: [{ pressed: false }, { pressed: false }] };
      navigator.getGamepads = () => [window.testPad];
    });
    const pad = (x, button) => page.evaluate((x, button) => {
      window.testPad = { connected: true, axes: [x, 0], buttons: [{ pressed: button }, { pressed: false }] };
    }, x, button);
    const hold = ms => new Promise(resolve => setTimeout(resolve, ms));
    // A push: the stick out for 300 ms, then back in the middle for 200 ms, long enough
    // for the game's once-a-retrace read to see it centred before the next push.
    const push = async x => {
      await pad(x, false);
      await hold(300);
      await pad(0, false);
      await hold(200);
    };
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    assert.ok(titleShown(await web.canvasRgb(page)), 'the title is not shown');
    await pad(0, true);
    await hold(200);
    await pad(0, false);
    await gameShown(page, 'after button A');
    await firemenAt(page, 1, 'a new game');
    await push(1);
    await firemenAt(page, 2, 'after a push right');
    await push(1);
    await firemenAt(page, 3, 'after another push right');
    await push(-1);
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
    // A script's run keeps its saves only when the visitor asks.
    await page.click('#keep');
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
    await page.click('#keep');
    await page.waitForFunction('window.nethopStats.kept === 1');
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

describe('a clip', () => {
  // Record clip pressed at retrace `from` and again at `to`: the clip's file in the
  // scratch folder, and the shown canvas's size.
  async function clipRecord(page, from, to) {
    await page.waitForFunction(`window.nethopStats.retrace > ${from}`, { timeout: 30000 });
    const began = Date.now();
    await page.click('#clip');
    assert.equal(await page.$eval('#clip', e => e.getAttribute('aria-pressed')), 'true');
    await page.waitForFunction(`window.nethopStats.retrace > ${to}`, { timeout: 30000 });
    const seconds = (Date.now() - began) / 1000;
    await page.click('#clip');
    await page.waitForFunction('window.nethopStats.clip !== null', { timeout: 10000 });
    assert.equal(await page.$eval('#clip', e => e.textContent), 'Record clip');
    const bytes = await page.evaluate(async () => {
      const data = new Uint8Array(await window.nethopStats.clip.arrayBuffer());
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const file = path.join(SCRATCH, `clip-${from}.webm`);
    fs.writeFileSync(file, Buffer.from(bytes, 'base64'));
    // The clip says how long it is (players seek in it), as long as it was recorded.
    const duration = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file],
      { encoding: 'utf8' }).trim();
    assert.ok(fs.readFileSync(file).includes(Buffer.from([0x44, 0x89, 0x88])), 'the clip has no Duration element');
    assert.match(duration, /^\d+\.\d+$/, 'the clip has no duration');
    assert.ok(Math.abs(Number(duration) - seconds) < 0.5 + seconds * 0.2,
      `the clip says ${duration} s, recorded for ${seconds.toFixed(2)} s`);
    return { file, size: await page.$eval('#screen', c => `${c.width},${c.height}`) };
  }

  const streams = (file, kind) => execFileSync('ffprobe', ['-v', 'error', '-select_streams', kind, '-show_entries',
    'stream=codec_name,width,height', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();
  const loudSamples = file => {
    const pcm = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-ac', '1', '-'], { maxBuffer: 1 << 26 });
    let loud = 0;
    for (let i = 0; i + 1 < pcm.length; i += 2) if (Math.abs(pcm.readInt16LE(i)) > 3000) loud++;
    return loud;
  };

  test('Record clip records the canvas and the bounce\'s sound as WebM until pressed again', async () => {
    fs.writeFileSync(path.join(SCRATCH, 'clip.txt'), scriptUntil(SAVES_AND_DROPS, 400, 'end.png'));
    const page = await pageOpen();
    await page.goto(server.base + query({ script: 't/clip.txt', stopAt: 400 }));
    // The first bounces come before retrace 360.
    const { file, size } = await clipRecord(page, 150, 360);
    assert.equal(streams(file, 'v'), 'vp9,' + size, 'no VP9 picture of the shown canvas');
    assert.equal(streams(file, 'a'), 'opus', 'no Opus sound');
    const loud = loudSamples(file);
    assert.ok(loud > 4800, `only ${loud} loud samples in the clip's sound`);
    await page.browserContext().close();
  });

  test('a clip of a still, silent screen is recorded too', async () => {
    const page = await pageOpen();
    await page.goto(server.base);
    // Sound is on before the recording starts: a key was pressed, nothing sounds since.
    await page.keyboard.press('Escape');
    const { file, size } = await clipRecord(page, 60, 180);
    assert.equal(streams(file, 'v'), 'vp9,' + size);
    assert.equal(streams(file, 'a'), 'opus');
    assert.equal(loudSamples(file), 0);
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
    await page.click('#keep');
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    assert.match(await page.$eval('#message', e => e.textContent), /Could not store the saved file/);
    await page.browserContext().close();
  });
});

// ---- The picture fitted to the viewport -------------------------------------------------

// Where the page put the picture and its buttons, in device pixels, and whether the page
// can scroll.
async function placement(page) {
  return page.evaluate(() => {
    const ratio = window.devicePixelRatio;
    const box = e => {
      const r = e.getBoundingClientRect();
      return { x: r.left * ratio, y: r.top * ratio, w: r.width * ratio, h: r.height * ratio };
    };
    const c = document.getElementById('screen');
    return {
      view: { w: Math.floor(window.innerWidth * ratio), h: Math.floor(window.innerHeight * ratio) },
      picture: box(c), backing: { w: c.width, h: c.height }, bar: box(document.getElementById('bar')),
      scrolls: document.scrollingElement.scrollHeight > window.innerHeight ||
               document.scrollingElement.scrollWidth > window.innerWidth,
    };
  });
}

// Within one device pixel.
function near(a, b) {
  return Math.abs(a - b) <= 1;
}

const VIEWPORTS = [
  { name: 'laptop 1366x657', viewport: { width: 1366, height: 657 } },
  { name: 'desktop 1920x1080', viewport: { width: 1920, height: 1080 } },
  { name: 'phone upright', device: KnownDevices['Pixel 5'] },
  { name: 'phone sideways', device: KnownDevices['Pixel 5 landscape'] },
];

// The whole picture in view, 4:3, touching two opposite edges of the room it may take
// (the viewport less the buttons' strip), the buttons in view too, nothing to scroll.
function fitted(p, what) {
  const { picture, view, bar } = p;
  assert.ok(picture.x >= -0.5 && picture.y >= -0.5 && picture.x + picture.w <= view.w + 1 &&
            picture.y + picture.h <= view.h + 1, `${what}: the picture ${JSON.stringify(picture)} leaves the view ${JSON.stringify(view)}`);
  assert.ok(near(picture.w * 3, picture.h * 4) || Math.abs(picture.w / picture.h - 4 / 3) < 0.005,
            `${what}: ${picture.w}x${picture.h} is not 4:3`);
  // As large as fits: beside the buttons it takes the full height, above them the full width.
  const beside = bar.x >= picture.x + picture.w - 1;
  if (beside) assert.ok(near(picture.h, view.h), `${what}: ${picture.h} of ${view.h} rows`);
  else assert.ok(near(picture.w, view.w), `${what}: ${picture.w} of ${view.w} columns`);
  assert.ok(bar.x >= 0 && bar.y >= 0 && bar.x + bar.w <= view.w + 1 && bar.y + bar.h <= view.h + 1,
            `${what}: the buttons ${JSON.stringify(bar)} are not in view`);
  assert.ok(!(bar.x < picture.x + picture.w - 1 && bar.y < picture.y + picture.h - 1), `${what}: the buttons cover the picture`);
  assert.equal(p.scrolls, false, `${what}: the page scrolls`);
}

describe('the picture fills the viewport at 4:3', () => {
  for (const v of VIEWPORTS) {
    test(v.name, async () => {
      const page = await pageOpen(v.device);
      if (v.viewport) await page.setViewport(v.viewport);
      await page.goto(server.base + query({ stopAt: 300, fast: 1 }));
      await web.nethopWait(page, { stopped: true });
      const p = await placement(page);
      fitted(p, v.name);
      // sharp: the canvas holds the picture at whole-number scales, the largest that fit.
      assert.deepEqual(p.backing, { w: 320 * Math.floor(p.picture.w / 320 + 1e-6), h: 200 * Math.floor(p.picture.h / 200 + 1e-6) },
                       `${v.name}: the canvas behind ${p.picture.w}x${p.picture.h}`);
      console.log(`${v.name}: view ${p.view.w}x${p.view.h}, picture ${p.picture.w}x${p.picture.h} at ` +
                  `${p.picture.x},${p.picture.y}, canvas ${p.backing.w}x${p.backing.h}`);
      await page.screenshot({ path: path.join(SCRATCH, '..', `fit-${v.name.replace(/\W+/g, '_')}.png`) });
      await page.browserContext().close();
    });
  }

  test('turning the phone and resizing the window fit the picture again', async () => {
    const page = await pageOpen(KnownDevices['Pixel 5']);
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    fitted(await placement(page), 'upright');
    await page.emulate(KnownDevices['Pixel 5 landscape']);
    await new Promise(resolve => setTimeout(resolve, 300));
    fitted(await placement(page), 'turned sideways');
    await page.setViewport({ width: 1366, height: 657 });
    await new Promise(resolve => setTimeout(resolve, 300));
    fitted(await placement(page), 'a laptop window');
    await page.browserContext().close();
  });

  test('?scale=integer and ?scale=stretch, and a wrong ?scale refused', async () => {
    const page = await pageOpen();
    await page.setViewport({ width: 1366, height: 657 });
    // integer: each PCjr pixel a whole 2x3 block (657 rows take 3 a row; 4:3 asks 2.5
    // columns for that), centred in the 876x657 rectangle.
    await page.goto(server.base + query({ stopAt: 60, scale: 'integer' }));
    await web.nethopWait(page, { stopped: true });
    let p = await placement(page);
    assert.deepEqual([p.picture.w, p.picture.h, p.backing.w, p.backing.h], [640, 600, 320, 200]);
    assert.ok(near(p.picture.x, (876 - 640) / 2) && near(p.picture.y, (657 - 600) / 2), JSON.stringify(p.picture));
    // stretch: the whole rectangle, nearest pixel.
    await page.goto(server.base + query({ stopAt: 60, scale: 'stretch' }));
    await web.nethopWait(page, { stopped: true });
    p = await placement(page);
    fitted(p, 'stretch');
    assert.deepEqual([p.picture.w, p.picture.h, p.backing.w, p.backing.h], [876, 657, 320, 200]);
    await page.goto(server.base + query({ scale: 'huge' }));
    const result = await web.nethopWait(page, { timeout: 10000 });
    assert.equal(result.exitCode, 2);
    assert.match(await page.$eval('#message', e => e.textContent), /\?scale is sharp, integer or stretch, not "huge"/);
    await page.browserContext().close();
  });
});

describe('a still picture costs no frames', () => {
  test('on the options screen the page asks for no frame and draws nothing for a second', async () => {
    fs.writeFileSync(path.join(SCRATCH, 'still.txt'), '@60 key Esc\n');
    const page = await pageOpen();
    // Count what the page asks of the browser: frame callbacks and canvas drawing.
    await page.evaluateOnNewDocument(() => {
      window.asked = { frames: 0, draws: 0 };
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = callback => { window.asked.frames++; return raf(callback); };
      for (const name of ['drawImage', 'putImageData']) {
        const original = CanvasRenderingContext2D.prototype[name];
        CanvasRenderingContext2D.prototype[name] = function (...a) { window.asked.draws++; return original.apply(this, a); };
      }
    });
    await page.goto(server.base + query({ script: 't/still.txt' }));
    await page.waitForFunction('window.nethopStats.retrace > 150', { timeout: 20000 });
    const before = await page.evaluate(() => ({ ...window.asked, retrace: window.nethopStats.retrace }));
    assert.ok(before.frames > 0 && before.draws > 0, 'the page never drew: the count is not working');
    await new Promise(resolve => setTimeout(resolve, 1000));
    const after = await page.evaluate(() => ({ ...window.asked, retrace: window.nethopStats.retrace }));
    // The machine went on at its pace (about 60 retraces), the browser was asked for nothing.
    assert.ok(after.retrace - before.retrace >= 40, `only ${after.retrace - before.retrace} retraces in a second`);
    assert.equal(after.frames - before.frames, 0, 'frame callbacks asked for on a still screen');
    assert.equal(after.draws - before.draws, 0, 'canvas drawn on a still screen');
    // A key that changes the picture is drawn at once.
    await page.keyboard.press('Escape');
    await page.waitForFunction(d => window.asked.draws > d, { timeout: 2000 }, after.draws);
    await page.browserContext().close();
  });
});

// ---- What a link may do, and what the page refuses ----------------------------------------

describe('what the page refuses, said in its message box', () => {
  // A refusal: exit code 2 in window.nethop, the reason in the message box, no machine run.
  async function refused(q, said, setUp) {
    const page = await pageOpen();
    if (setUp) await setUp(page);
    await page.goto(server.base + (typeof q === 'string' ? q : query(q)));
    const result = await web.nethopWait(page, { timeout: 20000 });
    assert.equal(result.exitCode, 2, `${JSON.stringify(q)}: ${result.console}`);
    assert.match(await page.$eval('#message', e => e.textContent), said, JSON.stringify(q));
    await page.browserContext().close();
  }

  test('scripts from another server, data: and blob: addresses', async () => {
    fs.writeFileSync(path.join(SCRATCH, 'elsewhere.txt'), '@10 key Esc\n');
    // Another origin for the same server: localhost is not 127.0.0.1.
    const other = server.base.replace('127.0.0.1', 'localhost') + 't/elsewhere.txt';
    for (const address of [other, 'data:text/plain,%4010%20key%20Esc%0A', 'blob:' + server.base + 'x',
                           '//localhost:1/t/x.txt'])
      await refused({ script: address }, /\?script takes the path of a script on this page's own server/);
  });

  test('host options in ?cmd or ?args', async () => {
    for (const q of [{ cmd: '--headless' }, { cmd: 'scene', args: 'title --data-dir=/x' }, { cmd: '--until=5' }])
      await refused(q, /is a host option, which the page does not take from its address/);
  });

  test('an unknown machine, a bad script line and a script over 64 MB', async () => {
    await refused({ machine: 'nosuch' }, /nosuch/);
    fs.writeFileSync(path.join(SCRATCH, 'bad-line.txt'), '@10 key Esc\n@20 jump\n');
    await refused({ script: 't/bad-line.txt' }, /session\.txt: line 2: unknown event "jump"/);
    fs.writeFileSync(path.join(SCRATCH, 'huge.txt'), Buffer.alloc((64 << 20) + 1, 0x23));
    await refused({ script: 't/huge.txt' }, /larger than 64 MB/);
    fs.rmSync(path.join(SCRATCH, 'huge.txt'));
  });
});

// The stored folder's files as text, read by a fresh page of the same profile.
async function storedFiles(context) {
  const page = await context.newPage();
  await page.goto(server.base + query({ stopAt: 2 }));
  await web.nethopWait(page);
  const files = await page.evaluate(() => {
    const out = {};
    for (const name of Module.FS.readdir('/dos').filter(n => n !== '.' && n !== '..'))
      out[name] = new TextDecoder('latin1').decode(Module.FS.readFile('/dos/' + name));
    return out;
  });
  const message = await page.$eval('#message', e => e.textContent);
  await page.close();
  return { files, message };
}

describe('the stored folder', () => {
  test('a session script\'s saves are kept only when the visitor asks', async () => {
    // S on the options screen turns the sound off and saves NETHOP.CFG.
    fs.writeFileSync(path.join(SCRATCH, 'sound-off.txt'), '@60 key Esc\n@100 key S\n@140 key Esc\n');
    const page = await pageOpen();
    const context = page.browserContext();
    await page.goto(server.base + query({ script: 't/sound-off.txt', stopAt: 200, fast: 1 }));
    await web.nethopWait(page);
    assert.match(await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.CFG'))), /^sound 0$/m,
                 'the run did not save the change');
    assert.equal(await page.$eval('#keep', e => e.hidden), false, 'no Keep button');
    assert.deepEqual((await storedFiles(context)).files, {}, 'a link stored its changes');
    await page.click('#keep');
    await page.waitForFunction('window.nethopStats.kept === 1');
    assert.match((await storedFiles(context)).files['NETHOP.CFG'] || '', /^sound 0$/m);
    await context.close();
  });

  test('two tabs: a setting saved in one keeps the high score stored by the other', async () => {
    const a = await pageOpen();
    const context = a.browserContext();
    // Tab B never hears from the others (a browser without BroadcastChannel): its folder
    // stays without A's file. Tab C hears.
    const b = await context.newPage();
    await b.evaluateOnNewDocument(() => { delete window.BroadcastChannel; });
    const c = await context.newPage();
    // All start on the same (empty) folder.
    for (const tab of [b, c]) {
      await tab.bringToFront();
      await tab.goto(server.base);
      await tab.waitForFunction('window.nethopStats.retrace > 30');
    }
    // Tab A: a game to the name screen, then a name typed; its NETHOP.HI is stored.
    const script = scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1490 key Esc\n@1500 key E\n@1600 shot name.png\n';
    fs.writeFileSync(path.join(SCRATCH, 'tab-a.txt'), script);
    await a.bringToFront();
    await a.goto(server.base + query({ script: 't/tab-a.txt', fast: 1 }));
    await a.waitForFunction(() => window.nethopStats.shots['name.png'], { timeout: 60000 });
    await a.click('#keep');
    await a.keyboard.type('Ann');
    await a.keyboard.press('Enter');
    await a.waitForFunction(() => window.nethopStats.kept > 0, { timeout: 10000 });
    const has = tab => tab.evaluate(() => { try { Module.FS.stat('/dos/NETHOP.HI'); return true; } catch (e) { return false; } });
    // Tab C takes the stored file at once, so its next save of it starts from it. C is in
    // the background, where animation frames never come: the wait polls on a timer (its
    // limit is a hang guard: a background tab on a busy machine gets little time).
    await c.waitForFunction(() => { try { return /Ann/.test(new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.HI'))); } catch (e) { return false; } },
                            { timeout: 30000, polling: 100 });
    assert.equal(await has(b), false);
    // Tab B, whose folder has no NETHOP.HI: the options screen's S saves NETHOP.CFG.
    await b.bringToFront();
    await b.keyboard.press('Escape');
    await b.keyboard.press('KeyS');
    await b.waitForFunction(() => window.nethopStats.kept > 0, { timeout: 10000 });
    const { files } = await storedFiles(context);
    assert.match(files['NETHOP.HI'] || '', /^\d+ \d+ Ann$/m, 'the high score tab A stored is gone');
    assert.match(files['NETHOP.CFG'] || '', /^sound 0$/m, 'the setting tab B stored is missing');
    await context.close();
  });

  test('a kept replay the program removes leaves the stored folder too', async () => {
    const page = await pageOpen();
    const context = page.browserContext();
    // A stored replay of table 2 whose entry NETHOP.HI does not hold: the next save of the
    // tables removes it from the folder.
    await storedSeed(page, { 'HI02-01.RPL': '# stale\n' });
    assert.deepEqual(Object.keys((await storedFiles(context)).files), ['HI02-01.RPL']);
    // A game to the name screen, its saves kept, a name typed: NETHOP.HI is saved.
    const script = scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1490 key Esc\n@1500 key E\n@1600 shot name.png\n';
    fs.writeFileSync(path.join(SCRATCH, 'replay-gone.txt'), script);
    await page.goto(server.base + query({ script: 't/replay-gone.txt', fast: 1 }));
    await page.waitForFunction(() => window.nethopStats.shots['name.png'], { timeout: 60000 });
    await page.click('#keep');
    await page.keyboard.type('Eve');
    await page.keyboard.press('Enter');
    // The save of NETHOP.HI is stored last, after the kept replays followed it.
    await page.waitForFunction(() => window.nethopStats.kept >= 2, { timeout: 10000 });
    const { files } = await storedFiles(context);
    assert.match(files['NETHOP.HI'] || '', /^\d+ \d+ Eve$/m);
    const names = Object.keys(files).sort();
    assert.ok(!names.includes('HI02-01.RPL'), `the removed replay is still stored: ${names}`);
    const kept = names.filter(n => /^HI\d\d-\d\d\.RPL$/.test(n));
    assert.equal(kept.length, 1, `stored: ${names}`);
    assert.match(files[kept[0]], /^# nethop high score: .* name "Eve"\n/);
    await context.close();
  });

  test('a damaged record is removed, the rest stays stored and later saves are kept', async () => {
    const page = await pageOpen();
    const context = page.browserContext();
    await page.goto(server.base + query({ stopAt: 2 }));
    await web.nethopWait(page);
    // Beside a good NETHOP.CFG, records no folder can hold.
    await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('/dos', 21);
      open.onsuccess = () => {
        const t = open.result.transaction(['FILE_DATA'], 'readwrite');
        const store = t.objectStore('FILE_DATA');
        const now = new Date();
        store.put({ timestamp: now, mode: 0o100666, contents: new TextEncoder().encode('start_wave 2\n') }, '/dos/NETHOP.CFG');
        store.put({ timestamp: now, mode: 0o100666, contents: 'not bytes' }, '/dos/NETHOP.HI');
        store.put({ timestamp: now, mode: 0o100666, contents: new Uint8Array(1) }, '/dos/../etc/x');
        store.put(42, '/dos/ODD');
        t.oncomplete = resolve;
        t.onerror = () => reject(t.error);
      };
      open.onerror = () => reject(open.error);
    }));
    let stored = await storedFiles(context);
    assert.match(stored.message, /3 damaged records, now removed .*NETHOP\.HI/);
    assert.deepEqual(Object.keys(stored.files), ['NETHOP.CFG']);
    assert.match(stored.files['NETHOP.CFG'], /start_wave 2/);
    // A save after it is kept.
    fs.writeFileSync(path.join(SCRATCH, 'after-damage.txt'), '@60 key Esc\n@100 key S\n');
    await page.goto(server.base + query({ script: 't/after-damage.txt', stopAt: 160, fast: 1 }));
    await web.nethopWait(page);
    await page.click('#keep');
    await page.waitForFunction('window.nethopStats.kept === 1');
    stored = await storedFiles(context);
    assert.equal(stored.message, '');
    assert.match(stored.files['NETHOP.CFG'], /^sound 0$/m);
    await context.close();
  });

  test('a shot is kept under its file name, and a name that is not NAME.png is refused', async () => {
    // Shot names end in .png, so no name can be one of an object's own keys.
    fs.writeFileSync(path.join(SCRATCH, 'proto.txt'), '@30 shot __proto__.png\n@31 shot constructor.png\n');
    let page = await pageOpen();
    await page.goto(server.base + query({ script: 't/proto.txt', stopAt: 40, fast: 1 }));
    let result = await web.nethopWait(page);
    const names = await page.evaluate(() => Object.keys(window.nethop.shots).sort());
    assert.deepEqual(names, ['__proto__.png', 'constructor.png'], result.console);
    assert.match(await page.evaluate(() => window.nethop.shots['__proto__.png']), /^data:image\/png;base64,/);
    await page.browserContext().close();

    fs.writeFileSync(path.join(SCRATCH, 'proto-bare.txt'), '@30 shot __proto__\n');
    page = await pageOpen();
    await page.goto(server.base + query({ script: 't/proto-bare.txt', stopAt: 40, fast: 1 }));
    result = await web.nethopWait(page);
    assert.equal(result.exitCode, 2);
    assert.match(result.console, /line 1: shot writes only a name ending in \.png, not "__proto__"/);
    await page.browserContext().close();
  });
});

// ---- The page as an app -------------------------------------------------------------------

// The touch buttons: the pad's box and each button's, in device pixels.
async function padPlacement(page) {
  return page.evaluate(() => {
    const ratio = window.devicePixelRatio;
    const box = e => {
      const r = e.getBoundingClientRect();
      return { x: r.left * ratio, y: r.top * ratio, w: r.width * ratio, h: r.height * ratio };
    };
    const pad = document.getElementById('touch');
    return { ratio, pad: pad.hidden ? null : box(pad),
             buttons: Array.from(pad.querySelectorAll('button'), b => ({ key: b.dataset.key, ...box(b) })) };
  });
}

// Puts a finger down on the touch button named `key` (its data-key), and lifts it unless held.
async function touchButton(page, key, { hold = false } = {}) {
  const button = await page.waitForSelector(`#touch [data-key="${key}"]`, { timeout: 10000 });
  const box = await button.boundingBox();
  await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
  if (!hold) await page.touchscreen.touchEnd();
}

// Waits until the program says screen `screen` (PC_SCREEN_ of platform/pc.h) shows.
const SCREENS = { title: 1, game: 2, options: 3, name: 4, credits: 5, keys: 6 };
async function screenShown(page, name) {
  try {
    await page.waitForFunction(n => window.nethopStats.screen === n, { timeout: 60000 }, SCREENS[name]);
  } catch (error) {
    assert.fail(`the ${name} screen never showed (the program says ${await page.evaluate('window.nethopStats.screen')})`);
  }
}

// The buttons' keys in order.
async function padKeys(page) {
  return (await padPlacement(page)).buttons.map(b => b.key);
}

// The picture fitted at its largest and the title's touch buttons in thumb reach: at the
// bottom of the view, off the picture, each a finger wide, and each the element a finger
// on its middle touches (nothing shown over it).
async function padInReach(page, what) {
  const p = await placement(page);
  fitted(p, what);
  const { pad, buttons, ratio } = await padPlacement(page);
  assert.ok(pad, `${what}: no touch buttons`);
  assert.deepEqual(buttons.map(b => b.key), ['1', '2', '3', 'Options', 'Start']);
  const { picture, view } = p;
  assert.ok(pad.x >= 0 && pad.y >= 0 && pad.x + pad.w <= view.w + 1 && near(pad.y + pad.h, view.h),
            `${what}: the buttons ${JSON.stringify(pad)} are not at the bottom of ${JSON.stringify(view)}`);
  assert.ok(pad.y >= picture.y + picture.h - 1 || pad.x >= picture.x + picture.w - 1,
            `${what}: the buttons ${JSON.stringify(pad)} cover the picture ${JSON.stringify(picture)}`);
  for (const b of buttons)
    assert.ok(b.w / ratio >= 48 && b.h / ratio >= 48, `${what}: button ${b.key} is ${b.w / ratio}x${b.h / ratio} CSS pixels`);
  const touched = await page.evaluate(() => Array.from(document.querySelectorAll('#touch button'), b => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit && b.contains(hit) ? b.dataset.key : hit && (hit.id || hit.tagName);
  }));
  assert.deepEqual(touched, buttons.map(b => b.key), `${what}: a finger on each button touches these instead`);
}

describe('touch buttons on an emulated phone', () => {
  // Upright with the default keys; sideways after the key set-up screen swapped the keys of
  // places 1 and 3 (the buttons must send the player's keys: the defaults would now send the
  // firemen the other way).
  const SWAPPED = '@60 key Esc\n@70 key K\n@80 key Left arrow\n@90 key Right arrow\n@100 key 3\n@110 key 2\n' +
                  '@120 key 1\n@130 key Space\n@140 key S\n@150 key Esc\n';
  const PHONES = [
    { name: 'phone upright', device: KnownDevices['Pixel 5'] },
    { name: 'phone sideways', device: KnownDevices['Pixel 5 landscape'], script: SWAPPED },
  ];
  for (const v of PHONES) {
    test(`${v.name}: the picture at its largest, the buttons in thumb reach, each place button moves the firemen as it goes down`, async () => {
      const page = await pageOpen(v.device);
      if (v.script) {
        fs.writeFileSync(path.join(SCRATCH, 'swapped.txt'), v.script);
        await page.goto(server.base + query({ script: 't/swapped.txt', fast: 1 }));
        await page.waitForFunction('window.nethopStats.retrace > 160', { timeout: 20000 });
      } else {
        await page.goto(server.base);
      }
      await screenShown(page, 'title');
      await padInReach(page, v.name);
      await page.screenshot({ path: path.join(SCRATCH, '..', `touch-${v.name.replace(/\W+/g, '_')}.png`) });
      await touchButton(page, 'Start');
      await gameShown(page, `${v.name}, after Start`);
      await firemenAt(page, 1, `${v.name}, a new game`);
      for (const place of [3, 1, 2, 3]) {
        // The press moves them: the finger is still down.
        await touchButton(page, String(place), { hold: true });
        await firemenAt(page, place, `${v.name}, place ${place} held down`);
        await page.touchscreen.touchEnd();
        await page.waitForFunction(n => document.querySelector('#touch .here')?.dataset.place === String(n), { timeout: 5000 }, place);
      }
      await page.screenshot({ path: path.join(SCRATCH, '..', `touch-${v.name.replace(/\W+/g, '_')}-game.png`) });
      await page.browserContext().close();
    });
  }

  // Full screen (the page's button) keeps the buttons: the full-screen element holds both
  // (the keys the sideways phone plays with do not matter here: the defaults).
  for (const v of PHONES) {
    test(`${v.name}, full screen: the buttons stay in reach and move the firemen`, async () => {
      const page = await pageOpen(v.device);
      await page.goto(server.base);
      await screenShown(page, 'title');
      const full = await (await page.$('#fullscreen')).boundingBox();
      await page.touchscreen.tap(full.x + full.width / 2, full.y + full.height / 2);
      await page.waitForFunction('document.fullscreenElement !== null', { timeout: 5000 });
      await padInReach(page, `${v.name}, full screen`);
      await page.screenshot({ path: path.join(SCRATCH, '..', `touch-${v.name.replace(/\W+/g, '_')}-full.png`) });
      await touchButton(page, 'Start');
      await gameShown(page, `${v.name}, full screen, after Start`);
      for (const place of [3, 2]) {
        await touchButton(page, String(place));
        await firemenAt(page, place, `${v.name}, full screen, place ${place}`);
      }
      await page.browserContext().close();
    });
  }

  test('on the name screen taps and place presses type nothing; letters are picked and taken, and Enter given, by buttons', async () => {
    // The game of the high-score test, ended on its options screen: the name screen.
    const script = scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1490 key Esc\n@1500 key E\n';
    fs.writeFileSync(path.join(SCRATCH, 'touch_name.txt'), script);
    const page = await pageOpen(KnownDevices['Pixel 5']);
    await page.goto(server.base + query({ script: 't/touch_name.txt', fast: 1 }));
    await screenShown(page, 'name');
    assert.deepEqual(await padKeys(page), ['previous', 'take', 'next', 'Backspace', 'Esc', 'Enter']);
    // Taps on each third of the picture, and place presses the page sent as the screen
    // changed (a button of the game pressed just before the name screen came).
    const box = await (await page.$('#screen')).boundingBox();
    for (const third of [0, 1, 2])
      await page.touchscreen.tap(box.x + box.width * (third + 0.5) / 3, box.y + box.height / 2);
    await page.evaluate(() => [3, 4, 5, 6].forEach(a => Module._web_action(a)));
    // A, then C twice, one taken back, then B: "ACB".
    const take = () => touchButton(page, 'take');
    await take();
    await touchButton(page, 'next');
    await touchButton(page, 'next');
    assert.equal(await page.$eval('#touch [data-key=take]', b => b.firstChild.textContent), 'C');
    await take();
    await take();
    await touchButton(page, 'Backspace');
    await touchButton(page, 'previous');
    await take();
    // A held arrow steps on, as a held stick does.
    await touchButton(page, 'next', { hold: true });
    await new Promise(resolve => setTimeout(resolve, 1000));
    await page.touchscreen.touchEnd();
    const held = await page.$eval('#touch [data-key=take]', b => b.firstChild.textContent);
    assert.ok(held >= 'D' && held <= 'Z', `a second's hold from B stepped to ${held}`);
    await page.screenshot({ path: path.join(SCRATCH, '..', 'touch-name.png') });
    await touchButton(page, 'Enter');
    await screenShown(page, 'title');
    const hi = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.HI')));
    assert.match(hi, /^\d+ \d+ ACB$/m, `the name typed by the buttons: ${hi}`);
    await page.browserContext().close();
  });

  test('the options screen\'s keys, the key set-up\'s Esc, then the credits\' Esc, as buttons', async () => {
    const page = await pageOpen(KnownDevices['Pixel 5']);
    await page.goto(server.base);
    await screenShown(page, 'title');
    await touchButton(page, 'Options');
    await screenShown(page, 'options');
    // Over the demo: no game to end.
    assert.deepEqual(await padKeys(page), ['K', 'C', 'S', 'W', 'L', 'Q', 'Esc']);
    await touchButton(page, 'S');
    await touchButton(page, 'L');
    await page.waitForFunction(() => {
      try {
        const cfg = new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.CFG'));
        return /^sound 0$/m.test(cfg) && /^lives 1$/m.test(cfg);
      } catch (e) {
        return false;
      }
    }, { timeout: 10000 });
    await page.screenshot({ path: path.join(SCRATCH, '..', 'touch-options.png') });
    // The key set-up screen asks for keyboard keys: only its Esc is a button there.
    await touchButton(page, 'K');
    await screenShown(page, 'keys');
    assert.deepEqual(await padKeys(page), ['Esc']);
    await touchButton(page, 'Esc');
    await screenShown(page, 'options');
    await touchButton(page, 'Q');
    await screenShown(page, 'credits');
    assert.deepEqual(await padKeys(page), ['Esc']);
    await touchButton(page, 'Esc');
    const result = await web.nethopWait(page, { timeout: 20000 });
    assert.equal(result.exitCode, 0);
    await page.browserContext().close();
  });

  test('a drop in a game vibrates the phone, but not with the sound off', async () => {
    const page = await pageOpen(KnownDevices['Pixel 5']);
    await page.evaluateOnNewDocument(() => {
      window.vibrated = [];
      navigator.vibrate = pattern => {
        window.vibrated.push(pattern);
        return true;
      };
    });
    const cases = [
      { name: 'sound on', script: scriptUntil(SAVES_AND_DROPS, 1476, 'played.png'), sound: true },
      { name: 'sound off', script: scriptUntil(SAVES_AND_DROPS, 1476, 'played.png') + '@1480 key Esc\n@1482 key S\n@1484 key Esc\n',
        sound: false },
    ];
    for (const c of cases) {
      fs.writeFileSync(path.join(SCRATCH, 'vibrate.txt'), c.script);
      await page.goto(server.base + query({ script: 't/vibrate.txt', fast: 1, stopAt: 1700 }));
      await web.nethopWait(page, { stopped: true });
      const seen = await page.evaluate(() => ({ drops: window.nethopStats.drops, vibrated: window.vibrated.length }));
      // Nobody moves the firemen after the script's last key: babies fall.
      assert.ok(seen.drops >= 1, `${c.name}: no drop by retrace 1700`);
      assert.equal(seen.vibrated, c.sound ? seen.drops : 0, `${c.name}: ${seen.vibrated} vibrations for ${seen.drops} drops`);
    }
    await page.browserContext().close();
  });
});

describe('the page as an installable app', () => {
  // Waits until the page's service worker controls it.
  async function controlled(page) {
    await page.waitForFunction('navigator.serviceWorker && navigator.serviceWorker.controller !== null', { timeout: 20000 });
  }

  test('Chromium finds it installable, and it plays offline with its stored files', async () => {
    // Not in a context of its own: Chromium installs nothing from an incognito one.
    const page = await browser.newPage();
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    await controlled(page);
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    // A setting saved online, then the network cut.
    await page.keyboard.press('Escape');
    await page.keyboard.press('KeyS');
    await page.waitForFunction('window.nethopStats.kept === 1');
    await page.setOfflineMode(true);
    await page.reload();
    await page.waitForFunction('window.nethopStats.retrace > 30', { timeout: 20000 });
    const first = await page.evaluate('window.nethopStats.firstPicture');
    console.log(`offline: first picture ${first.toFixed(0)} ms after navigation`);
    const cfg = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.CFG')));
    assert.match(cfg, /^sound 0$/m);
    await page.keyboard.press('Escape');  // leave the options screen the setting was made on
    await page.keyboard.press('Space');
    await gameShown(page, 'offline, after Space');
    await page.close();
  });

  test('a rebuilt page with one changed file is served after the visit that finds it', async () => {
    // A copy of the site on a server of its own, so the test can rebuild it.
    const site = path.join(SCRATCH, 'site-copy');
    fs.cpSync(SITE, site, { recursive: true });
    const own = await web.serve(site, SCRATCH);
    try {
      const page = await pageOpen();
      await page.goto(own.base);
      await page.waitForFunction('window.nethopStats.retrace > 30');
      await controlled(page);
      // The build changes the page's script; the worker's cache name follows the files.
      fs.appendFileSync(path.join(site, 'nethop-page.js'), '\nwindow.nethopRebuilt = true;\n');
      const worker = fs.readFileSync(path.join(site, 'nethop-sw.js'), 'utf8');
      fs.writeFileSync(path.join(site, 'nethop-sw.js'), worker.replace(/const CACHE = 'nethop-[^']*'/, "const CACHE = 'nethop-rebuilt'"));
      // The next visit still runs the files it has (never some of each), and finds the new build.
      await page.reload();
      await page.waitForFunction('window.nethopStats.retrace > 30');
      assert.equal(await page.evaluate('window.nethopRebuilt'), undefined);
      await page.waitForFunction(async () => JSON.stringify(await caches.keys()) === '["nethop-rebuilt"]', { timeout: 20000 });
      await page.reload();
      await page.waitForFunction('window.nethopStats.retrace > 30');
      assert.equal(await page.evaluate('window.nethopRebuilt'), true);
      await page.browserContext().close();
    } finally {
      own.close();
    }
  });
});

// ---- Replays: Save replay, Share, a shared replay played -------------------------------

// The records of the page's stored folder (IndexedDB '/dos'), read straight from the
// store on any page of the site: path, time stamp, mode and contents.
function storedRecords(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/dos');
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve({});
        return;
      }
      const out = {};
      const request = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').openCursor();
      request.onsuccess = () => {
        const cursor = request.result;
        if (!cursor) {
          db.close();
          resolve(out);
          return;
        }
        const v = cursor.value;
        out[cursor.key] = { time: v.timestamp.getTime(), mode: v.mode,
                            contents: v.contents ? new TextDecoder('latin1').decode(v.contents) : null };
        cursor.continue();
      };
      request.onerror = () => reject(request.error);
    };
    open.onerror = () => reject(open.error);
  }));
}

// Stores files in the page's folder as the page would (the page at server.base/x, a page of
// the site that runs nothing).
async function storedSeed(page, files) {
  await page.goto(server.base + 'manifest.webmanifest');
  await page.evaluate(files => new Promise((resolve, reject) => {
    const open = indexedDB.open('/dos', 21);
    open.onupgradeneeded = () => {
      open.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
    };
    open.onsuccess = () => {
      const t = open.result.transaction(['FILE_DATA'], 'readwrite');
      const store = t.objectStore('FILE_DATA');
      store.put({ timestamp: new Date(0), mode: 0o40777 }, '/dos');
      for (const [name, text] of Object.entries(files))
        store.put({ timestamp: new Date(1e12), mode: 0o100666, contents: new TextEncoder().encode(text) }, '/dos/' + name);
      t.oncomplete = () => {
        open.result.close();
        resolve();
      };
      t.onerror = () => reject(t.error);
    };
    open.onerror = () => reject(open.error);
  }), files);
}

// Clicks Save replay and returns the file the browser downloaded: its name and text.
async function replayDownload(page, name) {
  const dir = path.join(SCRATCH, 'downloads-' + name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allow', downloadPath: dir, browserContextId: page.browserContext().id });
  await page.click('#saveReplay');
  let files = [];
  for (let i = 0; i < 200 && !files.length; i++) {
    await new Promise(resolve => setTimeout(resolve, 50));
    files = fs.readdirSync(dir).filter(f => !f.endsWith('.crdownload'));
  }
  assert.equal(files.length, 1, 'Save replay downloaded nothing');
  return { name: files[0], text: fs.readFileSync(path.join(dir, files[0]), 'latin1') };
}

// The text a share link carries (#replay=, base64url of the raw deflated file).
function linkText(link) {
  const data = link.slice(link.indexOf('#replay=') + 8);
  assert.match(data, /^[A-Za-z0-9_-]+$/, 'the fragment is not base64url');
  return zlib.inflateRawSync(Buffer.from(data, 'base64url')).toString('latin1');
}

const RULES = /^# nethop \d+\.\d+\.\d+, rules [1-9]\d*$/;
const HEADER = /^# nethop replay, saved \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC; command: (\S+)(; last game: .*)?$/;

describe('replays in the page', () => {
  test('Save replay downloads the window\'s replay file: the lines --record writes for the same input', async t => {
    const xvfb = ['/usr/bin/xvfb-run', '/usr/local/bin/xvfb-run'].find(p => fs.existsSync(p));
    if (!xvfb) {
      t.skip('no xvfb-run (Debian package xvfb) for the window\'s --record');
      return;
    }
    // Keys at retrace starts and inside one, typed text, the stick, a shot: every kind of
    // line a recording holds.
    const input = 'clock 12:00:00\n@30 key Space\n@100 key 2\n@130+119472 key 3\n@150 text ab\n' +
                  '@170 stick 20 -10 1\n@180 stick none\n@200 key Left arrow\n@210 shot here.png\n';
    const dir = path.join(SCRATCH, 'native-record');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'in.txt'), input + '@240 close\n');
    execFileSync(xvfb, ['-a', NATIVE, '--no-pause', '--script=in.txt', '--record=record.txt'],
                 { cwd: dir, env: { ...process.env, SDL_AUDIODRIVER: 'dummy' }, stdio: 'ignore', timeout: 60000 });
    const record = fs.readFileSync(path.join(dir, 'record.txt'), 'latin1');
    assert.match(record, /^@150 key a\n@151 key b\n/m, 'the window recorded otherwise than expected');

    fs.writeFileSync(path.join(SCRATCH, 'save-replay.txt'), input);
    const page = await pageOpen();
    // Saved while the game goes on, the player's now.
    const address = server.base + query({ script: 't/save-replay.txt', fast: 1 });
    await page.goto(address);
    await page.waitForFunction('window.nethopStats.retrace > 240', { timeout: 60000, polling: 50 });
    const saved = await replayDownload(page, 'record');
    assert.equal(saved.name, 'nethop-replay-000.txt');
    const [rules, header, ...lines] = saved.text.split('\n');
    assert.match(rules, RULES, 'a replay names its rules first');
    assert.match(header, HEADER);
    assert.equal(HEADER.exec(header)[1], address, 'the header names another command');
    // The window's replay holds its input, not its screenshots or its close.
    const [recordRules, ...recorded] = record.split('\n');
    assert.equal(recordRules, rules);
    assert.equal(lines.join('\n'), recorded.filter(l => !/^@\S+ (shot|close)/.test(l)).join('\n'));
    await page.browserContext().close();
  });

  test('keys typed in the page, saved as a replay, play headless to the picture the page shows', async () => {
    const page = await pageOpen();
    const at = 420;
    await page.goto(server.base + query({ stopAt: at }));
    await page.waitForFunction('window.nethopStats.retrace > 40', { timeout: 60000, polling: 50 });
    await page.focus('#screen');
    for (const key of ['Space', 'Digit3', 'ArrowLeft', 'Digit1', 'ArrowRight']) {
      await page.keyboard.press(key);
      await new Promise(resolve => setTimeout(resolve, 600));
    }
    const result = await web.nethopWait(page, { stopped: true });
    assert.equal(result.retrace, at);
    const saved = await replayDownload(page, 'keys');
    assert.equal((saved.text.match(/^@\d+(\+\d+)? key /mg) || []).length, 5, saved.text);
    const dir = path.join(SCRATCH, 'native-keys');
    web.nativeRun(NATIVE, dir, { 'saved.txt': saved.text + `@${at} shot stop.png\n` },
                  ['--headless', '--script=saved.txt', `--until=${at + 1}`]);
    web.pictureEqual(await web.canvasRgb(page), web.pngRead(fs.readFileSync(path.join(dir, 'stop.png'))),
                     'the page\'s keys replayed headless');
    await page.browserContext().close();
  });

  test('a share link plays in a fresh browser on its own files, to the native picture and --verify\'s summary, and leaves the stored folder as it was', async () => {
    // The player's page: a one-life game (the stored NETHOP.CFG), a high score and its name.
    const game = fs.readFileSync(path.join(ROOT, 'tests/replay/name_typed.txt'), 'latin1').replace(/^@1900 close\n/m, '');
    const cfg = fs.readFileSync(path.join(ROOT, 'tests/replay/fixtures/lives1.cfg'), 'latin1');
    fs.writeFileSync(path.join(SCRATCH, 'share-game.txt'), game);
    const player = await pageOpen();
    await storedSeed(player, { 'NETHOP.CFG': cfg });
    await player.goto(server.base + query({ script: 't/share-game.txt', fast: 1 }));
    await player.waitForFunction('window.nethopStats.retrace > 1660', { timeout: 60000, polling: 50 });
    await player.click('#share');
    await player.waitForFunction('window.nethopStats.link', { timeout: 10000 });
    const link = await player.evaluate('window.nethopStats.link');
    assert.match(await player.$eval('#replay', e => e.textContent), /link to this replay/);
    assert.equal(await player.$eval('#link', e => e.value), link);
    await player.browserContext().close();
    const text = linkText(link);
    assert.match(text.split('\n')[0], RULES);
    assert.match(text.split('\n')[1], HEADER);
    assert.match(text.split('\n')[1], /; last game: score 8, wave 1, name "Zoe"$/);
    assert.match(text, /^# file NETHOP\.CFG: lives 1$/m, 'the link does not carry the files its run started with');

    // The native program's view of the same replay: --verify's lines, and the picture at
    // the replay's end (300 retraces after its last input, the Enter at 1640).
    const end = 1640 + 300;
    const dir = path.join(SCRATCH, 'native-share');
    const verified = web.nativeRun(NATIVE, dir, { 'shared.txt': text }, ['--headless', '--verify=shared.txt']);
    assert.match(verified, /^high score: start wave 1, lives 1: score 8, wave 1, name "Zoe", place 1, retrace \d+\nproved: /m);
    web.nativeRun(NATIVE, dir, { 'NETHOP.CFG': cfg, 'shared.txt': text + `@${end} shot stop.png\n` },
                  ['--headless', '--script=shared.txt', `--until=${end + 1}`]);
    const picture = web.pngRead(fs.readFileSync(path.join(dir, 'stop.png')));

    // A visitor with files of their own: five lives, and a table the game would not enter.
    const visitor = await pageOpen();
    await storedSeed(visitor, { 'NETHOP.CFG': 'lives 5\n', 'NETHOP.HI': '[wave 1 lives 1]\n90 3 Max\n' });
    const before = await storedRecords(visitor);
    const watched = new URL(link);
    watched.searchParams.set('touch', '1');
    await visitor.goto(String(watched));
    await visitor.waitForFunction('window.nethopStats.retrace > 60', { timeout: 60000, polling: 50 });
    assert.equal(await visitor.$eval('#skip', e => e.hidden), false, 'no Skip to the end');
    // The replay takes no input from the visitor: nothing offers any.
    assert.equal(await visitor.$eval('#options', e => e.hidden), true, 'Options offered in a replay');
    assert.equal(await visitor.$eval('#touch', e => e.hidden), true, 'touch buttons offered in a replay');
    assert.equal(await visitor.$eval('#play', e => e.hidden), true);
    await visitor.click('#skip');
    const result = await web.nethopWait(visitor, { stopped: true });
    assert.equal(result.retrace, end);
    web.pictureEqual(await web.canvasRgb(visitor), picture, 'the shared replay\'s end');
    assert.equal(result.summary, verified);
    assert.equal(await visitor.$eval('#summary', e => e.textContent), verified);
    assert.equal(await visitor.$eval('#play', e => e.hidden), false, 'no Play at the end');
    await web.nethopWait(visitor);
    assert.deepEqual(await storedRecords(visitor), before, 'the replay changed the stored folder');
    // Play: the page again, a game of the visitor's own on the stored folder.
    await Promise.all([visitor.waitForNavigation({ timeout: 60000 }), visitor.click('#play')]);
    assert.equal(new URL(visitor.url()).hash, '');
    await visitor.waitForFunction('window.nethopStats.retrace > 10', { timeout: 60000, polling: 50 });
    assert.equal(await visitor.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/dos/NETHOP.CFG'))), 'lives 5\n');
    assert.equal(await visitor.$eval('#options', e => e.hidden), false, 'no Options in a game');
    assert.equal(await visitor.$eval('#touch', e => e.hidden), false, 'no touch buttons in a game');
    await visitor.browserContext().close();
  });

  test('the best games are listed beside the picture, each kept one with a watch link that plays it', async () => {
    // A kept game, made by the native program: a one-life game's high score (table 5).
    const game = fs.readFileSync(path.join(ROOT, 'tests/replay/name_typed.txt'), 'latin1').replace(/^@1900 close\n/m, '');
    const cfg = fs.readFileSync(path.join(ROOT, 'tests/replay/fixtures/lives1.cfg'), 'latin1');
    const dir = path.join(SCRATCH, 'native-best');
    web.nativeRun(NATIVE, dir, { 'NETHOP.CFG': cfg, 'session.txt': game }, ['--headless', '--script=session.txt', '--until=1700']);
    const hi = fs.readFileSync(path.join(dir, 'NETHOP.HI'), 'latin1');
    const kept = fs.readFileSync(path.join(dir, 'HI05-01.RPL'), 'latin1');
    assert.match(hi, /^\[wave 1 lives 1\]\n8 1 Zoe$/m);
    // Beside it, a table whose entries have no kept game (saved before games were kept).
    const page = await pageOpen();
    await storedSeed(page, { 'NETHOP.CFG': cfg, 'NETHOP.HI': hi + '[wave 2 lives 3]\n40 3 Max\n12 2 Ida\n', 'HI05-01.RPL': kept });
    await page.goto(server.base);
    await page.waitForFunction(() => !document.getElementById('best').hidden && document.querySelector('#best a[href]'),
                               { timeout: 30000, polling: 50 });
    const listed = await page.$$eval('#best li', items => items.map(li => [li.textContent, li.querySelector('a') ? li.querySelector('a').href : null]));
    assert.deepEqual(listed.map(([text]) => text), ['Zoe 8 (wave 1) watch', 'Max 40 (wave 3) ', 'Ida 12 (wave 2) ']);
    assert.deepEqual(await page.$$eval('#best p', ps => ps.map(p => p.textContent)), ['Wave 1, 1 life', 'Wave 2, 3 lives']);
    const link = listed[0][1];
    assert.equal(linkText(link), kept, 'the link does not carry the kept game');
    // Watched, it plays to --verify's summary of the kept game.
    const verified = web.nativeRun(NATIVE, dir, { 'kept.txt': kept }, ['--headless', '--verify=kept.txt']);
    assert.match(verified, /name "Zoe"/);
    const watcher = await pageOpen();
    await watcher.goto(link);
    await watcher.waitForFunction('window.nethopStats.retrace > 30', { timeout: 60000, polling: 50 });
    await watcher.click('#skip');
    const result = await web.nethopWait(watcher, { stopped: true });
    assert.equal(result.summary, verified);
    assert.equal(await watcher.$eval('#best', e => e.hidden), true, 'a watched game lists no tables of its own');
    await watcher.browserContext().close();
    await page.browserContext().close();
  });

  test('a replay file dropped on the page plays at its pace, and says when no game ended', async () => {
    const replay = 'clock 09:00:00\n@30 key Space\n@90 key 3\n';
    const end = 90 + 300;
    const dir = path.join(SCRATCH, 'native-drop');
    const verified = web.nativeRun(NATIVE, dir, { 'r.txt': replay }, ['--headless', '--verify=r.txt']);
    assert.match(verified, /^no high score: /);
    web.nativeRun(NATIVE, dir, { 'r.txt': replay + `@${end} shot stop.png\n` }, ['--headless', '--script=r.txt', `--until=${end + 1}`]);
    const page = await pageOpen();
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 10', { timeout: 60000, polling: 50 });
    await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.evaluate(text => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'r.txt', { type: 'text/plain' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, replay)]);
    assert.equal(linkText(page.url()), replay);
    const result = await web.nethopWait(page, { stopped: true });
    assert.equal(result.retrace, end);
    web.pictureEqual(await web.canvasRgb(page), web.pngRead(fs.readFileSync(path.join(dir, 'stop.png'))), 'the dropped replay\'s end');
    assert.equal(result.summary, verified);
    await page.browserContext().close();
  });

  test('each replay a hostile sender might make is judged in the page as --verify judges it, refusals at once', async () => {
    // A kept replay made by the native program: one game from the default settings.
    const game = fs.readFileSync(path.join(ROOT, 'tests/host/replays/one_game.txt'), 'latin1');
    const made = path.join(SCRATCH, 'native-proof-kept');
    web.nativeRun(NATIVE, made, { 'session.txt': game }, ['--headless', '--script=session.txt']);
    const kept = fs.readFileSync(path.join(made, 'HI01-01.RPL'), 'latin1');
    assert.match(kept.split('\n')[0], RULES);
    const edit = (from, to) => {
      assert.ok(kept.includes(from), from);
      return kept.replace(from, to);
    };
    const claim = '# nethop high score: start wave 1, lives 5; score 15, wave 2, name "Ann"\n';
    const cases = [
      { what: 'genuine', text: kept, code: 0 },
      { what: 'claim edited', text: edit('score 15,', 'score 16,'), code: 1 },
      { what: 'a forged starting entry',
        text: edit(claim, claim.replace('score 15, wave 2, name "Ann"', 'score 900, wave 9, name "Top"') +
                          '# file NETHOP.HI: [wave 1 lives 5]\n# file NETHOP.HI: 900 9 Top\n'), code: 1 },
      { what: 'keys typed into the name', text: edit('@3420 key Enter', '@3410 text 23\n@3420 key Enter'), code: 1 },
      { what: 'other rules', text: edit(', rules ', ', rules 9'), code: 2 },
      { what: 'truncated in a line', text: kept.slice(0, kept.indexOf('@3420 key Enter') + 8), code: 2 },
      { what: 'input past ten hours', text: kept + '@2157229 key Space\n', code: 2 },
    ];
    for (const c of cases) {
      const dir = path.join(SCRATCH, 'native-proof');
      fs.rmSync(dir, { recursive: true, force: true });
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'replay.txt'), c.text);
      const native = spawnSync(NATIVE, ['--headless', '--verify=replay.txt'], { cwd: dir, encoding: 'latin1' });
      assert.equal(native.status, c.code, c.what + ': ' + native.stderr);
      const page = await pageOpen();
      await page.goto(server.base + '#replay=' + zlib.deflateRawSync(Buffer.from(c.text, 'latin1')).toString('base64url'));
      if (c.code === 2) {
        const result = await web.nethopWait(page);
        assert.equal(result.exitCode, 2, c.what);
        assert.equal(result.retrace, 0, c.what + ': it ran');
        assert.equal(await page.$eval('#message', e => e.textContent),
                     'The shared replay was not played: ' + native.stderr.trim(), c.what);
      } else {
        await page.waitForFunction('window.nethopStats.retrace > 30', { timeout: 60000, polling: 50 });
        await page.click('#skip');
        const result = await web.nethopWait(page, { stopped: true });
        assert.equal(result.summary, native.stdout, c.what);
        assert.doesNotMatch(result.summary, /^high score: .*"Top"/m, c.what + ': a forged entry said as the run\'s');
      }
      await page.browserContext().close();
    }
    // A link whose replay unpacks past 1 MiB is refused as the unpacking passes it, however
    // little the link holds (here 60 MB of valid comment lines in about 60 KB).
    const page = await pageOpen();
    const huge = zlib.deflateRawSync(Buffer.from(kept + ('# ' + 'x'.repeat(1000) + '\n').repeat(60000), 'latin1'), { level: 9 });
    await page.goto(server.base + '#replay=' + huge.toString('base64url'));
    const result = await web.nethopWait(page);
    assert.equal(result.exitCode, 2);
    assert.equal(result.retrace, 0);
    assert.equal(await page.$eval('#message', e => e.textContent),
                 'The shared replay in this link was not played: it unpacks to more than 1 MiB, too large for a replay.');
    await page.browserContext().close();
  });

  test('a damaged link is refused with its reason, and nothing runs', async () => {
    const deflated = text => zlib.deflateRawSync(Buffer.from(text)).toString('base64url');
    // The script reader's own words, as the native program says them for the same file.
    const bad = 'clock 12:00:00\n@30 key Space\n@40 kye 3\n';
    const dir = path.join(SCRATCH, 'native-damaged');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'replay.txt'), bad);
    const native = spawnSync(NATIVE, ['--headless', '--script=replay.txt'], { cwd: dir, encoding: 'latin1' });
    assert.equal(native.status, 2);
    assert.match(native.stderr, /line 3: unknown event "kye"/);
    const cases = [
      { what: 'not base64url', data: 'ab$c', says: /damaged and was not played: it is not base64url text\.$/ },
      { what: 'empty', data: '', says: /damaged and was not played: it holds no replay\.$/ },
      { what: 'not deflated', data: Buffer.from([7, 0, 0, 0]).toString('base64url'), says: /damaged and was not played: it does not unpack \(/ },
      { what: 'cut short', data: deflated('clock 12:00:00\n@30 key Space\n'.repeat(20)).slice(0, 30), says: /damaged and was not played: it does not unpack \(/ },
      { what: 'a bad line', data: deflated(bad), says: new RegExp('^The shared replay was not played: ' + native.stderr.trim().replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$') },
    ];
    for (const c of cases) {
      const page = await pageOpen();
      await page.goto(server.base + '#replay=' + c.data);
      const result = await web.nethopWait(page);
      assert.equal(result.exitCode, 2, c.what);
      assert.equal(result.retrace, 0, c.what + ': it ran');
      assert.match(await page.$eval('#message', e => e.textContent), c.says, c.what);
      await page.browserContext().close();
    }
  });
});
