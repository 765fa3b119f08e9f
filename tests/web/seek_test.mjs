// Reaching a moment in the browser build, in Debian's chromium through puppeteer-core:
//  - ?at=S for moments inside pictures and scenes, at cuts and at the last frame holds, pixel
//    for pixel, frame round(S x 70) of a native capture of the same pack; the part before S is
//    stepped, not drawn, so the time from main to the held frame is printed for each;
//  - the C++ side the page builds on: WebChaptersJson holds the running order's parts with
//    their starts, WebShowSeconds and WebChapterIndex say where a held frame is.
// Usage: node tests/web/seek_test.mjs [BUILD_WEB_DIR]   (default build-web; built by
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

const buildWeb = path.resolve(process.argv[2] || path.join(repo, 'build-web'));
const site = path.join(buildWeb, 'site');
const nativeDruml = path.join(buildWeb, 'native', 'druml');
const pack = path.join(buildWeb, 'native', 'pack');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const FPS = 70;
// Inside the title, the credits, the garden, an interlude, the tunnel, the meadow, the sea and
// the ending; the cuts into the garden and into the tunnel; and the show's last frame, the
// worst moment to reach (everything before it stepped).
const MOMENTS = [3.5, 20.5, 34, 47.3, 66, 69, 84, 110.2, 118, 124, 136.98];
// Sought in a running show, paused: forwards, back into the title, at a cut, back again.
const SEEKS = [100, 5, 62, 20.5, 130, 34];
const sought = [];
// The parts of the running order as driver/running_order.h has them.
const table = fs.readFileSync(path.join(repo, 'src', 'driver', 'running_order.h'), 'utf8');
const rows = [...table.matchAll(/\{\d+, ORDER_\w+, "[^"]*", (\d+), \w+, \w+, \w+, (nullptr|"([^"]*)")\}/g)];
const PARTS = [];
{
  let seconds = 0;
  for (const row of rows) {
    if (row[3] !== undefined) PARTS.push({ name: row[3], start: seconds });
    seconds += Number(row[1]);
  }
}

let failures = 0;
function check(ok, message) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${message}`);
  if (!ok) failures++;
}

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
      rgb.set(palette.subarray(i, i + 3), (y * width + x) * 3);
    }
    row.copy(prev);
  }
  return rgb;
}

const frameFile = (dir, index) => path.join(dir, `${String(index).padStart(6, '0')}.png`);

function capture(dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(nativeDruml, ['--data', pack, '--record', dir],
                        { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`capture: ${code}`))));
  });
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

// The module's instance as window.showModule (the page keeps its own private), and when main
// is called, for the time from there to the first (held) frame.
function noteMainCall() {
  let factory;
  Object.defineProperty(window, 'createDruml', {
    configurable: true,
    get() { return factory; },
    set(create) {
      factory = (options) => create(options).then((instance) => {
        const callMain = instance.callMain;
        instance.callMain = (args) => {
          window.mainCalledMs = performance.now();
          return callMain.call(instance, args);
        };
        window.showModule = instance;
        return instance;
      });
    },
  });
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'druml-seek-test-'));
const captureDir = path.join(work, 'capture');
const server = await startServer([site], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const args = ['--headless', '--disable-gpu', '--no-first-run', '--mute-audio',
  `--user-data-dir=${path.join(work, 'profile')}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, pipe: true });
const native = capture(captureDir);

