// Frames a second of each scene in the browser (?bench=1) against the native druml-tool bench,
// back to back on one core. Usage: node bench/web_bench.mjs BUILD-WEB CORE [RUNS]
// BUILD-WEB is what scripts/web.sh --build-only writes; CORE a CPU number for taskset.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [buildWeb, core, runsText = '2'] = process.argv.slice(2);
if (!buildWeb || core === undefined || !/^\d+$/.test(core) || !/^\d+$/.test(runsText)) {
  console.error('usage: node bench/web_bench.mjs BUILD-WEB CORE [RUNS]');
  process.exit(2);
}
const root = path.resolve(buildWeb);
const tool = path.join(root, 'native', 'druml-tool');
for (const f of [tool, path.join(root, 'site', 'druml.wasm.gz'), path.join(root, 'site', 'druml.pack.gz')]) {
  if (!fs.existsSync(f)) { console.error(`web_bench: missing ${f}`); process.exit(1); }
}
// The browser and the native tool both run on CORE: the script re-runs itself under taskset,
// and every process it starts inherits the affinity.
if (process.env.DRUML_BENCH_PINNED !== core) {
  const child = spawn('taskset', ['-c', core, process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, DRUML_BENCH_PINNED: core } });
  child.on('exit', (code) => process.exit(code ?? 1));
} else {
  await main();
}

async function main() {
const require = createRequire(path.join(path.dirname(new URL(import.meta.url).pathname),
  '..', 'tests', 'web', 'package.json'));
const puppeteer = require('puppeteer-core');
const chromium = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
  .toString().trim();

function nativeBench() {
  const out = execFileSync(tool, ['bench', '--json', '--seconds', '2',
    '--data', path.join(root, 'native', 'pack')]);
  return JSON.parse(out.toString());
}

async function webBench(port) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'druml-bench-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--renderer-process-limit=1', ...(process.env.DRUML_BENCH_FLAGS ? process.env.DRUML_BENCH_FLAGS.split(' ') : [])];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, args, headless: true,
    pipe: true });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/?bench=1`);
    await page.waitForFunction(() => window.druml && window.druml.bench, { timeout: 300000 });
    return await page.evaluate(() => window.druml.bench.web);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const serveScript = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'web',
  'serve.mjs');
const port = 8400 + Math.floor(Math.random() * 500);
// The site as it is published; this script compares with the native tool itself.
const server = spawn('node', [serveScript, path.join(root, 'site'), '--port', String(port)],
  { stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 500));
const rows = new Map();
try {
  for (let run = 0; run < Number(runsText); ++run) {
    const web = await webBench(port);
    const native = nativeBench();
    for (const s of web.scenes) {
      const n = native.scenes.find((x) => x.file === s.file);
      const row = rows.get(s.file) ?? [];
      row.push({ web: s.fps, native: n.fps });
      rows.set(s.file, row);
    }
  }
} finally {
  server.kill();
}
console.log('| scene | browser fps | native fps | browser / native |');
console.log('|---|---|---|---|');
for (const [file, row] of rows) {
  const f = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  const ratios = row.map((r) => (r.web / r.native).toFixed(2)).join(', ');
  console.log(`| ${file} | ${f(row.map((r) => r.web))} | ${f(row.map((r) => r.native))} | ${ratios} |`);
}
}
