// A small static server for the page, on 127.0.0.1 only. It serves the regular files directly
// inside its folders (the site is flat: no sub-folders, no dot files), first folder first.
// Usage: node web/serve.mjs DIR [--port N]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
  '.pack': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8',
};

export function startServer(roots, port) {
  const server = http.createServer((req, res) => {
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
    for (const root of roots) {
      const file = path.join(root, name);
      let stat;
      try { stat = fs.statSync(file); } catch (e) { continue; }
      if (!stat.isFile()) continue;
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
      });
      if (req.method === 'HEAD') { res.end(); return; }
      fs.createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404).end('not found\n');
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
    console.error('usage: node web/serve.mjs DIR [--port N]');
    process.exit(2);
  }
  const server = await startServer(roots, port);
  console.log(`Druml is at http://127.0.0.1:${server.address().port}/`);
}
