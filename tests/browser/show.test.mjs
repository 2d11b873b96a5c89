// The show in headless Chromium or Firefox (BROWSER): the site that
// scripts/build-web.sh leaves, held against the native build (its --frames,
// its console text) and native libxmp.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  canvasRgb, closeBrowser, dataFiles, defaultData, dropFiles, launchBrowser, nativeFrameHashes,
  nativeTimedemo, nativeXmpSamples, openContexts, openPage, pageFrameHashes, readIndexedPng, root,
  runNative, runNativeRanges, serveSite, site, state,
  tempDir, waitFor, writeFixtureShow,
} from './harness.mjs';

let served, browser, native;

before(async () => {
  served = await serveSite();
  browser = await launchBrowser();
  // The oracle: the native headless show on the same data, the frames the
  // tests compare and no others (a frame asked for later is written then).
  const frames = tempDir('snowfall-native-frames-');
  const demo = nativeTimedemo(defaultData);
  const count = demo.picture.frames + demo.scene.frames;
  const last = count - 1;
  const end = runNativeRanges(defaultData, frames,
    [[0, 60], [Math.floor(last * 0.6), Math.floor(last * 0.6)], [last - 80, last]]);
  native = { frames, count, out: end.out };
});

after(async () => {
  await closeBrowser(browser);
  served.server.close();
  fs.rmSync(native.frames, { recursive: true, force: true });
});

const nativeFrame = (n) => {
  const file = path.join(native.frames, `frame-${String(n).padStart(5, '0')}.png`);
  if (!fs.existsSync(file)) runNativeRanges(defaultData, native.frames, [[n, n]]);
  return readIndexedPng(file);
};
const nativeFrameCount = () => native.count;

