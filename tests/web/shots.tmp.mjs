import puppeteer, { KnownDevices } from 'puppeteer-core';
import fs from 'node:fs';
const { startServer } = await import('/work/wt-page/web/serve.mjs');
const server = await startServer(['/work/wt-page/build-web/site'], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const configs = [
  { name: '1920x1080', vp: { width: 1920, height: 1080 } },
  { name: '1280x720', vp: { width: 1280, height: 720 } },
  { name: 'phone-portrait', dev: KnownDevices['Pixel 5'], vp: { width: 393, height: 851, deviceScaleFactor: 2.75, isMobile: true, hasTouch: true } },
  { name: 'phone-landscape', dev: KnownDevices['Pixel 5 landscape'], vp: { width: 851, height: 393, deviceScaleFactor: 2.75, isMobile: true, hasTouch: true } },
];
for (const which of (process.argv[2] || 'chromium,firefox').split(',')) {
  const browser = which === 'chromium'
    ? await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, pipe: true, args: ['--headless', '--disable-gpu', '--mute-audio', '--autoplay-policy=no-user-gesture-required', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])] })
    : await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, protocol: 'webDriverBiDi', userDataDir: fs.mkdtempSync('/tmp/ffprof-') });
  for (const c of configs) {
    for (const [label, q] of [['poster', ''], ['scene', '?at=48']]) {
      const page = await browser.newPage();
      if (which === 'chromium' && c.dev) await page.emulate(c.dev); else await page.setViewport(c.vp);
      await page.goto(base + '/' + q);
      await page.waitForFunction(() => window.druml && ['waiting', 'held', 'error'].includes(window.druml.state), { timeout: 60000 });
      await new Promise((r) => setTimeout(r, 300));
      await page.screenshot({ path: `/tmp/page-shots/${which}-${c.name}-${label}.png` });
      await page.close();
    }
  }
  await browser.close();
}
server.close();