try {
  const held = [];
  for (const at of MOMENTS) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
    await page.evaluateOnNewDocument(noteMainCall);
    await page.goto(`${base}/?at=${at}`);
    await page.waitForFunction(() => window.druml && ['held', 'ended', 'error'].includes(window.druml.state),
                               { timeout: 120000, polling: 20 });
    const seen = await page.evaluate(() => ({
      state: window.druml.state,
      ms: window.druml.firstFrameMs - window.mainCalledMs,
      seconds: window.showModule._WebShowSeconds(),
      part: window.showModule._WebChapterIndex(),
      chapters: window.showModule.UTF8ToString(window.showModule._WebChaptersJson()),
    }));
    held.push({ at, seen, rgb: seen.state === 'held' ? await canvasRgb(page) : null });
    await page.close();
  }

  {
    // ?t=40 (main's --start 40): the garden, its music running, the show clock from there.
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(noteMainCall);
    await page.goto(`${base}/?t=40&trace=1`);
    await page.waitForFunction(() => window.druml && window.druml.state === 'waiting',
                               { timeout: 60000, polling: 50 });
    await page.click('#card');
    await page.waitForFunction(() => window.druml.state === 'playing' && window.druml.frames > 0,
                               { timeout: 30000, polling: 20 });
    await new Promise((r) => setTimeout(r, 1500));
    const seen = await page.evaluate(() => ({
      seconds: window.showModule._WebShowSeconds(),
      part: window.showModule._WebChapterIndex(),
      audio: window.druml.audio && window.druml.audio.state,
      peak: window.druml.audioPeak,
      scenes: window.druml.trace.filter((e) => e.event === 'scene-start').map((e) => e.file),
    }));
    const garden = PARTS.findIndex((p) => p.name === 'Garden');
    check(seen.seconds >= 40 && seen.seconds < 44 && seen.part === garden,
          `--start 40 plays the garden from 40 s (at ${seen.seconds.toFixed(2)} s, part ${seen.part})`);
    check(seen.audio === 'running' && seen.peak > 500, `with its music (peak ${seen.peak})`);
    check(seen.scenes.join(' ') === 'scenes\\cred.3ds scenes\\bah.3ds',
          `the running order before it ran unseen (${seen.scenes.join(' ')})`);

    // Paused, then sought to moments back and forth: each frame held is the capture's.
    await page.evaluate(() => window.showModule._WebSetPaused(1));
    for (const at of SEEKS) {
      const asked = performance.now();
      await page.evaluate((s) => window.showModule._WebSeek(s), at);
      const index = Math.ceil(at * FPS - 1e-6);
      await page.waitForFunction((i, fps) => Math.abs(window.showModule._WebShowSeconds() - i / fps) < 0.5 / fps &&
                                             window.druml.trace.filter((e) => e.event === 'pause').length > 0,
                                 { timeout: 10000, polling: 10 }, index, FPS).catch(() => { });
      // The frame stays while paused: let the page draw it, then read it.
      await new Promise((r) => setTimeout(r, 100));
      sought.push({ at, index, rgb: await canvasRgb(page), ms: performance.now() - asked - 100,
                    seconds: await page.evaluate(() => window.showModule._WebShowSeconds()) });
    }
    const trace = await page.evaluate(() => window.druml.trace);
    check(trace.filter((e) => e.event === 'seek').length === SEEKS.length,
          `each WebSeek is a seek in the trace (${trace.filter((e) => e.event === 'seek').length})`);
    await page.close();
  }

  const chapters = JSON.parse(held[0].seen.chapters);
  check(JSON.stringify(chapters) === JSON.stringify(PARTS),
        `WebChaptersJson holds the running order's ${PARTS.length} parts with their starts`);
  await native;
  let worst = 0;
  for (const { at, seen, rgb } of held) {
    const index = Math.round(at * FPS);
    if (!rgb) {
      check(false, `?at=${at} holds a frame (state ${seen.state})`);
      continue;
    }
    const want = decodeIndexedPng(frameFile(captureDir, index));
    check(rgb.equals(want), `?at=${at} equals native frame ${index}`);
    let part = -1;
    PARTS.forEach((p, i) => { if (p.start * FPS <= index) part = i; });
    check(Math.abs(seen.seconds - index / FPS) < 1e-3 && seen.part === part,
          `?at=${at}: WebShowSeconds ${seen.seconds.toFixed(3)}, part ${seen.part} (${PARTS[part]?.name})`);
    console.log(`     ${seen.ms.toFixed(1)} ms from main to the held frame`);
    worst = Math.max(worst, seen.ms);
  }
  console.log(`     worst: ${worst.toFixed(1)} ms`);
  for (const { at, index, rgb, ms, seconds } of sought) {
    const want = decodeIndexedPng(frameFile(captureDir, index));
    check(rgb.equals(want), `WebSeek(${at}) holds native frame ${index} (at ${seconds.toFixed(3)} s, ` +
                            `seen after at most ${ms.toFixed(0)} ms)`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all seek checks passed');
process.exit(failures ? 1 : 0);
