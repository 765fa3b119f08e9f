// The browser build in Debian's chromium, driven through puppeteer-core, against a server on
// 127.0.0.1 that this test starts and stops:
//  - the frame held for ?at=S is, pixel for pixel, frame round(S x 70) of a native capture of
//    the same pack (a picture, each scene, the moments just after two cuts);
//  - a real-time run reaches "playing", draws changing frames with a running AudioContext,
//    and an Escape pressed during a picture ends that picture early (seen in the trace);
//  - a pack without one of the scenes ends in the demo's own "Druml Error : Cant open ...";
//  - the visitor's page: what site/ holds and the page loads, the progress, a throttled load,
//    a phone, sharp pixels read back from a screenshot, the filled page, failures a visitor
//    can read, pause and a hidden tab, the transport, an embedding page, the end and Replay,
//    druml.html from disk; then Firefox ESR through WebDriver BiDi.
// Usage: node tests/web/browser_test.mjs [BUILD_WEB_DIR]   (default build-web; built by
// scripts/web.sh: site/ is served, native/ holds the native druml and the pack)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer, { KnownDevices } from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const { startServer } = await import(path.join(repo, 'web', 'serve.mjs'));
const { writePack } = await import(path.join(repo, 'web', 'pack.mjs'));

const { PAGE_FILES, PACKED_FILES } = await import(path.join(repo, 'web', 'site.mjs'));

