// What the browser tests share: the site served from 127.0.0.1, Debian's
// chromium or firefox-esr (BROWSER=chromium|firefox) driven by puppeteer-core,
// a shim that plays the machine the page meets, the native programs as
// oracles, and an indexed-PNG reader for the native frames.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(import.meta.dirname, '../..');
export const site = path.join(root, 'build/web/site');
export const defaultData = path.join(root, 'build/web/data');
export const nativeShow = path.join(root, 'build/gcc/src/app/snowfall');
const fixtureWriter = path.join(root, 'build/gcc/tests/show/write-fixture-show');

// The native tests' small show, written into a fresh folder.
export function writeFixtureShow() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snowfall-fixture-'));
  execFileSync(fixtureWriter, [dir]);
  return dir;
}

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.txt': 'text/plain', '.png': 'image/png',
};

// A static server of the site on 127.0.0.1 and a free port. `variant(name,
// files)` gives the address of the same site with some files' text replaced.
export async function serveSite() {
  const variants = new Map();
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const variant = /^variant\/([^/]+)\/(.*)$/.exec(name);
    if (variant) {
      name = variant[2] || 'index.html';
      const text = variants.get(variant[1])?.[name];
      if (text !== undefined) {
        response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'text/plain' }).end(text);
        return;
      }
    }
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const variant = (name, files) => {
    variants.set(name, files);
    return `${url}variant/${name}/`;
  };
  return { server, url, variant };
}

export const browserName = process.env.BROWSER || 'chromium';

// Debian's chromium or firefox-esr, headless, set up alike: sound starts
// without a gesture, a sound device that plays nothing (Chromium's own in
// headless mode, Firefox's mock one), and animation frames as fast as the page
// takes them (the virtual clock counts frames, not time).
export async function launchBrowser() {
  return browserName === 'firefox' ? launchFirefox() : launchChromium();
}

async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'media.autoplay.default': 0,
      'media.autoplay.blocking_policy': 0,
      'media.autoplay.block-webaudio': false,
      // No sound device here: Firefox's mock output plays in real time.
      'media.cubeb.force_mock_context': true,
      // 0: animation frames as soon as the page is ready for the next one.
      'layout.frame_rate': 0,
    },
  });
  browser.profile = null;
  return browser;
}

async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'snowfall-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
      '--autoplay-policy=no-user-gesture-required',
      // Animation frames as fast as the page takes them: the virtual clock
      // counts frames, not time.
      '--disable-frame-rate-limit', '--disable-gpu-vsync',
    ],
  });
  browser.profile = profile;
  return browser;
}

export async function closeBrowser(browser) {
  await browser.close();
  if (browser.profile) fs.rmSync(browser.profile, { recursive: true, force: true });
}

// Runs in the page before its own scripts: keeps every AudioContext the page
// makes (window.audioContexts) and plays the machine `options` describe:
// deviceRate (the rate a context gets when the page names none, as a device
// running at that rate gives), noWasm, noSimd (WebAssembly validates no
// module, as a browser without WebAssembly SIMD answers the page's SIMD
// probe), noWorklet, presentFailsAfter (the
// canvas refuses frames after that many), unreadable (names of files whose
// reading fails).
function machineShim(options) {
  const Original = window.AudioContext;
  window.audioContexts = [];
  if (Original) {
    window.AudioContext = class extends Original {
      constructor(asked = {}) {
        super(options.deviceRate && !asked.sampleRate ? { ...asked, sampleRate: options.deviceRate } : asked);
        window.audioContexts.push(this);
      }
    };
  }
  if (options.noWasm) delete window.WebAssembly;
  if (options.noSimd) WebAssembly.validate = () => false;
  if (options.noWorklet) {
    delete window.AudioWorklet;
    delete window.AudioWorkletNode;
  }
  if (options.presentFailsAfter !== undefined) {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    let left = options.presentFailsAfter;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      if (left-- <= 0) throw new Error('the canvas refused the frame');
      return put.apply(this, args);
    };
  }
  if (options.unreadable) {
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () {
      if (options.unreadable.includes(this.name)) return Promise.reject(new DOMException('unreadable', 'NotReadableError'));
      return read.call(this);
    };
  }
}

// A page that records what it throws uncaught, on the machine `shim` describes.
export async function openPage(browser, url, shim = {}) {
  const page = await browser.newPage();
  page.uncaught = [];
  page.on('pageerror', (error) => page.uncaught.push(error.message));
  await page.evaluateOnNewDocument(machineShim, shim);
  await page.goto(url);
  return page;
}

// The page's audio contexts that are not closed.
export const openContexts = (page) =>
  page.evaluate(() => window.audioContexts.filter((c) => c.state !== 'closed').map((c) => c.state));

export const state = (page) =>
  page.evaluate(() => ({ ...window.snowfall, firstSamples: null, frameHashes: null }));

// The page's hashes of the frames it presented (?clock=virtual), by number.
export const pageFrameHashes = (page) => page.evaluate(() => window.snowfall.frameHashes);

