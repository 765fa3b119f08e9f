import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
const { startServer } = await import('/work/wt-page/web/serve.mjs');
const server = await startServer(['/work/wt-page/build-web/site'], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const profile = fs.mkdtempSync('/tmp/ffprof-');
const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
  protocol: 'webDriverBiDi', userDataDir: profile, extraPrefsFirefox: { 'media.autoplay.default': 0 } });
const page = await browser.newPage();
page.on('pageerror', (e) => console.log('pageerror', e.message));
await page.setViewport({ width: 1280, height: 720 });
await page.goto(base + '/');
await page.waitForFunction(() => window.druml && ['waiting', 'error'].includes(window.druml.state), { timeout: 30000 });
console.log(await page.evaluate(() => JSON.stringify({ s: druml.state, p: druml.progress, card: document.getElementById('card-text').textContent })));
await page.click('#card');
await new Promise((r) => setTimeout(r, 4000));
console.log(await page.evaluate(() => JSON.stringify({ s: druml.state, f: druml.frames, a: druml.audioFrames, as: druml.audio && druml.audio.state, lat: druml.outputLatency, t: druml.time })));
await page.screenshot({ path: '/tmp/page-shots/ff.png' });
await browser.close(); server.close();
