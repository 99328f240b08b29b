// What the page's tests share: a static server on 127.0.0.1 for the built site and a
// scratch folder, Debian's Chromium through puppeteer-core, native headless runs of the
// same scripts, and pictures compared pixel for pixel.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.txt': 'text/plain', '.wav': 'audio/wav', '.webmanifest': 'application/manifest+json',
};

// Serves site/ at / and scratch/ at /t/ on a free port of 127.0.0.1; the paths resolved
// must stay inside their folder.
function serve(site, scratch) {
  // Compared with resolved paths below: a folder named with '..' or a trailing '/' is the same folder.
  site = path.resolve(site);
  scratch = path.resolve(scratch);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let root = site;
    let rest = decodeURIComponent(url.pathname);
    if (rest.startsWith('/t/')) {
      root = scratch;
      rest = rest.slice(2);
    }
    if (rest.endsWith('/')) rest += 'index.html';
    const file = path.join(root, path.normalize(rest));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => {
    server.listen(0, '127.0.0.1', () => {
      server.base = 'http://127.0.0.1:' + server.address().port + '/';
      resolve(server);
    });
  });
}

// Debian's Chromium, headless, in a fresh profile under the scratch folder.
async function browserStart(scratch) {
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  return puppeteer.launch({
    executablePath: process.env.NETHOP_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run',
           '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
}

// Waits until the page has set window.nethop with an exit code (the run is over) or, with
// stopped, just a retrace (the machine stopped at ?stopAt).
async function nethopWait(page, { stopped = false, timeout = 120000 } = {}) {
  const test = stopped ? 'window.nethop && window.nethop.retrace !== null'
                       : 'window.nethop && window.nethop.exitCode !== null';
  await page.waitForFunction(test, { timeout, polling: 50 });
  return page.evaluate(() => window.nethop);
}

// The machine's picture the page shows (at the PCjr's resolution, before scaling) as RGB.
async function canvasRgb(page) {
  const { width, height, data } = await page.evaluate(() => {
    const c = window.nethopStats.picture;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return { width: c.width, height: c.height, data: Array.from(d) };
  });
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    rgb[i * 3] = data[i * 4];
    rgb[i * 3 + 1] = data[i * 4 + 1];
    rgb[i * 3 + 2] = data[i * 4 + 2];
  }
  return { width, height, rgb };
}

// An 8-bit RGB or RGBA PNG (what the native writer and a canvas make), decoded to RGB.
function pngRead(bytes) {
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG', 'not a PNG');
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, 'colour type ' + body[9]);
      assert.equal(body[12], 0, 'interlaced');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++)
    out.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

// The same picture, every pixel; on a difference, where the first one is and how many.
function pictureEqual(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, what + ': size');
  let differing = 0, first = -1;
  for (let i = 0; i < actual.width * actual.height; i++) {
    if (actual.rgb[i * 3] !== expected.rgb[i * 3] || actual.rgb[i * 3 + 1] !== expected.rgb[i * 3 + 1] ||
        actual.rgb[i * 3 + 2] !== expected.rgb[i * 3 + 2]) {
      if (first < 0) first = i;
      differing++;
    }
  }
  assert.equal(differing, 0, `${what}: ${differing} pixels differ, the first at (${first % actual.width}, ` +
                             `${Math.floor(first / actual.width)})`);
}

// A data: URL's PNG, decoded.
function dataUrlPng(url) {
  return pngRead(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// Runs the native nethop headless in folder dir (made fresh) with these files and
// arguments; its standard output.
function nativeRun(binary, dir, files, args) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  try {
    return execFileSync(binary, args, { cwd: dir, encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    return error.stdout;  // a run the machine stopped may end with a code of its own
  }
}

// A WAV file's 16-bit mono samples.
function wavSamples(bytes) {
  let at = 12;
  while (at < bytes.length) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + size);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + size));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

module.exports = {
  serve, browserStart, nethopWait, canvasRgb, pngRead, pictureEqual, dataUrlPng, nativeRun,
  wavSamples,
};
