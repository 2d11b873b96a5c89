// The browser against the native program: RUNS rounds (default 5) of the
// site's ?timedemo page in headless Chromium (BROWSER=firefox: Firefox) with
// the SIMD program, the
// native --timedemo on the same data, and the page with the scalar program
// (?simd=0), in an order that turns each round so that none always runs
// first; each run's scene-stage frames per second with the load average
// when it ended, then the median of each and the ratios of the medians.
// Run by scripts/browser-timedemo.sh.
import os from 'node:os';
import {
  browserName, closeBrowser, defaultData, launchBrowser, nativeTimedemo, openPage, serveSite, waitFor,
} from './harness.mjs';

const runs = Number(process.env.RUNS || 5);
if (!(Number.isInteger(runs) && runs >= 1)) throw new Error(`RUNS must be a whole number, 1 or more: ${process.env.RUNS}`);

const served = await serveSite();
const browser = await launchBrowser();

async function pageTimedemo(query) {
  const page = await openPage(browser, `${served.url}index.html?timedemo${query}`);
  const s = await waitFor(page, (s) => s.done && s.timedemo, 'the timedemo lines');
  await page.close();
  if (s.simd !== (query === '')) throw new Error(`?timedemo${query} played the ${s.simd ? 'SIMD' : 'scalar'} program`);
  return s.timedemo;
}

const kinds = [
  { name: 'browser SIMD', run: () => pageTimedemo('') },
  { name: 'native', run: async () => nativeTimedemo(defaultData) },
  { name: 'browser scalar', run: () => pageTimedemo('&simd=0') },
];
const fps = Object.fromEntries(kinds.map((k) => [k.name, []]));
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const load = () => os.loadavg()[0].toFixed(2);

try {
  process.stdout.write(`scene stage, frames per second (headless ${browserName}; load average after each run)\n`);
  for (let round = 0; round < runs; ++round) {
    const cells = [];
    for (let i = 0; i < kinds.length; ++i) {
      const kind = kinds[(i + round) % kinds.length];
      const result = await kind.run();
      fps[kind.name].push(result.scene.fps);
      cells.push(`${kind.name} ${result.scene.fps.toFixed(1)} (load ${load()})`);
    }
    process.stdout.write(`run ${round + 1}: ${cells.join(', ')}\n`);
  }
  const m = Object.fromEntries(kinds.map((k) => [k.name, median(fps[k.name])]));
  process.stdout.write(`median of ${runs}: ${kinds.map((k) => `${k.name} ${m[k.name].toFixed(1)}`).join(', ')}\n`);
  process.stdout.write(`ratio browser / native, scene stage fps: ${(m['browser SIMD'] / m.native).toFixed(3)}\n`);
  process.stdout.write(`ratio browser scalar / native: ${(m['browser scalar'] / m.native).toFixed(3)}; ` +
    `SIMD / scalar: ${(m['browser SIMD'] / m['browser scalar']).toFixed(3)}\n`);
} finally {
  await closeBrowser(browser);
  served.server.close();
}