// Waits (polling) until `test(state)` holds; the show's own progress, not a
// clock, decides when.
export async function waitFor(page, test, what) {
  const limit = 2000;
  for (let i = 0; i < limit; ++i) {
    const s = await state(page);
    if (test(s)) return s;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`the page never reached: ${what}; last ${JSON.stringify(await state(page))}`);
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The native show headless on `dataDir`; every frame into `framesDir`, with
// `more` options (a study view).
export function runNative(dataDir, framesDir, more = []) {
  const result = spawnSync(nativeShow, ['--data', dataDir, '--frames', framesDir, ...more], { encoding: 'latin1' });
  return { status: result.status, out: result.stdout, err: result.stderr };
}

// The native frames of `dataDir` that a test compares, and only those: each
// run writes frames `from` to `to` (--from, --to) into `framesDir`, the frames
// before played unseen. Returns the last run (its status, stdout, stderr).
export function runNativeRanges(dataDir, framesDir, ranges, more = []) {
  let run = null;
  for (const [from, to] of ranges) {
    run = runNative(dataDir, framesDir, [...more, '--from', String(from), '--to', String(to)]);
    if (run.status !== 0) throw new Error(`native --from ${from} --to ${to}: status ${run.status}: ${run.err}`);
  }
  return run;
}

// The native show's hashes of frames `from` to `to` (all without them) of
// `dataDir` (--frame-hashes), by frame number, as the page reports them.
export function nativeFrameHashes(dataDir, from = undefined, to = undefined) {
  const dir = tempDir('snowfall-hashes-');
  const file = path.join(dir, 'hashes');
  const range = [...(from === undefined ? [] : ['--from', String(from)]), ...(to === undefined ? [] : ['--to', String(to)])];
  const result = spawnSync(nativeShow, ['--data', dataDir, '--frame-hashes', file, ...range], { encoding: 'latin1' });
  if (result.status !== 0) throw new Error(`native --frame-hashes: status ${result.status}: ${result.stderr}`);
  const hashes = [];
  for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
    const m = /^(\d+) ([0-9a-f]{8})$/.exec(line);
    if (m) hashes[Number(m[1])] = m[2];
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return hashes;
}

// The native show's --timedemo on `dataDir`: {picture, scene} as
// {frames, seconds, fps}, and its stage lines.
export function nativeTimedemo(dataDir) {
  const result = spawnSync(nativeShow, ['--data', dataDir, '--timedemo'], { encoding: 'latin1' });
  if (result.status !== 0) throw new Error(`native --timedemo: status ${result.status}: ${result.stderr}`);
  return parseTimedemo(result.stderr);
}

// The stage lines of a timedemo ("scene stage: N frames, S s, F fps").
export function parseTimedemo(text) {
  const result = { lines: '' };
  for (const m of text.matchAll(/^(picture|scene) stage: (\d+) frames, ([\d.]+) s, ([\d.]+) fps$/gm)) {
    result[m[1]] = { frames: Number(m[2]), seconds: Number(m[3]), fps: Number(m[4]) };
    result.lines += `${m[0]}\n`;
  }
  return result;
}

// An 8-bit indexed, non-interlaced PNG (as the native --frames writes) as
// RGB triples through its colour table.
export function readIndexedPng(file) {
  const bytes = fs.readFileSync(file);
  let width = 0, height = 0, palette = null;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error(`${file}: not 8-bit indexed`);
    } else if (type === 'PLTE') palette = body;
    else if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const indices = new Uint8Array(width * height);
  const prev = new Uint8Array(width), row = new Uint8Array(width);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? row[x - 1] : 0, b = prev[x], c = x > 0 ? prev[x - 1] : 0;
      const v = raw[y * (width + 1) + 1 + x];
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[x] = (v + predictor) & 255;
    }
    indices.set(row, y * width);
    prev.set(row);
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < indices.length; ++i) rgb.set(palette.subarray(indices[i] * 3, indices[i] * 3 + 3), i * 3);
  return { width, height, rgb };
}

// The canvas's pixels as RGB triples.
export async function canvasRgb(page) {
  const rgba = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgb.set(rgba.slice(i, i + 3), j);
  return rgb;
}

// Drops `files` ([{name, bytes}], or {name, size} for `size` zero bytes made
// in the page) onto the page as a person would; like a browser, empties the
// transfer once the drop event is over. `clickFirst`: a button clicked in the
// same moment, just before the drop.
export async function dropFiles(page, files, clickFirst = '') {
  const payload = files.map((f) => (f.bytes
    ? { name: f.name, data: Buffer.from(f.bytes).toString('base64') }
    : { name: f.name, size: f.size }));
  await page.evaluate((payload, clickFirst) => {
    if (clickFirst) document.querySelector(clickFirst).click();
    const transfer = new DataTransfer();
    for (const f of payload) {
      const bytes = f.data === undefined ? new Uint8Array(f.size) : Uint8Array.from(atob(f.data), (ch) => ch.charCodeAt(0));
      transfer.items.add(new File([bytes], f.name));
    }
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    transfer.items.clear();
  }, payload, clickFirst);
}

export function dataFiles(dir) {
  return fs.readdirSync(dir).map((name) => ({ name, bytes: fs.readFileSync(path.join(dir, name)) }));
}

// The first `frames` stereo frames native libxmp renders of `module` at
// `rate`, as the native player starts it (python3's ctypes over libxmp.so.4).
export function nativeXmpSamples(module, rate, frames) {
  const script = `
import ctypes, sys
x = ctypes.CDLL('libxmp.so.4')
x.xmp_create_context.restype = ctypes.c_void_p
ctx = ctypes.c_void_p(x.xmp_create_context())
assert x.xmp_load_module(ctx, sys.argv[1].encode()) == 0
assert x.xmp_start_player(ctx, int(sys.argv[2]), 0) == 0
n = int(sys.argv[3]) * 4
buf = ctypes.create_string_buffer(n)
assert x.xmp_play_buffer(ctx, buf, n, 0) == 0
sys.stdout.buffer.write(buf.raw)
`;
  const out = execFileSync('python3', ['-c', script, module, String(rate), String(frames)]);
  return Array.from(new Int16Array(out.buffer, out.byteOffset, out.length / 2));
}
