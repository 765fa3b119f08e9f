// The browser build in Debian's chromium, driven through puppeteer-core, against a server on
// 127.0.0.1 that this test starts and stops:
//  - the frame held for ?at=S is, pixel for pixel, frame round(S x 70) of a native capture of
//    the same pack (a picture, each scene, the moments just after two cuts);
//  - a real-time run reaches "playing", draws changing frames with a running AudioContext,
//    and an Escape pressed during a picture ends that picture early (seen in the trace);
//  - a pack without one of the scenes ends in the demo's own "Druml Error : Cant open ...".
// Usage: node tests/web/browser_test.mjs [BUILD_WEB_DIR]   (default build-web; built by
// scripts/web.sh, whose native/ folder holds the native druml and the pack)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const { startServer } = await import(path.join(repo, 'web', 'serve.mjs'));
const { writePack } = await import(path.join(repo, 'web', 'pack.mjs'));

const site = path.resolve(process.argv[2] || path.join(repo, 'build-web'));
const nativeDruml = path.join(site, 'native', 'druml');
const pack = path.join(site, 'native', 'pack');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const FPS = 70;
// A picture, each of the five scenes, and the first frames after two cuts (scene to scene,
// scene to picture). Seconds on the capture's clock; DRUML_WEB_MOMENTS="S,S,..." checks
// other moments instead.
const DEFAULT_MOMENTS = [
  { at: 3, what: 'picture textures\\log.gif' },
  { at: 20.5, what: 'scene cred' },
  { at: 34.05, what: 'just after the cut from cred to bah' },
  { at: 48, what: 'scene bah' },
  { at: 62.03, what: 'just after the cut from bah to a picture' },
  { at: 85, what: 'scene bah2' },
  { at: 110, what: 'scene dog' },
  { at: 116.5, what: 'scene bird' },
];
const MOMENTS = process.env.DRUML_WEB_MOMENTS
  ? process.env.DRUML_WEB_MOMENTS.split(',').map((t) => ({ at: Number(t), what: 'given' }))
  : DEFAULT_MOMENTS;

let failures = 0;
function check(ok, message) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${message}`);
  if (!ok) failures++;
}

// --- native capture --------------------------------------------------------------------------
// 8-bit indexed PNG as the capture writes it -> RGB.
function decodeIndexedPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3) throw new Error(`${file}: not 8-bit indexed`);
    } else if (type === 'PLTE') palette = data;
    else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgb = Buffer.alloc(width * height * 3);
  const prev = Buffer.alloc(width), row = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; x++) {
      const a = x > 0 ? row[x - 1] : 0, b = prev[x], c = x > 0 ? prev[x - 1] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = v & 0xFF;
    }
    for (let x = 0; x < width; x++) {
      const i = row[x] * 3;
      rgb[(y * width + x) * 3] = palette[i];
      rgb[(y * width + x) * 3 + 1] = palette[i + 1];
      rgb[(y * width + x) * 3 + 2] = palette[i + 2];
    }
    row.copy(prev);
  }
  return rgb;
}

function frameFile(dir, index) {
  return path.join(dir, `${String(index).padStart(6, '0')}.png`);
}

// Records the show natively until frame `last` is complete, then stops the recording (Ctrl+C
// ends it at the next yield with its files whole).
function captureUntil(dir, last) {
  return new Promise((resolve, reject) => {
    const child = spawn(nativeDruml, ['--data', pack, '--record', dir],
                        { stdio: ['ignore', 'ignore', 'inherit'] });
    let stopping = false;
    const timer = setInterval(() => {
      if (!stopping && fs.existsSync(frameFile(dir, last + 1))) {
        stopping = true;
        child.kill('SIGINT');
      }
    }, 200);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearInterval(timer);
      if (fs.existsSync(frameFile(dir, last))) resolve();
      else reject(new Error(`the native capture ended (${code ?? signal}) before frame ${last}`));
    });
  });
}

// --- the browser -----------------------------------------------------------------------------
async function launch(userDataDir) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`, '--autoplay-policy=no-user-gesture-required',
    '--mute-audio'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args, pipe: true });
}

async function openPage(browser, base, query) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
  await page.goto(`${base}/${query}`);
  return page;
}

function waitForState(page, states, timeout) {
  return page.waitForFunction((wanted) => window.druml && wanted.includes(window.druml.state),
                              { timeout, polling: 50 }, states);
}

async function canvasRgb(page) {
  const rgba = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
  }
  return n;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'druml-web-test-'));
const captureDir = path.join(work, 'capture');
const extraSite = path.join(work, 'site');
fs.mkdirSync(extraSite);
writePack(pack, path.join(extraSite, 'missing-scene.pack'), ['scenes/bird.3ds']);

