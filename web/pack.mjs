// Packs a content pack directory into the one file the page loads:
//   "DRUMLPK1", then per file (sorted by name): u16 name length, the name ('/'-separated,
//   relative to the pack), u32 size, the bytes. Everything little-endian.
// Usage: node web/pack.mjs PACK_DIR OUT.pack [--omit RELATIVE_NAME]...
import fs from 'node:fs';
import path from 'node:path';

function listFiles(root, dir = '') {
  const out = [];
  for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const name = dir ? `${dir}/${entry.name}` : entry.name;
    if (entry.name.startsWith('.')) continue;  // the build's stamp files
    if (entry.isDirectory()) out.push(...listFiles(root, name));
    else if (entry.isFile()) out.push(name);
  }
  return out;
}

// As the page reads a pack: a name of at most 255 bytes and 8 folders deep, 4096 files.
const MAX_NAME_BYTES = 255;
const MAX_NAME_PARTS = 8;
const MAX_FILES = 4096;

export function writePack(root, outFile, omit = []) {
  const names = listFiles(root).filter((n) => !omit.includes(n)).sort();
  if (names.length > MAX_FILES) throw new Error(`${root}: more than ${MAX_FILES} files for a pack`);
  for (const name of names) {
    if (Buffer.byteLength(name) > MAX_NAME_BYTES || name.split('/').length > MAX_NAME_PARTS) {
      throw new Error(`${name}: too long or deep a name for a pack`);
    }
  }
  const chunks = [Buffer.from('DRUMLPK1')];
  for (const name of names) {
    const nameBytes = Buffer.from(name, 'utf8');
    const data = fs.readFileSync(path.join(root, name));
    const header = Buffer.alloc(6 + nameBytes.length);
    header.writeUInt16LE(nameBytes.length, 0);
    nameBytes.copy(header, 2);
    header.writeUInt32LE(data.length, 2 + nameBytes.length);
    chunks.push(header, data);
  }
  const tmp = `${outFile}.part`;
  fs.writeFileSync(tmp, Buffer.concat(chunks));
  fs.renameSync(tmp, outFile);
  return names;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const omit = [];
  const rest = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--omit' && i + 1 < args.length) omit.push(args[++i]);
    else rest.push(args[i]);
  }
  if (rest.length !== 2) {
    console.error('usage: node web/pack.mjs PACK_DIR OUT.pack [--omit RELATIVE_NAME]...');
    process.exit(2);
  }
  writePack(rest[0], rest[1], omit);
}
