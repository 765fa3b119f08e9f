// Writes what is published of the browser build:
//  - SITE/: exactly the files to upload: the page (index.html, druml.css, druml-page.js) and,
//    gzip-compressed for the page to inflate itself, the module's script and wasm and the
//    content pack, so a static host that compresses nothing still sends little;
//  - ONE.html: the same show in one file (script, wasm and pack inside), that plays when
//    opened from disk.
// Usage: node web/site.mjs WEB_DIR MODULE_DIR PACK_DIR SITE_DIR ONE.html
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { writePack } from './pack.mjs';

// The page's own files and the compressed ones, in the order docs/web.md lists them.
export const PAGE_FILES = ['index.html', 'druml.css', 'druml-page.js'];
export const PACKED_FILES = ['druml.js.gz', 'druml.wasm.gz', 'druml.pack.gz'];

function gzip(bytes) {
  return zlib.gzipSync(bytes, { level: 9, memLevel: 9 });
}

// Written beside the target and renamed over it, so a failed build leaves the last good file.
function writeWhole(file, bytes) {
  const tmp = `${file}.part`;
  fs.writeFileSync(tmp, bytes);
  fs.renameSync(tmp, file);
}

// Text inside a <script> or <style> element ends at "</script" or "</style", in any case.
function inlineText(text, tag) {
  return text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');
}

export function writeSite(webDir, moduleDir, packDir, siteDir, oneFile) {
  const files = {};
  for (const name of PAGE_FILES) files[name] = fs.readFileSync(path.join(webDir, name));
  const script = fs.readFileSync(path.join(moduleDir, 'druml.js'));
  const wasm = fs.readFileSync(path.join(moduleDir, 'druml.wasm'));
  const packFile = path.join(path.dirname(siteDir), 'druml.pack');
  writePack(packDir, packFile);
  const pack = fs.readFileSync(packFile);
  files['druml.js.gz'] = gzip(script);
  files['druml.wasm.gz'] = gzip(wasm);
  files['druml.pack.gz'] = gzip(pack);

  // The folder holds only these: whatever an older build left there goes.
  fs.mkdirSync(siteDir, { recursive: true });
  for (const old of fs.readdirSync(siteDir)) {
    if (!(old in files)) fs.rmSync(path.join(siteDir, old), { force: true });
  }
  for (const [name, bytes] of Object.entries(files)) writeWhole(path.join(siteDir, name), bytes);

  // One file: the style and the script in place, the module's script as it is (it defines
  // createDruml before the page's script runs), the wasm and the pack as base64 blocks.
  let html = files['index.html'].toString('utf8');
  const css = inlineText(files['druml.css'].toString('utf8'), 'style');
  const page = inlineText(files['druml-page.js'].toString('utf8'), 'script');
  const blocks = ['druml.wasm.gz', 'druml.pack.gz'].map((name) =>
    `<script type="application/octet-stream" data-name="${name}">` +
    `${files[name].toString('base64').replace(/.{1,120}/g, '$&\n')}</script>\n`).join('');
  const pieces = {
    '<link rel="stylesheet" href="druml.css">': `<style>\n${css}</style>`,
    '<script src="druml-page.js"></script>':
      `${blocks}<script>\n${inlineText(script.toString('utf8'), 'script')}</script>\n` +
      `<script>\n${page}</script>`,
  };
  for (const [from, to] of Object.entries(pieces)) {
    if (!html.includes(from)) throw new Error(`index.html has no ${from}`);
    html = html.replace(from, () => to);
  }
  writeWhole(oneFile, Buffer.from(html, 'utf8'));
  return Object.fromEntries(Object.entries(files).map(([n, b]) => [n, b.length]));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  if (args.length !== 5) {
    console.error('usage: node web/site.mjs WEB_DIR MODULE_DIR PACK_DIR SITE_DIR ONE.html');
    process.exit(2);
  }
  const sizes = writeSite(...args);
  const total = Object.values(sizes).reduce((a, b) => a + b, 0);
  for (const [name, size] of Object.entries(sizes)) console.log(`${String(size).padStart(9)}  ${name}`);
  console.log(`${String(total).padStart(9)}  in all (${args[3]}); ${args[4]}: ${fs.statSync(args[4]).size}`);
}
