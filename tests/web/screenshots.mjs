// Screenshots of the page as visitors see it, to look at by eye: desktop 1920 x 1080 and
// 1280 x 720, a phone (Pixel 5) upright and on its side, in Chromium and Firefox ESR; each
// with the poster (before the start) and a scene held with ?at=48.
// Usage: node tests/web/screenshots.mjs OUT_DIR [BUILD_WEB_DIR]   (default build-web)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer, { KnownDevices } from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const [outDir, buildWeb = path.join(repo, 'build-web')] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node tests/web/screenshots.mjs OUT_DIR [BUILD_WEB_DIR]');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const { startServer } = await import(path.join(repo, 'web', 'serve.mjs'));
const server = await startServer([path.join(path.resolve(buildWeb), 'site')], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const phone = KnownDevices['Pixel 5'].viewport;
const SCREENS = [
  { name: '1920x1080', viewport: { width: 1920, height: 1080 } },
  { name: '1280x720', viewport: { width: 1280, height: 720 } },
  { name: 'phone-portrait', viewport: phone },
  { name: 'phone-landscape', viewport: { ...phone, width: phone.height, height: phone.width, isLandscape: true } },
];
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'druml-shots-'));
const rootArgs = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const BROWSERS = {
  chromium: () => puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true, pipe: true, args: ['--headless', '--disable-gpu', '--mute-audio', ...rootArgs] }),
  firefox: () => puppeteer.launch({ browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true, protocol: 'webDriverBiDi', userDataDir: path.join(profile, 'firefox') }),
};
try {
  for (const [which, launch] of Object.entries(BROWSERS)) {
    const browser = await launch();
    try {
      for (const screen of SCREENS) {
        for (const [label, query] of [['poster', ''], ['scene', '?at=48']]) {
          const page = await browser.newPage();
          await page.setViewport(screen.viewport);
          await page.goto(`${base}/${query}`);
          await page.waitForFunction(() => window.druml && ['waiting', 'held', 'error'].includes(window.druml.state),
                                     { timeout: 60000 });
          const file = path.join(outDir, `${which}-${screen.name}-${label}.png`);
          await page.screenshot({ path: file });
          console.log(file);
          await page.close();
        }
      }
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
