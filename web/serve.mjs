// A small static server for the page, on 127.0.0.1 only. It serves the regular files directly
// inside its folders (the site is flat: no sub-folders, no dot files), first folder first.
// Usage: node web/serve.mjs DIR... [--port N]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
  '.pack': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8',
};

// Opened without following a symbolic link (a link planted in the folder could point anywhere)
// and without blocking (a FIFO would hold the open for ever); the kind is then asked of the open
// file itself, so nothing can be swapped in between the look and the read.
const OPEN_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;

// The regular file `name` of the first folder that has one, open: { fd, size }, or { status }
// (403 when it is there but may not be read, 404 otherwise).
async function openServed(roots, name) {
  for (const root of roots) {
    let handle;
    try {
      handle = await fs.promises.open(path.join(root, name), OPEN_FLAGS);
    } catch (e) {
      if (e.code === 'EACCES' || e.code === 'EPERM') return { status: 403 };
      continue;
    }
    const stat = await handle.stat().catch(() => null);
    if (stat !== null && stat.isFile()) return { handle, size: stat.size };
    await handle.close().catch(() => {});
  }
  return { status: 404 };
}

// Sends exactly `size` bytes from the open file: a file that grew since is cut at that length, and
// one that shrank or fails to read ends the connection, since the announced length cannot be met.
function sendBody(res, handle, size) {
  if (size === 0) {
    handle.close().catch(() => {});
    res.end();
    return;
  }
  const stream = handle.createReadStream({ start: 0, end: size - 1 });
  stream.on('error', () => res.destroy());
  stream.on('end', () => {
    if (stream.bytesRead === size) res.end();
    else res.destroy();
  });
  res.on('close', () => stream.destroy());
  stream.pipe(res, { end: false });
}

async function answer(roots, req, res) {
  let name;
  try {
    name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname.slice(1));
  } catch (e) {
    name = null;
  }
  if (name === '') name = 'index.html';
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  if (name === null || !/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(name)) {
    res.writeHead(404).end('not found\n');
    return;
  }
  const found = await openServed(roots, name);
  if (found.status === 403) {
    res.writeHead(403).end('forbidden\n');
    return;
  }
  if (found.status === 404) {
    res.writeHead(404).end('not found\n');
    return;
  }
  res.writeHead(200, {
    'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
    'Content-Length': found.size,
    'Cache-Control': 'no-cache',
  });
  if (req.method === 'HEAD') {
    found.handle.close().catch(() => {});
    res.end();
    return;
  }
  sendBody(res, found.handle, found.size);
}

export function startServer(roots, port) {
  const server = http.createServer((req, res) => {
    answer(roots, req, res).catch(() => res.destroy());
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let port = 8070;
  const roots = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--port' && i + 1 < args.length) port = Number(args[++i]);
    else roots.push(args[i]);
  }
  if (roots.length === 0 || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node web/serve.mjs DIR... [--port N]');
    process.exit(2);
  }
  let server;
  try {
    server = await startServer(roots, port);
  } catch (e) {
    if (e.code === 'EADDRINUSE') {
      console.error(`serve.mjs: port ${port} on 127.0.0.1 is already in use; ` +
                    'choose another with --port N (scripts/web.sh --port N)');
    } else {
      console.error(`serve.mjs: cannot listen on 127.0.0.1:${port}: ${e.message}`);
    }
    process.exit(1);
  }
  console.log(`Druml is at http://127.0.0.1:${server.address().port}/`);
}