const server = await startServer([site, extraSite], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await launch(path.join(work, 'profile'));
const lastFrame = Math.max(...MOMENTS.map((m) => Math.round(m.at * FPS)));
const capture = captureUntil(captureDir, lastFrame);
capture.catch(() => { });

try {
  // Frames of moments, taken while the native capture runs.
  const held = [];
  for (const moment of MOMENTS) {
    const page = await openPage(browser, base, `?at=${moment.at}`);
    await waitForState(page, ['held', 'ended', 'error'], 180000);
    const state = await page.evaluate(() => window.druml.state);
    held.push({ moment, state, rgb: state === 'held' ? await canvasRgb(page) : null });
    await page.close();
  }

  // Real time, with sound and keys.
  {
    const page = await openPage(browser, base, '?trace=1');
    await waitForState(page, ['waiting', 'error'], 60000);
    check(await page.evaluate(() => document.getElementById('card-text').textContent) ===
          'click or press a key to start', 'the page waits for a gesture');
    await page.click('#card');
    await waitForState(page, ['playing', 'error'], 30000);
    check(await page.evaluate(() => window.druml.state) === 'playing', 'a click starts the show');
    // The first held picture after the music starts: Escape cuts it short.
    await page.waitForFunction(() => window.druml.trace.some((e) => e.event === 'picture' &&
                                                                   e.file === 'textures\\log.gif'),
                               { timeout: 30000, polling: 50 });
    const audio = await page.evaluate(() => window.druml.audio && window.druml.audio.state);
    check(audio === 'running', `the AudioContext runs (${audio})`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.druml.trace.some((e) => e.event === 'wait-end'),
                               { timeout: 15000, polling: 50 }).catch(() => { });
    let trace = await page.evaluate(() => window.druml.trace);
    const key = trace.find((e) => e.event === 'key' && e.scancode === 1 && e.down === true);
    const end = trace.find((e) => e.event === 'wait-end');
    check(!!key, 'the Escape key reaches the keyboard controller as scan code 1');
    // Held 700 ticks unless cut short; the trace's tick is the music's ticks at the end.
    check(end && end.tick < 700, `Escape ends the picture early (at tick ${end && end.tick} of 700)`);
    // The next picture too, and the first scene plays.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.druml.trace.some((e) => e.event === 'scene-start'),
                               { timeout: 15000, polling: 50 }).catch(() => { });
    const framesBefore = await page.evaluate(() => window.druml.frames);
    const seen = new Set();
    for (let i = 0; i < 10; i++) {
      seen.add((await canvasRgb(page)).toString('base64'));
      await new Promise((r) => setTimeout(r, 150));
    }
    const drawn = (await page.evaluate(() => window.druml.frames)) - framesBefore;
    check(seen.size >= 5 && drawn >= 30,
          `a scene draws changing frames (${drawn} drawn in 1.5 s, ${seen.size} of 10 samples differ)`);
    // The module fades in over its first seconds; by now it is well under way.
    const sound = await page.evaluate(() => ({ frames: window.druml.audioFrames,
                                               peak: window.druml.audioPeak }));
    check(sound.frames > 44100 && sound.peak > 500,
          `the music goes to it (${sound.frames} sample frames queued, peak ${sound.peak})`);
    trace = await page.evaluate(() => window.druml.trace);
    check(trace.some((e) => e.event === 'scene-start' && e.file === 'scenes\\cred.3ds'),
          'the first scene started');
    // Keypad plus and minus move the music's volume; an arrow key passes through as the PC's.
    await page.keyboard.press('NumpadAdd');
    await page.keyboard.press('NumpadAdd');
    await page.keyboard.press('NumpadSubtract');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => window.druml.trace.filter((e) => e.event === 'volume').length >= 4 &&
                                     window.druml.trace.some((e) => e.event === 'key' && e.scancode === 0x48),
                               { timeout: 10000, polling: 50 }).catch(() => { });
    trace = await page.evaluate(() => window.druml.trace);
    const volumes = trace.filter((e) => e.event === 'volume').map((e) => e.value);
    check(volumes.join(' ') === '32 33 34 33', `keypad + + - sets the volume 32 33 34 33 (${volumes.join(' ')})`);
    check(trace.some((e) => e.event === 'key' && e.scancode === 0x48 && e.down === true) &&
          trace.some((e) => e.event === 'key' && e.scancode === 0x48 && e.down === false),
          'an arrow key reaches the controller (0x48 down and up)');
    await page.close();
  }

  // A pack without one of the scenes.
  {
    const page = await openPage(browser, base, '?pack=missing-scene.pack');
    await waitForState(page, ['waiting', 'error'], 60000);
    if (await page.evaluate(() => window.druml.state) === 'waiting') await page.click('#card');
    await waitForState(page, ['error', 'ended'], 60000).catch(() => { });
    const state = await page.evaluate(() => window.druml.state);
    const text = await page.evaluate(() => document.body.innerText);
    check(state === 'error', `a missing scene ends in state "error" (${state})`);
    check(/Druml Error : Cant open scenes\\bird\.3ds/.test(text),
          'the page shows "Druml Error : Cant open scenes\\bird.3ds !"');
    await page.close();
  }

  await capture;
  for (const { moment, state, rgb } of held) {
    const index = Math.round(moment.at * FPS);
    if (!rgb) {
      check(false, `?at=${moment.at} (${moment.what}) holds a frame (state ${state})`);
      continue;
    }
    const diff = differingPixels(rgb, decodeIndexedPng(frameFile(captureDir, index)));
    check(diff === 0, `?at=${moment.at} (${moment.what}) equals native frame ${index}` +
                      (diff ? ` (${diff} pixels differ)` : ''));
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all browser checks passed');
process.exit(failures ? 1 : 0);
