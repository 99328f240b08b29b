// The page's figures, measured in headless Chromium on this machine (after
// scripts/web-build.sh): transfer size gzipped, navigation to the first picture in a warm
// browser and offline, the page's main-thread time per frame while a game runs, and the
// same build's headless speed under node against the native program.
//   node bench/web/measure.js
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const web = require('../../tests/web/support.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NETHOP_SITE || path.join(ROOT, 'build-web/site');
const NODE_BUILD = path.join(ROOT, 'build-web/nethop_node.js');
const NATIVE = path.join(ROOT, 'build/nethop');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

// Seconds of wall time for a headless run.
function timed(command, args, cwd) {
  const start = process.hrtime.bigint();
  try {
    execFileSync(command, args, { cwd, stdio: 'ignore' });
  } catch (e) {
    // --until ends with its own code
  }
  return Number(process.hrtime.bigint() - start) / 1e9;
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'nethop-measure-'));
  try {
    let total = 0;
    // The hall of fame's script is loaded only from nethop-server, and never installed.
    for (const file of fs.readdirSync(SITE).filter(f => f !== 'nethop-hall.js')) {
      const gz = zlib.gzipSync(fs.readFileSync(path.join(SITE, file)), { level: 9 }).length;
      total += gz;
      console.log(`gzipped ${file}: ${(gz / 1024).toFixed(1)} KB`);
    }
    console.log(`transfer gzipped: ${(total / 1024).toFixed(1)} KB`);

    const server = await web.serve(SITE, scratch);
    const browser = await web.browserStart(scratch);
    const page = await browser.newPage();
    // Warm: the first visit fills the caches; the figure is the median of the visits after.
    const firsts = [];
    for (let i = 0; i < 6; i++) {
      await page.goto(server.base + '?n=' + i);
      await page.waitForFunction('window.nethopStats.firstPicture !== null');
      if (i > 0) firsts.push(await page.evaluate('window.nethopStats.firstPicture'));
    }
    console.log(`navigation to first picture (warm): median ${median(firsts).toFixed(0)} ms, ` +
                `worst ${Math.max(...firsts).toFixed(0)} ms`);

    // A later visit offline: the service worker's cache serves the four files (the
    // network cut as the page test cuts it); the first visit after it took control is left
    // out, as above.
    await page.waitForFunction('navigator.serviceWorker.controller !== null', { timeout: 20000 });
    await page.setOfflineMode(true);
    const offline = [];
    for (let i = 0; i < 6; i++) {
      await page.reload();
      await page.waitForFunction('window.nethopStats.firstPicture !== null', { timeout: 20000 });
      if (i > 0) offline.push(await page.evaluate('window.nethopStats.firstPicture'));
    }
    await page.setOfflineMode(false);
    console.log(`navigation to first picture (offline, from the worker's cache): median ` +
                `${median(offline).toFixed(0)} ms, worst ${Math.max(...offline).toFixed(0)} ms`);

    // A game: Space, then the firemen sent around now and then, for ten seconds.
    await page.goto(server.base);
    await page.waitForFunction('window.nethopStats.retrace > 30');
    await page.keyboard.press('Space');
    await page.evaluate('window.nethopStats.frameWork.length = 0');
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const before = await cdp.send('Performance.getMetrics');
    const retraceBefore = await page.evaluate('window.nethopStats.retrace');
    for (let i = 0; i < 20; i++) {
      await new Promise(resolve => setTimeout(resolve, 500));
      await page.keyboard.press(['Digit1', 'Digit2', 'Digit3'][i % 3]);
    }
    const afterMetrics = await cdp.send('Performance.getMetrics');
    const retraceAfter = await page.evaluate('window.nethopStats.retrace');
    const work = await page.evaluate('window.nethopStats.frameWork');
    const metric = (m, name) => m.metrics.find(x => x.name === name).value;
    const taskSeconds = metric(afterMetrics, 'TaskDuration') - metric(before, 'TaskDuration');
    const frames = work.length;
    console.log(`game: ${retraceAfter - retraceBefore} retraces in 10 s, ${frames} frames`);
    console.log(`wasm work per frame: median ${median(work).toFixed(3)} ms, 95th percentile ` +
                `${percentile(work, 0.95).toFixed(3)} ms`);
    console.log(`main-thread task time per frame (all of the page's tasks): ` +
                `${(taskSeconds * 1000 / frames).toFixed(3)} ms`);
    // A still screen: the options screen, ten seconds. The page's share of its main
    // thread, and the browser frames it asked for.
    await page.keyboard.press('Escape');
    await new Promise(resolve => setTimeout(resolve, 1000));
    await page.evaluate(() => {
      window.framesAsked = 0;
      const ask = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = callback => { window.framesAsked++; return ask(callback); };
    });
    const stillBefore = await cdp.send('Performance.getMetrics');
    const stillStart = process.hrtime.bigint();
    await new Promise(resolve => setTimeout(resolve, 10000));
    const stillAfter = await cdp.send('Performance.getMetrics');
    const stillWall = Number(process.hrtime.bigint() - stillStart) / 1e9;
    const stillTask = metric(stillAfter, 'TaskDuration') - metric(stillBefore, 'TaskDuration');
    console.log(`still screen (options): main thread busy ${(stillTask * 100 / stillWall).toFixed(2)}% of 10 s, ` +
                `${await page.evaluate('window.framesAsked')} frame callbacks asked for`);
    await browser.close();
    server.close();

    // An hour of the scene viewer, headless: the same build under node, and native.
    const args = ['--headless', '--until=215712', 'scene'];
    const nodeSeconds = timed('node', [NODE_BUILD, ...args], scratch);
    const nativeSeconds = timed(NATIVE, args, scratch);
    console.log(`an hour of scene headless: node ${nodeSeconds.toFixed(2)} s, native ` +
                `${nativeSeconds.toFixed(2)} s (${(nodeSeconds / nativeSeconds).toFixed(1)} times)`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})();