const buildWeb = path.resolve(process.argv[2] || path.join(repo, 'build-web'));
const site = path.join(buildWeb, 'site');
const oneFile = path.join(buildWeb, 'druml.html');
const nativeDruml = path.join(buildWeb, 'native', 'druml');
const pack = path.join(buildWeb, 'native', 'pack');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const firefox = process.env.FIREFOX || '/usr/bin/firefox-esr';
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
// An 8-bit PNG -> RGB: indexed as the capture writes it, RGB or RGBA as a screenshot is.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const chunk = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (chunk === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      type = data[9];
      if (data[8] !== 8 || ![2, 3, 6].includes(type) || data[12] !== 0) {
        throw new Error('not an 8-bit indexed, RGB or RGBA PNG');
      }
    } else if (chunk === 'PLTE') palette = data;
    else if (chunk === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const bpp = { 2: 3, 3: 1, 6: 4 }[type];
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgb = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? row[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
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
      const from = type === 3 ? row[x] * 3 : x * bpp;
      const source = type === 3 ? palette : row;
      rgb[(y * width + x) * 3] = source[from];
      rgb[(y * width + x) * 3 + 1] = source[from + 1];
      rgb[(y * width + x) * 3 + 2] = source[from + 2];
    }
    [prev, row] = [row, prev];
  }
  return { width, height, rgb };
}
function decodeIndexedPng(file) {
  return decodePng(fs.readFileSync(file)).rgb;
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

// Debian's Firefox ESR, through WebDriver BiDi.
async function launchFirefox(userDataDir) {
  fs.mkdirSync(userDataDir, { recursive: true });
  return puppeteer.launch({ browser: 'firefox', executablePath: firefox, headless: true,
                            protocol: 'webDriverBiDi', userDataDir,
                            extraPrefsFirefox: { 'media.autoplay.default': 0 } });
}

async function openPage(browser, base, query, device) {
  const page = await browser.newPage();
  if (device) await page.emulate(device);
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
// Hostile packs: one entry whose name is 2,500 folders deep (5,005 bytes), one 100 deep in
// 205 bytes, and 4,097 small files.
const HOSTILE_PACKS = [
  { file: 'deep.pack', what: 'an entry 2,500 folders deep', names: [`${'a/'.repeat(2500)}a.gif`],
    reason: /a name of 5005 bytes \(at most 255\)/ },
  { file: 'deeper.pack', what: 'an entry 100 folders deep', names: [`${'a/'.repeat(100)}a.gif`],
    reason: /a name 101 deep \(at most 8\)/ },
  { file: 'many.pack', what: '4,097 files', names: Array.from({ length: 4097 }, (_, i) => `t/${i}.gif`),
    reason: /more than 4096 files/ },
];
for (const { file, names } of HOSTILE_PACKS) {
  const chunks = [Buffer.from('DRUMLPK1')];
  for (const text of names) {
    const name = Buffer.from(text);
    const length = Buffer.alloc(2);
    length.writeUInt16LE(name.length, 0);
    chunks.push(length, name, Buffer.from([1, 0, 0, 0, 0x47]));
  }
  fs.writeFileSync(path.join(extraSite, file), Buffer.concat(chunks));
}
// An embedding page: the show in an iframe, its messages kept.
fs.writeFileSync(path.join(extraSite, 'embedding.html'),
  '<!doctype html><title>host</title><script>window.got = [];' +
  'addEventListener("message", (e) => window.got.push(e.data));</script>' +
  '<iframe id="show" src="/?embed=1&trace=1" width="640" height="480" allow="fullscreen"></iframe>');
// The site without its wasm: a failed fetch must name the file and the status.
const brokenSite = path.join(work, 'broken');
fs.mkdirSync(brokenSite);
for (const name of fs.readdirSync(site)) {
  if (name !== 'druml.wasm.gz') fs.copyFileSync(path.join(site, name), path.join(brokenSite, name));
}

const server = await startServer([site, extraSite], 0);
const base = `http://127.0.0.1:${server.address().port}`;
const brokenServer = await startServer([brokenSite], 0);
const brokenBase = `http://127.0.0.1:${brokenServer.address().port}`;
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
    const latency = await page.evaluate(() => window.druml.outputLatency);
    check(typeof latency === 'number' && latency >= 0 && latency < 1,
          `the output latency is measured and taken off the clock (${latency} s)`);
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
    await page.keyboard.press('Equal');
    await page.keyboard.press('Minus');
    await page.keyboard.press('Minus');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => window.druml.trace.filter((e) => e.event === 'volume').length >= 7 &&
                                     window.druml.trace.some((e) => e.event === 'key' && e.scancode === 0x48),
                               { timeout: 10000, polling: 50 }).catch(() => { });
    trace = await page.evaluate(() => window.druml.trace);
    const volumes = trace.filter((e) => e.event === 'volume').map((e) => e.value);
    check(volumes.join(' ') === '32 33 34 33 34 33 32',
          `keypad + + -, main row = - - set the volume 32 33 34 33 34 33 32 (${volumes.join(' ')})`);
    // A focused button takes Enter itself: the volume moves, no Enter reaches the PC.
    await page.focus('#volume-up');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.druml.trace.filter((e) => e.event === 'volume').length >= 8,
                               { timeout: 5000, polling: 50 }).catch(() => { });
    const after = await page.evaluate(() => window.druml.trace);
    check(after.filter((e) => e.event === 'volume').length === 8 && !after.some((e) => e.event === 'key' && e.scancode === 0x1C),
          'Enter on the focused volume button sets the volume, and is not passed on as a key');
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


  // What is uploaded, and what the page loads: the same files, at most 1.0 MB in all.
  {
    const files = fs.readdirSync(site).sort();
    const expected = [...PAGE_FILES, ...PACKED_FILES].sort();
    check(files.join(' ') === expected.join(' '), `site/ holds ${expected.join(' ')} (${files.join(' ')})`);
    const page = await browser.newPage();
    const fetched = new Set();
    page.on('request', (r) => { const u = new URL(r.url()); if (u.protocol === 'http:') fetched.add(u.pathname.slice(1) || 'index.html'); });
    await page.goto(`${base}/`);
    await waitForState(page, ['waiting', 'error'], 60000);
    const loaded = [...fetched].sort();
    check(loaded.join(' ') === expected.join(' '), `the page loads exactly site/'s files (${loaded.join(' ')})`);
    const bytes = files.reduce((n, f) => n + fs.statSync(path.join(site, f)).size, 0);
    check(bytes <= 1.0e6, `site/ is at most 1.0 MB (${bytes} bytes)`);
    const progress = await page.evaluate(() => ({ seen: window.druml.progressSeen, p: window.druml.progress,
                                                  text: document.getElementById('progress-text').textContent }));
    check(progress.seen[progress.seen.length - 1] === 100 && progress.seen.length >= 3 &&
          progress.p.loaded === progress.p.total && /MB, 100 %$/.test(progress.text),
          `progress goes to 100 % (${progress.seen.join(' ')}; "${progress.text}")`);
    await page.close();
  }

  // At 1.5 Mbit/s with 40 ms of latency, the page is ready for the gesture within 6 s.
  {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
      downloadThroughput: 1.5e6 / 8, uploadThroughput: 1.5e6 / 8 });
    const begin = Date.now();
    await page.goto(`${base}/`);
    await waitForState(page, ['waiting', 'error'], 60000);
    const ms = Date.now() - begin;
    check(await page.evaluate(() => window.druml.state) === 'waiting' && ms <= 6000,
          `a load at 1.5 Mbit/s and 40 ms is ready within 6 s (${ms} ms)`);
    await page.close();
  }

  // A phone: tap to start, its volume and skip buttons work; on its side the canvas fills it.
  {
    const page = await openPage(browser, base, '?trace=1', KnownDevices['Pixel 5']);
    await waitForState(page, ['waiting', 'error'], 60000);
    check(await page.evaluate(() => document.getElementById('card-text').textContent) === 'tap to start',
          'a touch screen says "tap to start"');
    await page.tap('#card');
    await waitForState(page, ['playing', 'error'], 30000);
    check(await page.evaluate(() => window.druml.state) === 'playing', 'a tap starts the show');
    await page.waitForFunction(() => window.druml.trace.some((e) => e.event === 'picture' && e.file === 'textures\\log.gif'),
                               { timeout: 30000, polling: 50 });
    await page.tap('#volume-up');
    await page.tap('#volume-up');
    await page.tap('#volume-down');
    await page.tap('#skip');
    await page.waitForFunction(() => window.druml.trace.some((e) => e.event === 'wait-end') &&
                                     window.druml.trace.filter((e) => e.event === 'volume').length >= 4,
                               { timeout: 15000, polling: 50 }).catch(() => { });
    const trace = await page.evaluate(() => window.druml.trace);
    const volumes = trace.filter((e) => e.event === 'volume').map((e) => e.value).join(' ');
    const end = trace.find((e) => e.event === 'wait-end');
    check(volumes === '32 33 34 33', `the volume buttons set 32 33 34 33 (${volumes})`);
    check(end && end.tick < 700, `the skip button ends the picture early (at tick ${end && end.tick} of 700)`);
    await page.emulate(KnownDevices['Pixel 5 landscape']);
    await new Promise((r) => setTimeout(r, 300));
    const fit = await page.evaluate(() => ({ h: document.getElementById('screen').getBoundingClientRect().height,
                                             screen: window.innerHeight, dpr: devicePixelRatio }));
    check(fit.h >= 0.9 * fit.screen, `in landscape the canvas is ${fit.h.toFixed(0)} of ${fit.screen} px high (at least 90 %)`);
    await page.close();
  }

  // Sharp pixels: every screen pixel is the frame's pixel (x / kx, y / ky); fill is not.
  for (const mode of ['sharp', 'fill']) {
    const page = await openPage(browser, base, '?at=3');
    await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
    await waitForState(page, ['held', 'error'], 60000);
    if (mode === 'fill') await page.click('#scale');
    await new Promise((r) => setTimeout(r, 200));
    const box = await page.evaluate(() => { const r = document.getElementById('screen').getBoundingClientRect();
                                            return { x: r.left, y: r.top, width: r.width, height: r.height }; });
    const shot = decodePng(Buffer.from(await page.screenshot({ clip: box, type: 'png' })));
    const frame = await canvasRgb(page);
    const kx = shot.width / 320, ky = shot.height / 200;
    let off = 0;
    for (let y = 0; y < shot.height; y++) {
      for (let x = 0; x < shot.width; x++) {
        const i = (y * shot.width + x) * 3, j = (Math.floor(y / ky) * 320 + Math.floor(x / kx)) * 3;
        if (shot.rgb[i] !== frame[j] || shot.rgb[i + 1] !== frame[j + 1] || shot.rgb[i + 2] !== frame[j + 2]) off++;
      }
    }
    if (mode === 'sharp') {
      check(Number.isInteger(kx) && Number.isInteger(ky) && off === 0,
            `sharp: ${shot.width} x ${shot.height} on screen, ${kx} x ${ky} a pixel, ${off} pixels off`);
    } else {
      check(off > 0, `fill is smoothly scaled, not whole pixels (${shot.width} x ${shot.height}, ${off} pixels between)`);
    }
    await page.close();
  }

  // Without the Fullscreen API the full-screen button fills the page instead.
  {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => { delete Element.prototype.requestFullscreen; });
    await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
    await page.goto(`${base}/?at=3`);
    await waitForState(page, ['held', 'error'], 60000);
    await page.click('#fullscreen');
    await new Promise((r) => setTimeout(r, 200));
    const r = await page.evaluate(() => ({ filled: document.body.classList.contains('filled'),
      h: document.getElementById('screen').getBoundingClientRect().height,
      stage: document.getElementById('player').getBoundingClientRect().height }));
    check(r.filled && r.stage === 720 && r.h >= 400,  // 2 x 2 a pixel is the largest whole scale in 720
          `without the Fullscreen API the page is filled (${r.stage} px high, the canvas ${r.h} px)`);
    await page.close();
  }

  // Failures: from disk, a missing wasm, a hostile pack, an unhandled rejection.
  {
    let page = await browser.newPage();
    await page.goto(`file://${site}/index.html`);
    await waitForState(page, ['error', 'waiting'], 30000).catch(() => { });
    let text = await page.evaluate(() => document.getElementById('card-text').textContent);
    check(/through a web server/.test(text) && /scripts\/web\.sh/.test(text) && /python3 -m http\.server/.test(text),
          'file:// says to open the page through a web server, and how');
    await page.close();

    page = await openPage(browser, brokenBase, '');
    await waitForState(page, ['error', 'waiting'], 30000).catch(() => { });
    text = await page.evaluate(() => document.getElementById('card-text').textContent);
    check(/druml\.wasm could not be loaded \(404 Not Found\)/.test(text), `a missing wasm is named with its status ("${text}")`);
    await page.close();

    for (const { file, what, reason } of HOSTILE_PACKS) {
      page = await openPage(browser, base, `?pack=${file}`);
      // The pack is refused as a whole; the show then stops at its first missing file.
      await waitForState(page, ['waiting', 'error'], 20000).catch(() => { });
      text = await page.evaluate(() => document.getElementById('log').textContent);
      check(reason.test(text), `a pack of ${what} is refused at once (${text.trim().split('\n')[0]})`);
      await page.close();
    }

    page = await openPage(browser, base, '');
    await waitForState(page, ['waiting', 'error'], 30000);
    await page.addScriptTag({ content: "Promise.reject(new Error('a promise nobody waited on'));" });
    await waitForState(page, ['error'], 5000).catch(() => { });
    text = await page.evaluate(() => document.getElementById('card-text').textContent);
    check(/a promise nobody waited on/.test(text), 'an unhandled rejection reaches the error card');
    await page.close();
  }

  // Pause holds the clock and the music; a hidden tab pauses and, shown, goes on from there.
  {
    const page = await openPage(browser, base, '');
    await waitForState(page, ['waiting', 'error'], 60000);
    await page.keyboard.press('Enter');
    await waitForState(page, ['playing', 'error'], 30000);
    await new Promise((r) => setTimeout(r, 1000));
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.druml.audio.state === 'suspended', { timeout: 5000 }).catch(() => { });
    const a = await page.evaluate(() => ({ t: window.druml.time, paused: window.druml.paused, audio: window.druml.audio.state }));
    await new Promise((r) => setTimeout(r, 700));
    const b = await page.evaluate(() => window.druml.time);
    check(a.paused && a.audio === 'suspended' && b === a.t, `Space pauses: the clock holds at ${a.t.toFixed(3)} s, the music is ${a.audio}`);
    await page.keyboard.press('Space');
    await new Promise((r) => setTimeout(r, 500));
    const c = await page.evaluate(() => ({ t: window.druml.time, audio: window.druml.audio.state }));
    check(c.audio === 'running' && c.t > a.t && c.t < a.t + 1, `Space plays on from there (${c.t.toFixed(3)} s)`);
    const hide = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await hide(true);
    const d = await page.evaluate(() => window.druml.time);
    await new Promise((r) => setTimeout(r, 1000));
    const e = await page.evaluate(() => ({ t: window.druml.time, paused: window.druml.paused }));
    await hide(false);
    await new Promise((r) => setTimeout(r, 300));
    const f = await page.evaluate(() => ({ t: window.druml.time, paused: window.druml.paused }));
    check(e.paused && e.t === d && !f.paused && f.t >= d && f.t < d + 0.6,
          `a hidden tab pauses at ${d.toFixed(3)} s and, shown again, goes on from there (${f.t.toFixed(3)} s)`);
    await page.close();
  }

  // The transport against a stand-in for the module's seeking exports (WebSeek and friends):
  // the timeline and its chapters appear, and the keys, the timeline and window.druml seek.
  {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      const chapters = [{ name: 'intro', start: 0 }, { name: 'garden', start: 34 }, { name: 'sea', start: 62 }];
      window.calls = [];
      let real = null;
      Object.defineProperty(window, 'createDruml', {
        configurable: true,
        set(f) { real = f; },
        get() {
          return real && (async (options) => {
            const m = await real(options);
            let t = 0;
            m._WebSeek = (s) => { window.calls.push(['seek', s]); t = s; };
            m._WebSetPaused = (p) => window.calls.push(['paused', p]);
            m._WebShowSeconds = () => t;
            m._WebChapterIndex = () => chapters.filter((c) => c.start <= t).length - 1;
            m._WebChaptersJson = () => -7;
            const text = m.UTF8ToString;
            m.UTF8ToString = (p) => (p === -7 ? JSON.stringify(chapters) : text(p));
            return m;
          });
        },
      });
    });
    await page.setViewport({ width: 1280, height: 720 });
    await page.goto(`${base}/`);
    await waitForState(page, ['waiting', 'error'], 60000);
    const marks = await page.evaluate(() => ({ hidden: document.getElementById('timeline').hidden,
      names: [...document.querySelectorAll('#chapters .chapter')].map((c) => c.title) }));
    check(!marks.hidden && marks.names.join(' ') === 'intro garden sea',
          `the timeline shows the chapters (${marks.names.join(' ')})`);
    await page.click('#card');
    await waitForState(page, ['playing', 'error'], 30000);
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'PageDown', 'PageDown', 'PageUp', 'Home']) {
      await page.keyboard.press(key);
    }
    const box = await page.evaluate(() => { const r = document.getElementById('timeline').getBoundingClientRect();
                                            return { x: r.left, y: r.top, w: r.width, h: r.height }; });
    await page.mouse.click(box.x + box.w / 2, box.y + box.h / 2);
    await page.evaluate(() => { window.druml.seek(1e9); window.druml.seek(NaN); });
    await page.keyboard.press('Space');
    const calls = await page.evaluate(() => window.calls.map(([what, v]) => `${what} ${Math.round(v * 10) / 10}`));
    const part = await page.evaluate(() => window.druml.part);
    check(calls.join(', ') === 'seek 5, seek 10, seek 5, seek 34, seek 62, seek 34, seek 0, seek 68.5, seek 137, paused 1',
          `arrows, Page Up/Down, Home, a click on the timeline, seek() and Space (${calls.join(', ')})`);
    check(part === 'sea', `window.druml.part names the part playing (${part})`);
    await page.close();
  }

  // The end: the farewell on its own line and Replay, which plays the show again.
  {
    const page = await openPage(browser, base, '');
    await waitForState(page, ['waiting', 'error'], 60000);
    await page.click('#card');
    await waitForState(page, ['playing', 'error'], 30000);
    for (let i = 0; i < 60 && await page.evaluate(() => window.druml.state) === 'playing'; i++) {
      await page.keyboard.press('Escape');
      await new Promise((r) => setTimeout(r, 400));
    }
    await waitForState(page, ['ended', 'error'], 30000).catch(() => { });
    const end = await page.evaluate(() => ({ state: window.druml.state,
      farewell: window.druml.farewell, card: document.getElementById('card-text').textContent,
      replay: getComputedStyle(document.getElementById('replay')).display !== 'none',
      log: document.getElementById('log').textContent }));
    check(end.state === 'ended' && end.replay && end.farewell && end.card === end.farewell && !/reload/.test(end.log),
          `the end shows Replay and the farewell "${end.farewell}" on its own line`);
    await page.click('#replay');
    await waitForState(page, ['playing', 'error'], 30000).catch(() => { });
    await page.waitForFunction(() => window.druml.frames > 0 && window.druml.audio.state === 'running',
                               { timeout: 10000 }).catch(() => { });
    const again = await page.evaluate(() => ({ state: window.druml.state, frames: window.druml.frames }));
    check(again.state === 'playing' && again.frames > 0, `Replay plays again (${again.state}, ${again.frames} frames)`);
    await page.close();
  }

  // Embedded: the canvas and the controls only; the parent's commands and the page's events.
  {
    const page = await openPage(browser, base, 'embedding.html');
    await page.waitForFunction(() => document.getElementById('show').contentWindow.druml &&
                                     document.getElementById('show').contentWindow.druml.state === 'waiting',
                               { timeout: 60000, polling: 100 });
    const frame = page.frames().find((f) => f.url().includes('embed=1'));
    const shown = await frame.evaluate(() => ['poster', 'console', 'log-toggle', 'controls', 'screen']
      .filter((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
    check(shown.join(' ') === 'controls screen', `?embed=1 shows only the canvas and the controls (${shown.join(' ')})`);
    await frame.click('#card');
    await waitForState(frame, ['playing', 'error'], 30000);
    const post = (m) => page.evaluate((msg) => document.getElementById('show').contentWindow.postMessage(msg, '*'), m);
    // Not commands: unknown names and bad arguments change nothing.
    for (const m of [{ druml: 'eval', code: 'x' }, { druml: 'seek', seconds: '1e9' }, 'pause', null]) await post(m);
    await new Promise((r) => setTimeout(r, 300));
    const before = await frame.evaluate(() => window.druml.paused);
    await post({ druml: 'pause' });
    await frame.waitForFunction(() => window.druml.paused, { timeout: 5000 }).catch(() => { });
    const paused = await frame.evaluate(() => window.druml.paused);
    await post({ druml: 'play' });
    await frame.waitForFunction(() => !window.druml.paused, { timeout: 5000 }).catch(() => { });
    const played = await frame.evaluate(() => !window.druml.paused);
    await post({ druml: 'seek', seconds: 62.5 });
    await frame.waitForFunction(() => Math.abs(window.druml.time - 62.5) < 1.5, { timeout: 5000 }).catch(() => { });
    const sought = await frame.evaluate(() => [window.druml.time, window.druml.part]);
    check(Math.abs(sought[0] - 62.5) < 1.5 && sought[1] === 'First interlude',
          `the parent's "seek" goes there (${sought[0].toFixed(2)} s, ${sought[1]})`);
    const seekEvent = await page.evaluate(() => window.got.find((m) => m.druml === 'seek'));
    check(seekEvent && seekEvent.to === 62.5, `the "seek" event says where it goes (${JSON.stringify(seekEvent)})`);
    const got = await page.evaluate(() => window.got.map((m) => m.druml));
    check(!before && paused && played, 'the parent\'s "pause" and "play" messages pause and play; others are ignored');
    check(got.includes('state') && got.includes('pause') && got.includes('play'),
          `the page's events reach the parent (${[...new Set(got)].join(' ')})`);
    await page.close();
  }

  // The show in one file, opened from disk.
  {
    const page = await browser.newPage();
    await page.goto(`file://${oneFile}`);
    await waitForState(page, ['waiting', 'error'], 60000);
    await page.click('#card');
    await waitForState(page, ['playing', 'error'], 30000);
    await page.waitForFunction(() => window.druml.frames > 0 && window.druml.audioFrames > 44100,
                               { timeout: 15000 }).catch(() => { });
    const run = await page.evaluate(() => ({ state: window.druml.state, frames: window.druml.frames,
                                             audio: window.druml.audioFrames }));
    check(run.state === 'playing' && run.frames > 0 && run.audio > 44100,
          `druml.html plays from disk (${run.frames} frames, ${run.audio} sample frames)`);
    await page.close();
  }

  // Firefox: the load to 100 %, a click that plays, file:// explained, druml.html from disk.
  {
    const fox = await launchFirefox(path.join(work, 'firefox'));
    try {
      let page = await fox.newPage();
      await page.goto(`${base}/`);
      await waitForState(page, ['waiting', 'error'], 60000);
      const p = await page.evaluate(() => window.druml.progress.percent);
      await page.click('#card');
      await waitForState(page, ['playing', 'error'], 30000);
      await page.waitForFunction(() => window.druml.frames > 0, { timeout: 10000 }).catch(() => { });
      const run = await page.evaluate(() => ({ state: window.druml.state, frames: window.druml.frames }));
      check(p === 100 && run.state === 'playing' && run.frames > 0,
            `Firefox: loads to ${p} %, a click plays (${run.state}, ${run.frames} frames)`);
      await page.close();
      page = await fox.newPage();
      await page.goto(`file://${site}/index.html`);
      await waitForState(page, ['error', 'waiting'], 30000).catch(() => { });
      // Firefox lets a page from disk read the files beside it; where it refuses, it must say so.
      const disk = await page.evaluate(() => ({ state: window.druml.state,
                                               text: document.getElementById('card-text').textContent }));
      check(disk.state === 'waiting' || /through a web server/.test(disk.text),
            `Firefox: site/index.html from disk loads or says to use a web server (${disk.state})`);
      await page.close();
      page = await fox.newPage();
      await page.goto(`file://${oneFile}`);
      await waitForState(page, ['waiting', 'error'], 60000);
      await page.click('#card');
      await waitForState(page, ['playing', 'error'], 30000);
      await page.waitForFunction(() => window.druml.frames > 0, { timeout: 10000 }).catch(() => { });
      const one = await page.evaluate(() => ({ state: window.druml.state, frames: window.druml.frames }));
      check(one.state === 'playing' && one.frames > 0, `Firefox: druml.html plays from disk (${one.frames} frames)`);
      await page.close();
    } finally {
      await fox.close();
    }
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
  brokenServer.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all browser checks passed');
process.exit(failures ? 1 : 0);
