// A/B of two sites' ?timedemo in the same browser, alternating.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { closeBrowser, launchBrowser, openPage, waitFor } from './harness.mjs';
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
async function serve(dir) {
  const server = http.createServer((q, r) => {
    const name = new URL(q.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
    const f = path.join(dir, name);
    if (!fs.existsSync(f)) { r.writeHead(404).end(); return; }
    r.writeHead(200, { 'Content-Type': types[path.extname(f)] || 'application/octet-stream' });
    fs.createReadStream(f).pipe(r);
  });
  await new Promise((res) => server.listen(0, '127.0.0.1', res));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}
const sites = process.argv.slice(2, 4);
const rounds = Number(process.argv[4] || 3);
const served = await Promise.all(sites.map(serve));
const browser = await launchBrowser();
const res = sites.map(() => []);
for (let r = 0; r < rounds; ++r) for (let i = 0; i < sites.length; ++i) {
  const page = await openPage(browser, `${served[i].url}index.html?timedemo`);
  const s = await waitFor(page, (s) => s.done && s.timedemo, 'td');
  await page.close();
  res[i].push(s.timedemo.scene.fps);
  console.log(sites[i], s.timedemo.scene.fps, 'load', os.loadavg()[0].toFixed(2));
}
const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
sites.forEach((s, i) => console.log('median', s, med(res[i])));
await closeBrowser(browser); served.forEach((s) => s.server.close());
