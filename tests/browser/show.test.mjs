// The show in headless Chromium: the site that scripts/build-web.sh leaves,
// held against the native build (its --frames, its console text) and native
// libxmp.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  canvasRgb, closeChromium, dataFiles, defaultData, dropFiles, launchChromium, nativeXmpSamples,
  openPage, readIndexedPng, runNative, serveSite, state, tempDir, waitFor, writeFixtureShow,
} from './harness.mjs';

let served, browser, native;

before(async () => {
  served = await serveSite();
  browser = await launchChromium();
  // The oracle: every frame of the native headless show on the same data.
  const frames = tempDir('snowfall-native-frames-');
  native = { frames, ...runNative(defaultData, frames) };
  assert.equal(native.status, 0, native.err);
});

after(async () => {
  await closeChromium(browser);
  served.server.close();
  fs.rmSync(native.frames, { recursive: true, force: true });
});

const nativeFrame = (n) => readIndexedPng(path.join(native.frames, `frame-${String(n).padStart(5, '0')}.png`));
const nativeFrameCount = () => fs.readdirSync(native.frames).length;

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

  test('played to its end, the show presents as many frames as natively and writes the closing text', async () => {
    const page = await openPage(browser, `${served.url}index.html?clock=virtual`);
    const s = await waitFor(page, (s) => s.done, 'the end');
    assert.equal(s.frame, nativeFrameCount() - 1);
    assert.equal(s.stage, 'closed');
    assert.equal(s.exitStatus, 0);
    assert.equal(s.out, native.out);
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

describe('the tests\' small show, dropped onto the page', () => {
  let fixture, frames, expected;
  before(() => {
    fixture = writeFixtureShow();
    frames = tempDir('snowfall-fixture-frames-');
    expected = runNative(fixture, frames);
    assert.equal(expected.status, 0, expected.err);
  });
  after(() => {
    fs.rmSync(fixture, { recursive: true, force: true });
    fs.rmSync(frames, { recursive: true, force: true });
  });

  test('every stage on the canvas equals the native frame, and the show ends as natively', async () => {
    const last = fs.readdirSync(frames).length - 1;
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
  test('the music plays in a running audio context, from native libxmp\'s first samples, and Esc stops it', async () => {
    const page = await openPage(browser, `${served.url}index.html`);
    await page.click('#play');
    const playing = await waitFor(page, (s) => s.frame >= 2 && s.audio === 'running', 'frames with music');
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
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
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

describe('study mode', () => {
  const framesDiffering = (got, expected) => {
    let differ = 0;
    for (let i = 0; i < got.length; ++i) differ += got[i] !== expected.rgb[i];
    return differ;
  };

  test('a view in virtual-clock mode equals the native --frames --view frame of that number', async () => {
    for (const view of ['depth', 'wire', 'overdraw']) {
      const frames = tempDir(`snowfall-native-${view}-`);
      const run = runNative(defaultData, frames, ['--view', view]);
      assert.equal(run.status, 0, run.err);
      // A frame of the picture stage (its backdrop's drawing) and one of the
      // flight, early enough that a view redrawn every frame gets there soon.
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
    await page.keyboard.press('Space');
    const paused = await waitFor(page, (s) => s.paused, 'paused');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await state(page)).frame, paused.frame, 'no frame while paused');
    await page.keyboard.press('Period');
    const stepped = await waitFor(page, (s) => s.frame === paused.frame + 1, 'one step');
    assert.equal(stepped.paused, true);
    const differ = framesDiffering(await canvasRgb(page), nativeFrame(stepped.frame));
    assert.equal(differ, 0, `frame ${stepped.frame} after the step: ${differ} components differ`);
    await page.keyboard.press('Digit3');
    await waitFor(page, (s) => s.view === 'depth', 'the depth view');
    await page.keyboard.press('Digit1');
    await page.keyboard.press('Space');
    await waitFor(page, (s) => !s.paused && s.frame > stepped.frame + 5, 'playing again');
    assert.deepEqual(page.uncaught, []);
    await page.close();
  });
});
