import puppeteer from 'puppeteer-core';
import path from 'node:path';
const { startServer } = await import('/work/wt-page/web/serve.mjs');
const server = await startServer(['/work/wt-page/build-web/site', '/work/wt-page/build-web'], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, pipe: true,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required', '--mute-audio', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])] });
const page = await browser.newPage();
page.on('pageerror', (e) => console.log('pageerror', e.message));
page.on('console', (m) => console.log('console', m.text()));
await page.setViewport({ width: 1280, height: 720 });
await page.goto(base + '/' + (process.argv[2] || ''));
await page.waitForFunction(() => window.druml && ['waiting', 'error', 'held'].includes(window.druml.state), { timeout: 30000 });
console.log(await page.evaluate(() => JSON.stringify({ s: druml.state, p: druml.progress, seen: druml.progressSeen.length, card: document.getElementById('card-text').textContent })));
await page.screenshot({ path: '/tmp/page-shots/smoke-wait.png' });
if (await page.evaluate(() => druml.state) === 'waiting') {
  await page.click('#card');
  await new Promise((r) => setTimeout(r, 6000));
  console.log(await page.evaluate(() => JSON.stringify({ s: druml.state, f: druml.frames, a: druml.audioFrames, lat: druml.outputLatency, t: druml.time, w: document.getElementById('screen').style.width })));
  await page.screenshot({ path: '/tmp/page-shots/smoke-play.png' });
}
await browser.close(); server.close();
