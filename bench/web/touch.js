// Tap to changed canvas on an emulated phone (Chromium's touch emulation, a Pixel 5 held
// upright), after scripts/web-build.sh: a finger goes down on a place button during a
// game, and the time is taken from the touch event's own time stamp to the draw that
// shows the firemen at that place. Several page loads of many presses each, spaced at
// uneven times so that the presses fall at every point of the retrace; the median and
// 95th percentile of each load and of all of them. A press during a drop waits for the
// drop's pause, as the game does on a PCjr: such presses are counted apart, and a game
// that ended is started again.
// The same with the keys 1, 2 and 3 of the keyboard, for comparison.
//   node bench/web/touch.js [LOADS [PRESSES]]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const web = require('../../tests/web/support.js');

const ROOT = path.resolve(__dirname, '../..');
// puppeteer-core as the page's tests have it installed.
const { KnownDevices } = require(require.resolve('puppeteer-core', { paths: [path.join(ROOT, 'tests/web')] }));
const SITE = process.env.NETHOP_SITE || path.join(ROOT, 'build-web/site');
const LOADS = Number(process.argv[2] || 5);
const PRESSES = Number(process.argv[3] || 30);
// How long a drop holds the game at most: its sound (2 s) and the pause after it (0.7 s).
const DROP_HOLDS_MS = 3000;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

function spread(values) {
  return `median ${percentile(values, 0.5).toFixed(1)} ms, 95th percentile ${percentile(values, 0.95).toFixed(1)} ms, ` +
         `best ${Math.min(...values).toFixed(1)}, worst ${Math.max(...values).toFixed(1)} (${values.length} presses)`;
}

// In the page before its scripts: the time stamp of each touch's press, and for each draw
// onto the shown canvas, the time and the place the firemen stand at in the machine's
// picture (the third holding most of their blue in the rows they stand in).
function instrument() {
  window.bench = { pressed: null, draws: [], lastDrop: -Infinity };
  // When the program last said a drop (the page's count of them changed).
  let drops = 0;
  const watch = () => {
    if (window.nethopStats && window.nethopStats.drops !== drops) {
      drops = window.nethopStats.drops;
      window.bench.lastDrop = performance.now();
    }
    setTimeout(watch, 5);
  };
  watch();
  for (const type of ['pointerdown', 'keydown']) {
    window.addEventListener(type, event => {
      window.bench.pressed = event.timeStamp;
      window.bench.handled = performance.now();
    }, true);
  }
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = drawImage.apply(this, args);
    const source = args[0];
    if (window.bench.pressed !== null && this.canvas.id === 'screen' && source instanceof HTMLCanvasElement) {
      const now = performance.now();
      const { width } = source;
      const rgba = source.getContext('2d').getImageData(0, 160, width, 40).data;
      const count = [0, 0, 0];
      for (let i = 0; i < rgba.length; i += 4) {
        if (rgba[i] === 0x00 && rgba[i + 1] === 0x00 && rgba[i + 2] === 0xAA)
          count[Math.min(2, Math.floor(((i / 4) % width) * 3 / width))]++;
      }
      window.bench.draws.push({ at: now, place: count.indexOf(Math.max(...count)) + 1 });
    }
    return result;
  };
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'nethop-touch-'));
  const server = await web.serve(SITE, scratch);
  const browser = await web.browserStart(scratch);
  const all = { touch: [], key: [] };
  try {
    for (let load = 0; load < LOADS; load++) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.emulate(KnownDevices['Pixel 5']);
      await page.evaluateOnNewDocument(instrument);
      await page.goto(server.base);
      await page.waitForFunction('window.nethopStats.screen === 1', { timeout: 30000 });
      // The button's centre; null when the screen has no such button (it just changed).
      const centre = async key => {
        const button = await page.$(`#touch [data-key="${key}"]`);
        const box = button && await button.boundingBox();
        return box && [box.x + box.width / 2, box.y + box.height / 2];
      };
      const times = { touch: [], key: [] };
      const before = { touch: [], key: [] };
      let duringDrops = 0;
      let place = 1;
      while (times.touch.length < PRESSES || times.key.length < PRESSES) {
        const kind = times.touch.length <= times.key.length ? 'touch' : 'key';
        // A drop holds the game: no press until it is over.
        const since = await page.evaluate('performance.now() - window.bench.lastDrop');
        if (since < DROP_HOLDS_MS) await new Promise(resolve => setTimeout(resolve, DROP_HOLDS_MS - since));
        const screen = await page.evaluate('window.nethopStats.screen');
        const esc = screen === 4 && await centre('Esc');
        if (esc) await page.touchscreen.tap(...esc);  // a high score: no name
        if (screen !== 2) {
          await page.waitForFunction('window.nethopStats.screen === 1', { timeout: 30000 });
          await page.touchscreen.tap(...await centre('Start'));
          await page.waitForFunction('window.nethopStats.screen === 2', { timeout: 10000 });
          place = 1;
        }
        place = place % 3 + 1;
        await new Promise(resolve => setTimeout(resolve, 150 + Math.random() * 200));
        await page.evaluate(() => {
          window.bench.pressed = null;
          window.bench.draws = [];
        });
        if (kind === 'touch') {
          const at = await centre(String(place));
          if (!at) continue;  // the game ended since the look above
          await page.touchscreen.touchStart(...at);
          await page.touchscreen.touchEnd();
        } else {
          await page.keyboard.press('Digit' + place);
        }
        await page.waitForFunction(p => window.bench.draws.some(d => d.place === p) || window.nethopStats.screen !== 2,
                                   { timeout: 10000 }, place);
        const { pressed, handled, draws, lastDrop } = await page.evaluate(() => window.bench);
        const drawn = draws.find(d => d.place === place);
        if (!drawn || (lastDrop > pressed - DROP_HOLDS_MS && lastDrop < drawn.at)) {
          duringDrops++;
          continue;
        }
        times[kind].push(drawn.at - pressed);
        before[kind].push(handled - pressed);
      }
      console.log(`load ${load + 1}: touch ${spread(times.touch)}; keys ${spread(times.key)}; ` +
                  `${duringDrops} presses during a drop left out; from the event's time stamp to the page's ` +
                  `handler: touch median ${percentile(before.touch, 0.5).toFixed(1)} ms, keys ${percentile(before.key, 0.5).toFixed(1)} ms`);
      all.touch.push(...times.touch);
      all.key.push(...times.key);
      await context.close();
    }
    console.log(`all loads, touch: ${spread(all.touch)}`);
    console.log(`all loads, keys:  ${spread(all.key)}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})();