describe('virtual clock', () => {
  test('the canvas at chosen frames equals the native frame of that number', async () => {
    const last = nativeFrameCount() - 1;
    // The picture stage's first frames, a picture building up, the flight,
    // and the closing window's last frame.
    for (const n of [0, 1, 60, Math.floor(last * 0.6), last - 80, last]) {
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&stop=${n}`);
      const s = await waitFor(page, (s) => s.frame === n, `frame ${n}`);
      assert.equal(s.done, false, `held at frame ${n} before shut-down`);
      const expected = nativeFrame(n);
      const got = await canvasRgb(page);
      let differ = 0;
      for (let i = 0; i < got.length; ++i) differ += got[i] !== expected.rgb[i];
      assert.equal(differ, 0, `frame ${n}: ${differ} of ${got.length} components differ`);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    }
  });

  // Every frame of the show, by its hash: the page's (the SIMD program where
  // the browser has SIMD) against the native program's --frame-hashes.
  test('played to its end, the show presents every frame as natively and writes the closing text', async () => {
    const page = await openPage(browser, `${served.url}index.html?clock=virtual`);
    const s = await waitFor(page, (s) => s.done, 'the end');
    assert.equal(s.frame, nativeFrameCount() - 1);
    assert.equal(s.stage, 'closed');
    assert.equal(s.exitStatus, 0);
    assert.equal(s.out, native.out);
    assert.equal(s.simd, true, 'the SIMD program played');
    const got = await pageFrameHashes(page);
    const expected = nativeFrameHashes(defaultData);
    assert.equal(got.length, nativeFrameCount());
    const differing = [];
    for (let n = 0; n < expected.length; ++n) if (got[n] !== expected[n]) differing.push(n);
    assert.deepEqual(differing.slice(0, 20), [], `${differing.length} frames differ`);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });

  test('Esc in the picture stage ends the show with the closing text', async () => {
    const page = await openPage(browser, `${served.url}index.html?clock=virtual`);
    await waitFor(page, (s) => s.frame >= 3, 'frame 3');
    await page.keyboard.press('Escape');
    const s = await waitFor(page, (s) => s.done, 'the end after Esc');
    assert.ok(s.frame < 100, `ended at frame ${s.frame}`);
    assert.equal(s.stage, 'closed');
    assert.equal(s.out, native.out);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});

// The two programs: snowfall.js on WebAssembly SIMD, snowfall-scalar.js
// where the browser cannot validate a SIMD module or ?simd=0 asks for it.
// Each draws a stretch of the flight as the native program does.
describe('the SIMD and the scalar program', () => {
  const from = 1500, to = 1510;
  let expected;
  before(() => { expected = nativeFrameHashes(defaultData, from, to); });
  const cases = [
    { name: 'a browser with SIMD', query: '', shim: {}, simd: true },
    { name: '?simd=0', query: '&simd=0', shim: {}, simd: false },
    { name: 'a browser without SIMD', query: '', shim: { noSimd: true }, simd: false },
  ];
  for (const c of cases) {
    test(`${c.name}: the page plays the ${c.simd ? 'SIMD' : 'scalar'} program, frame for frame as natively`, async () => {
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&start=${from}&stop=${to}${c.query}`, c.shim);
      const s = await waitFor(page, (s) => s.frame === to, `frame ${to}`);
      assert.equal(s.simd, c.simd);
      const program = c.simd ? 'snowfall.js' : 'snowfall-scalar.js';
      const scripts = await page.evaluate(() => [...document.scripts].map((e) => e.src.replace(/^.*\//, '')));
      assert.ok(scripts.includes(program), scripts.join(' '));
      assert.ok(!scripts.includes(c.simd ? 'snowfall-scalar.js' : 'snowfall.js'), scripts.join(' '));
      const got = await pageFrameHashes(page);
      // Frame `from` is drawn by the going-to, the frames after it presented.
      for (let n = from; n <= to; ++n) assert.equal(got[n], expected[n], `frame ${n}`);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }
});

describe('timedemo', () => {
  test('?timedemo plays every frame on the headless clock and ends with the native stage lines', async () => {
    const page = await openPage(browser, `${served.url}index.html?timedemo`);
    const s = await waitFor(page, (s) => s.done && s.timedemo, 'the timedemo lines');
    assert.equal(s.exitStatus, 0);
    assert.equal(s.frame, nativeFrameCount() - 1);
    const expected = nativeTimedemo(defaultData);
    for (const stage of ['picture', 'scene']) {
      assert.equal(s.timedemo[stage].frames, expected[stage].frames, `${stage} frames`);
      assert.ok(s.timedemo[stage].fps > 0, `${stage} fps`);
    }
    // The lines stand on the page as the native program prints them.
    const shown = await page.evaluate(() => document.getElementById('console').textContent);
    assert.ok(shown.includes(s.timedemo.lines), shown);
    assert.match(s.timedemo.lines, /^picture stage: \d+ frames, [\d.]+ s, [\d.]+ fps\nscene stage: /);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});

describe('the tests\' small show, dropped onto the page', () => {
  let fixture, frames, expected, last;
  before(() => {
    fixture = writeFixtureShow();
    frames = tempDir('snowfall-fixture-frames-');
    const demo = nativeTimedemo(fixture);
    last = demo.picture.frames + demo.scene.frames - 1;
    expected = runNativeRanges(fixture, frames,
      [[0, 25], [Math.floor(last * 0.7), Math.floor(last * 0.7)], [last - 40, last]]);
  });
  after(() => {
    fs.rmSync(fixture, { recursive: true, force: true });
    fs.rmSync(frames, { recursive: true, force: true });
  });

  test('every stage on the canvas equals the native frame, and the show ends as natively', async () => {
    // Picture stage, flight, closing window, end (-1: played through).
    for (const n of [0, 25, Math.floor(last * 0.7), last - 40, last, -1]) {
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&stop=${n}`);
      await dropFiles(page, dataFiles(fixture));
      const s = await waitFor(page, (s) => s.started && (n < 0 ? s.done : s.frame === n), `frame ${n}`);
      if (n < 0) {
        assert.equal(s.frame, last);
        assert.equal(s.out, expected.out);
        assert.equal(s.exitStatus, 0);
      } else {
        assert.equal(s.done, false);
        const png = readIndexedPng(path.join(frames, `frame-${String(n).padStart(5, '0')}.png`));
        assert.deepEqual(await canvasRgb(page), png.rgb, `frame ${n}`);
      }
      assert.deepEqual(page.uncaught, []);
      await page.close();
    }
  });
});

describe('sound', () => {
  // libxmp renders at most 49,170 samples a second; the page asks for a rate
  // it renders, whatever the device's own.
  const devices = [
    { name: 'a device at the browser\'s usual rate', shim: {} },
    { name: 'a device at 96,000 Hz', shim: { deviceRate: 96000 } },
  ];
  for (const device of devices) {
    test(`${device.name}: the music plays in a running audio context, from native libxmp's first samples, and Esc stops it`, async () => {
      const page = await openPage(browser, `${served.url}index.html`, device.shim);
      await page.click('#play');
      const playing = await waitFor(page, (s) => (s.frame >= 2 && s.audio === 'running') || s.done, 'frames with music');
      assert.equal(playing.err, '');
      assert.equal(playing.stage, 'picture');
      await page.waitForFunction(() => window.snowfall.firstSamples !== null, { polling: 50 });
      const first = await page.evaluate(() => window.snowfall.firstSamples);
      const expected = nativeXmpSamples(path.join(defaultData, 'poppi.xm'), playing.sampleRate, first.length / 2);
      assert.equal(first.length, expected.length);
      assert.ok(expected.some((v) => v !== 0), 'the oracle renders sound');
      assert.deepEqual(first, expected);

      await page.keyboard.press('Escape');
      const s = await waitFor(page, (s) => s.done && s.audio === 'closed', 'the end after Esc, music closed');
      assert.equal(s.out, native.out);
      assert.deepEqual(await openContexts(page), []);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }

  test('sound the browser pauses: the page says so, the show waits, a click resumes both, Esc is still heard', async () => {
    const page = await openPage(browser, `${served.url}index.html`);
    await page.click('#play');
    await waitFor(page, (s) => s.frame >= 2 && s.audio === 'running', 'frames with music');
    const pause = () => page.evaluate(() => window.audioContexts[0].suspend());
    const notice = () => page.$eval('#paused', (p) => !p.hidden && p.textContent);

    await pause();
    const paused = await waitFor(page, (s) => s.soundPaused && s.audio === 'suspended', 'the pause noticed');
    assert.match(await notice(), /paused the sound/);
    assert.equal(paused.stage, 'picture');

    await page.mouse.click(5, 5);
    await waitFor(page, (s) => !s.soundPaused && s.audio === 'running' && s.frame > paused.frame, 'the show going on');
    assert.equal(await notice(), false);

    await pause();
    await waitFor(page, (s) => s.soundPaused, 'the second pause noticed');
    await page.keyboard.press('Escape');
    // Closing an audio context settles later than the show's end, the
    // later under load: wait for it as the test above does.
    const s = await waitFor(page, (s) => s.done && s.audio === 'closed', 'the end after Esc while paused, music closed');
    assert.equal(s.out, native.out);
    assert.deepEqual(await openContexts(page), []);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});

describe('the start page', () => {
  test('shows the still of the flight behind its two buttons, the keys, a title, a description and a text without scripts', async () => {
    assert.deepEqual(fs.readFileSync(path.join(site, 'flight.png')), fs.readFileSync(path.join(root, 'docs/flight.png')));
    const page = await openPage(browser, `${served.url}index.html`);
    await page.waitForFunction(() => document.getElementById('still').complete, { polling: 50 });
    const seen = await page.evaluate(() => {
      const still = document.getElementById('still');
      const box = still.getBoundingClientRect();
      const inside = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.width > 0 && r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom;
      };
      return {
        still: [still.naturalWidth, still.naturalHeight],
        buttonsOnStill: inside('play') && inside('silent'),
        title: document.title,
        description: document.querySelector('meta[name="description"]')?.content ?? '',
        keys: document.getElementById('keys').textContent,
        noscript: document.querySelector('noscript')?.textContent ?? '',
      };
    });
    assert.deepEqual(seen.still, [640, 480]);
    assert.ok(seen.buttonsOnStill, 'the play buttons lie on the still');
    assert.match(seen.title, /snowfall/);
    assert.match(seen.description, /snowfall.*demo/s);
    assert.match(seen.keys, /Esc/);
    assert.match(seen.keys, /Enter/);
    assert.match(seen.noscript, /JavaScript/);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });

  // Enter on the start page plays with sound unless a button has the focus,
  // which then takes its own Enter. The oracle: audio contexts made.
  const enters = [
    { focus: '#silent', contexts: 0 },
    { focus: '#play', contexts: 1 },
    { focus: null, contexts: 1 },
  ];
  for (const c of enters) {
    test(`Enter with ${c.focus ?? 'no button'} focused plays ${c.contexts ? 'with' : 'without'} sound`, async () => {
      const page = await openPage(browser, `${served.url}index.html`);
      if (c.focus) await page.focus(c.focus);
      else await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('Enter');
      await waitFor(page, (s) => s.started && s.frame >= 2, 'frames');
      assert.equal(await page.evaluate(() => window.audioContexts.length), c.contexts);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }

  const lacking = [
    { name: 'without WebAssembly', shim: { noWasm: true }, says: /WebAssembly/, silentPlays: false },
    { name: 'without AudioWorklet', shim: { noWorklet: true }, says: /AudioWorklet.*without sound/s, silentPlays: true },
  ];
  for (const c of lacking) {
    test(`${c.name}: the page says so and offers only what still plays`, async () => {
      const page = await openPage(browser, `${served.url}index.html`, c.shim);
      const seen = await page.evaluate(() => ({
        note: document.getElementById('unsupported').hidden ? '' : document.getElementById('unsupported').textContent,
        play: !document.getElementById('play').disabled,
        silent: !document.getElementById('silent').disabled,
      }));
      assert.match(seen.note, c.says);
      assert.equal(seen.play, false);
      assert.equal(seen.silent, c.silentPlays);
      if (c.silentPlays) {
        await page.click('#silent');
        const s = await waitFor(page, (s) => s.frame >= 2 || s.done, 'frames without sound');
        assert.equal(s.err, '');
        assert.equal(await page.evaluate(() => window.audioContexts.length), 0);
      }
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }
});

describe('scaling', () => {
  // The frame as each scaling shows it: sharp (the default) enlarges it by the
  // smallest whole factor per axis that covers the shown size, unsmoothed,
  // into a second canvas the browser smooths into the 4:3 box; nearest and
  // linear let the browser scale the 320 x 200 canvas itself.
  const cases = [
    { query: '', scaling: 'sharp' },
    { query: '&scaling=nearest', scaling: 'nearest', rendering: 'pixelated' },
    { query: '&scaling=linear', scaling: 'linear', rendering: 'auto' },
  ];
  for (const c of cases) {
    test(`${c.scaling}${c.query ? '' : ' (the default)'}: the canvas shown holds the native frame as this scaling draws it`, async () => {
      const n = 60;
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&stop=${n}${c.query}`);
      const s = await waitFor(page, (s) => s.frame === n, `frame ${n}`);
      assert.equal(s.scaling, c.scaling);
      const expected = Buffer.from(nativeFrame(n).rgb).toString('base64');
      const seen = await page.evaluate((expected) => {
        const rgb = Uint8Array.from(atob(expected), (ch) => ch.charCodeAt(0));
        const shown = [...document.querySelectorAll('#screen-box canvas')].filter((e) => getComputedStyle(e).display !== 'none');
        const canvas = shown[0];
        const box = canvas.getBoundingClientRect();
        const { width, height } = canvas;
        const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        const fx = width / 320, fy = height / 200;
        let differ = 0;
        for (let y = 0; y < height; ++y)
          for (let x = 0; x < width; ++x) {
            const from = (Math.floor(y / fy) * 320 + Math.floor(x / fx)) * 3, at = (y * width + x) * 4;
            differ += data[at] !== rgb[from] || data[at + 1] !== rgb[from + 1] || data[at + 2] !== rgb[from + 2];
          }
        return {
          shown: shown.map((e) => e.id), width, height, differ, rendering: getComputedStyle(canvas).imageRendering,
          deviceWidth: box.width * devicePixelRatio, deviceHeight: box.height * devicePixelRatio,
        };
      }, expected);
      assert.equal(seen.differ, 0, `${seen.differ} pixels differ`);
      if (c.scaling === 'sharp') {
        assert.deepEqual(seen.shown, ['sharp']);
        assert.equal(seen.width, 320 * Math.ceil(seen.deviceWidth / 320), 'whole factor across');
        assert.equal(seen.height, 200 * Math.ceil(seen.deviceHeight / 200), 'whole factor down');
        assert.equal(seen.rendering, 'auto', 'the browser smooths the enlarged frame');
      } else {
        assert.deepEqual(seen.shown, ['screen']);
        assert.deepEqual([seen.width, seen.height], [320, 200]);
        assert.equal(seen.rendering, c.rendering);
      }
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }
});

describe('failures the page reports', () => {
  // Stand-ins for the music's audio thread, each failing one way.
  const worklet = (body) => `registerProcessor('xmp', class extends AudioWorkletProcessor {
    constructor() { super(); this.port.onmessage = (event) => this.message(event.data); }
    ${body}
  });`;
  const answers = `message(m) {
      if (m.type === 'init') this.port.postMessage({ type: 'ready' });
      else if (m.type === 'play') this.play();
    }`;
  const cases = [
    { name: 'an audio thread that never answers', worklet: worklet('message() {} process() { return true; }'), says: /did not start within/ },
    {
      name: 'an audio thread that refuses the music',
      worklet: worklet(`${answers} play() { this.port.postMessage({ type: 'playing', code: -3 }); } process() { return true; }`),
      says: /music did not start in the audio thread/,
    },
    {
      name: 'an audio thread that fails while it plays',
      worklet: worklet(`${answers} play() { this.port.postMessage({ type: 'playing', code: 0 }); this.failing = true; }
        process() { if (this.failing) throw new Error('no more music'); return true; }`),
      says: /audio thread failed/,
      // Firefox also reports what the audio thread throws as the page's own.
      thrown: 'no more music',
    },
    { name: 'a show step that throws', shim: { presentFailsAfter: 5 }, query: '?clock=virtual', says: /the show stopped: .*refused the frame/ },
  ];
  for (const c of cases) {
    test(`${c.name}: the show ends with a message on the page`, async () => {
      const base = c.worklet ? served.variant(c.name.replaceAll(' ', '-'), { 'xmp-worklet.js': c.worklet }) : served.url;
      const page = await openPage(browser, `${base}index.html${c.query ?? ''}`, c.shim ?? {});
      if (!c.query) await page.click('#play');
      const s = await waitFor(page, (s) => s.done, 'the end');
      assert.match(s.error, c.says);
      assert.equal(s.exitStatus, 255);
      assert.ok((await page.$eval('#console', (e) => e.textContent)).includes(`snowfall: ${s.error}\n`), 'the message on the page');
      assert.deepEqual(await openContexts(page), []);
      assert.deepEqual(page.uncaught.filter((m) => !c.thrown || !m.includes(c.thrown)), []);
      await page.close();
    });
  }
});

describe('Esc pressed before a show', () => {
  const cases = [
    {
      name: 'on the start page',
      url: 'index.html',
      before: async (page) => {
        await page.keyboard.press('Escape');
        await page.click('#silent');
      },
    },
    {
      name: 'after the last show ended',
      url: 'index.html?clock=virtual',
      before: async (page) => {
        await waitFor(page, (s) => s.frame >= 3, 'frame 3');
        await page.keyboard.press('Escape');
        await waitFor(page, (s) => s.done, 'the first show ended by Esc');
        await page.keyboard.press('Escape');
        await dropFiles(page, dataFiles(defaultData));
      },
    },
  ];
  for (const c of cases) {
    test(`${c.name}: the next show does not take it`, async () => {
      const page = await openPage(browser, `${served.url}${c.url}`);
      await c.before(page);
      const s = await waitFor(page, (s) => s.started && (s.frame >= 30 || s.done), 'frame 30 of the next show');
      assert.equal(s.done, false, `ended at frame ${s.frame}: ${s.console}`);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }
});

describe('data dropped onto the page', () => {
  // Each case: the data to drop, as changed from the default data.
  const cases = [
    { name: 'a missing picture', change: (files) => files.filter((f) => f.name !== 'gfx.gif') },
    {
      name: 'a broken scene',
      change: (files) => files.map((f) => (f.name === 'toot.3ds' ? { name: f.name, bytes: f.bytes.subarray(0, 100) } : f)),
    },
    { name: 'a missing module', change: (files) => files.filter((f) => f.name !== 'poppi.xm') },
    {
      name: 'names in capitals',
      change: (files) => files.map((f) => ({ name: f.name.toUpperCase(), bytes: f.bytes })),
      stop: 40,
    },
  ];
  for (const c of cases) {
    test(`${c.name}: the page says what the console says`, async () => {
      const files = c.change(dataFiles(defaultData));
      const dir = tempDir('snowfall-dropped-');
      for (const f of files) fs.writeFileSync(path.join(dir, f.name), f.bytes);
      const frames = tempDir('snowfall-dropped-frames-');
      const expected = runNative(dir, frames);

      const page = await openPage(browser, `${served.url}index.html?clock=virtual&stop=${c.stop ?? -1}`);
      await dropFiles(page, files);
      const s = c.stop === undefined
        ? await waitFor(page, (s) => s.started && s.done, 'the end of the dropped show')
        : await waitFor(page, (s) => s.started && s.frame === c.stop, `frame ${c.stop} of the dropped show`);
      const onPage = (text) => text.replaceAll('/dropped/', `${dir}/`);
      if (c.stop === undefined) {
        assert.equal(s.exitStatus, expected.status);
        assert.equal(onPage(s.err), expected.err);
        assert.equal(onPage(s.out), expected.out);
      } else {
        const got = await canvasRgb(page);
        assert.deepEqual(got, readIndexedPng(path.join(frames, `frame-000${c.stop}.png`)).rgb);
      }
      assert.deepEqual(page.uncaught, []);
      await page.close();
      fs.rmSync(dir, { recursive: true, force: true });
      fs.rmSync(frames, { recursive: true, force: true });
    });
  }
});

describe('what a drop holds', () => {
  // Each case: what is dropped besides (or instead of) the default data, the
  // page's note on it, and whether the show still plays.
  const cases = [
    {
      name: 'a file above 64 MB beside the data',
      extra: [{ name: 'huge.bin', size: 65 * 1024 * 1024 }],
      note: /huge\.bin was skipped: 68157440 bytes/,
      plays: true,
    },
    {
      name: 'an unreadable file beside the data',
      extra: [{ name: 'notes.txt', bytes: Buffer.from('notes\n') }],
      shim: { unreadable: ['notes.txt'] },
      note: /notes\.txt could not be read \(NotReadableError\)/,
      plays: true,
    },
    {
      name: 'an unreadable picture',
      shim: { unreadable: ['gfx.gif'] },
      note: /gfx\.gif could not be read \(NotReadableError\)/,
      plays: false,
      missing: 'gfx.gif',
    },
  ];
  for (const c of cases) {
    test(`${c.name}: the page names it and ${c.plays ? 'plays the rest' : 'says what is missing'}`, async () => {
      const stop = 40;
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&stop=${c.plays ? stop : -1}`, c.shim ?? {});
      await waitFor(page, (s) => s.frame >= 0, 'the default show');
      await dropFiles(page, [...dataFiles(defaultData), ...(c.extra ?? [])]);
      const s = await waitFor(page, (s) => s.started && (s.frame === stop || s.done) && s.dropNotes.length > 0, 'the dropped show');
      assert.match(s.dropNotes.join('\n'), c.note);
      assert.match(await page.$eval('#drop-notes', (e) => (e.hidden ? '' : e.textContent)), c.note);
      if (c.plays) {
        assert.equal(s.frame, stop);
        assert.deepEqual(await canvasRgb(page), nativeFrame(stop).rgb);
      } else {
        const dir = tempDir('snowfall-dropped-');
        for (const f of dataFiles(defaultData)) if (f.name !== c.missing) fs.writeFileSync(path.join(dir, f.name), f.bytes);
        const frames = tempDir('snowfall-dropped-frames-');
        const expected = runNative(dir, frames);
        assert.equal(s.exitStatus, expected.status);
        assert.equal(s.err.replaceAll('/dropped/', `${dir}/`), expected.err);
        fs.rmSync(dir, { recursive: true, force: true });
        fs.rmSync(frames, { recursive: true, force: true });
      }
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }

  test('drops during start-up close the audio context of each show they replace', async () => {
    const page = await openPage(browser, `${served.url}index.html`);
    const files = dataFiles(defaultData);
    for (let i = 0; i < 3; ++i) {
      await dropFiles(page, files, '#play'); // the drop comes as the show starts up
      await page.waitForFunction(() => !document.getElementById('start').hidden, { polling: 50 });
    }
    await page.click('#play');
    await waitFor(page, (s) => s.frame >= 2 && s.audio === 'running', 'the last show with music');
    assert.equal(await page.evaluate(() => window.audioContexts.length), 4);
    await page.waitForFunction(() => window.audioContexts.filter((c) => c.state !== 'closed').length <= 1, { polling: 50, timeout: 10000 })
      .catch(() => {});
    assert.deepEqual(await openContexts(page), ['running']);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});

describe('study mode', () => {
  const framesDiffering = (got, expected) => {
    let differ = 0;
    for (let i = 0; i < got.length; ++i) differ += got[i] !== expected.rgb[i];
    return differ;
  };

  test('a view in virtual-clock mode equals the native --frames --view frame of that number', async () => {
    for (const view of ['depth', 'wire', 'overdraw']) {
      const frames = tempDir(`snowfall-native-${view}-`);
      // A frame of the picture stage (its backdrop's drawing) and one of the
      // flight, early enough that a view redrawn every frame gets there soon.
      runNativeRanges(defaultData, frames, [[60, 60], [420, 420]], ['--view', view]);
      for (const n of [60, 420]) {
        const page = await openPage(browser, `${served.url}index.html?clock=virtual&view=${view}&stop=${n}`);
        const s = await waitFor(page, (s) => s.frame === n, `${view} frame ${n}`);
        assert.equal(s.view, view);
        assert.equal(s.paused, false);
        const expected = readIndexedPng(path.join(frames, `frame-${String(n).padStart(5, '0')}.png`));
        const differ = framesDiffering(await canvasRgb(page), expected);
        assert.equal(differ, 0, `${view} frame ${n}: ${differ} components differ`);
        assert.deepEqual(page.uncaught, []);
        await page.close();
      }
      fs.rmSync(frames, { recursive: true, force: true });
    }
  });

  test('Space pauses the show, the period steps exactly one frame, Space resumes', async () => {
    const page = await openPage(browser, `${served.url}index.html?clock=virtual`);
    await waitFor(page, (s) => s.frame >= 100, 'frame 100');
    // Keys by the characters they type: WebDriver BiDi (Firefox) knows no
    // key named 'Space' or 'Period'; both browsers give these their physical
    // codes (Space, Period, Digit3, Digit1) on a US layout.
    await page.keyboard.press(' ');
    const paused = await waitFor(page, (s) => s.paused, 'paused');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await state(page)).frame, paused.frame, 'no frame while paused');
    await page.keyboard.press('.');
    const stepped = await waitFor(page, (s) => s.frame === paused.frame + 1, 'one step');
    assert.equal(stepped.paused, true);
    const differ = framesDiffering(await canvasRgb(page), nativeFrame(stepped.frame));
    assert.equal(differ, 0, `frame ${stepped.frame} after the step: ${differ} components differ`);
    await page.keyboard.press('3');
    await waitFor(page, (s) => s.view === 'depth', 'the depth view');
    await page.keyboard.press('1');
    await page.keyboard.press(' ');
    await waitFor(page, (s) => !s.paused && s.frame > stepped.frame + 5, 'playing again');
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
  test('single steps while paused move the 70 Hz pacing on with the clock: resumed, the page does not run ahead', async () => {
    const page = await openPage(browser, `${served.url}index.html`);
    await page.click('#silent');
    await waitFor(page, (s) => s.frame >= 20, 'frame 20');
    await page.keyboard.press(' ');
    const paused = await waitFor(page, (s) => s.paused, 'paused');
    // One step at a time: presses that come within one animation frame make one step.
    let stepped = paused;
    for (let i = 1; i <= 20; ++i) {
      await page.keyboard.press('.');
      stepped = await waitFor(page, (s) => s.frame === paused.frame + i, `step ${i}`);
    }
    const resumedAt = await page.evaluate(() => performance.now());
    await page.keyboard.press(' ');
    await new Promise((resolve) => setTimeout(resolve, 400));
    const [s, now] = await Promise.all([state(page), page.evaluate(() => performance.now())]);
    assert.equal(s.stage, 'picture');
    // The picture stage runs one frame per 1/70 s slot; the stepped slots run
    // again would add up to seven more at once (the catch-up runs at most
    // eight a refresh).
    const slots = Math.ceil(((now - resumedAt) * 70) / 1000);
    assert.ok(s.frame - stepped.frame <= slots + 2,
      `${s.frame - stepped.frame} frames in ${Math.round(now - resumedAt)} ms after resuming (${slots} slots)`);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});

describe('the query', () => {
  const cases = [
    { query: 'stop=abc', note: /snowfall: \?stop=abc is no frame number; ignored\n/ },
    { query: 'stop=', note: /snowfall: \?stop= is no frame number; ignored\n/ },
    { query: 'start=-5', note: /snowfall: \?start=-5 is no frame number; ignored\n/ },
    { query: 'view=', note: /snowfall: \?view= names no view; the views are show, raw, depth, buckets, faces, wire, overdraw\n/ },
    { query: 'simd=yes', note: /snowfall: \?simd=yes is neither 0 nor 1; ignored\n/ },
  ];
  for (const c of cases) {
    test(`?${c.query}: the page says so and plays on as without it`, async () => {
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&${c.query}`);
      const s = await waitFor(page, (s) => s.frame >= 10, 'frame 10');
      assert.match(s.err, c.note);
      assert.match(await page.$eval('#console', (e) => e.textContent), c.note);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    });
  }
});

describe('going to a frame', () => {
  const differing = (got, expected) => {
    let differ = 0;
    for (let i = 0; i < got.length; ++i) differ += got[i] !== expected.rgb[i];
    return differ;
  };

  test('?start=N plays on from frame N as the native headless run does', async () => {
    const n = 1500, stop = 1503;
    const page = await openPage(browser, `${served.url}index.html?clock=virtual&start=${n}&stop=${stop}`);
    const s = await waitFor(page, (s) => s.frame === stop, `frame ${stop}`);
    assert.equal(s.stage, 'scene');
    const differ = differing(await canvasRgb(page), nativeFrame(stop));
    assert.equal(differ, 0, `frame ${stop}: ${differ} components differ`);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });

  // The frame a go-to lands on has its hash, the native run's hash of that
  // frame, as every frame played after it.
  test('the frame ?start=N lands on has the native hash of frame N', async () => {
    for (const [start, stop] of [[1500, 1501], [1502, 1502]]) {
      const page = await openPage(browser, `${served.url}index.html?clock=virtual&start=${start}&stop=${stop}`);
      await waitFor(page, (s) => s.frame === stop, `frame ${stop}`);
      const got = await pageFrameHashes(page), expected = nativeFrameHashes(defaultData, start, stop);
      for (let n = start; n <= stop; ++n) assert.equal(got[n], expected[n], `frame ${n}`);
      assert.deepEqual(page.uncaught, []);
      await page.close();
    }
  });

  test('the slider and Page Down go to a frame, paused, as the native headless run draws it, and the page does not scroll', async () => {
    const page = await openPage(browser, `${served.url}index.html?clock=virtual`);
    await waitFor(page, (s) => s.frame >= 30, 'frame 30');
    for (const n of [2000, 200]) {
      await page.evaluate((n) => {
        const slider = document.getElementById('frame-slider');
        slider.value = String(n);
        slider.dispatchEvent(new Event('change'));
      }, n);
      const s = await waitFor(page, (s) => s.paused && s.frame === n, `frame ${n}`);
      const differ = differing(await canvasRgb(page), nativeFrame(n));
      assert.equal(differ, 0, `frame ${n}: ${differ} components differ`);
      assert.match(await page.$eval('#frame-label', (e) => e.textContent), new RegExp(`^frame ${n}, ${(n / 70).toFixed(2)} s$`));
    }
    const scrolled = await page.evaluate(() => window.scrollY);
    await page.keyboard.press('PageDown');
    const s = await waitFor(page, (s) => s.paused && s.frame === 900, 'frame 900');
    assert.equal(s.stage, 'scene');
    const differ = differing(await canvasRgb(page), nativeFrame(900));
    assert.equal(differ, 0, `frame 900: ${differ} components differ`);
    assert.equal(await page.evaluate(() => window.scrollY), scrolled);
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});
