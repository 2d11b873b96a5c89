// The browser against the native program, in one run: the site's ?timedemo
// page in headless Chromium and the native --timedemo on the same data, one
// after the other, then each stage's frames per second and the ratio of the
// browser's scene stage to the native one. Run by scripts/browser-timedemo.sh.
import { closeBrowser, defaultData, launchBrowser, nativeTimedemo, openPage, serveSite, waitFor } from './harness.mjs';

const served = await serveSite();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, `${served.url}index.html?timedemo`);
  const web = (await waitFor(page, (s) => s.done && s.timedemo, 'the timedemo lines')).timedemo;
  await page.close();
  const native = nativeTimedemo(defaultData);
  process.stdout.write(`browser (headless Chromium):\n${web.lines}native:\n${native.lines}`);
  process.stdout.write(`ratio browser / native, scene stage fps: ${(web.scene.fps / native.scene.fps).toFixed(3)}\n`);
} finally {
  await closeBrowser(browser);
  served.server.close();
}
