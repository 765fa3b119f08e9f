// web/serve.mjs against what a folder on a shared machine may hold: unreadable files, planted
// links, special files, files that grow while they are sent, and a port already taken. The
// server runs as its own process (as an ordinary user when the test runs as root, so that file
// permissions apply) and must answer every request and keep serving.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const serveScript = process.env.DRUML_SERVE_SCRIPT ||
  path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'serve.mjs');
const asRoot = process.getuid() === 0;
const nobody = { uid: 65534, gid: 65534 };

function startServe(args) {
  const child = spawn(process.execPath, [serveScript, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'], ...(asRoot ? nobody : {}),
  });
  let out = '', err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
    exited.then((code) => reject(new Error(`serve.mjs exited ${code}: ${err}`)));
  });
  ready.catch(() => {});  // a test that expects the exit awaits `exited` instead
  return { child, ready, exited, output: () => ({ out, err }) };
}

function get(port, name) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: `/${name}`, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
                                    body: Buffer.concat(chunks) }));
      res.on('error', reject);
    }).on('error', reject);
  });
}

let dir, server, port;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'druml-serve-'));
  fs.chmodSync(dir, 0o755);
  fs.writeFileSync(path.join(dir, 'index.html'), '<p>page</p>\n');
  fs.writeFileSync(path.join(dir, 'empty.txt'), '');
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'not for the page\n', { mode: 0o000 });
  fs.writeFileSync(path.join(os.tmpdir(), 'druml-serve-outside.txt'), 'outside\n');
  fs.symlinkSync('/etc/passwd', path.join(dir, 'passwd'));
  fs.symlinkSync(path.join(os.tmpdir(), 'druml-serve-outside.txt'), path.join(dir, 'out.txt'));
  fs.mkdirSync(path.join(dir, 'folder'));
  fs.writeFileSync(path.join(dir, 'big.bin'), Buffer.alloc(16 << 20, 7));
  fs.chmodSync(path.join(dir, 'big.bin'), 0o666);
  const { execFileSync } = await import('node:child_process');
  execFileSync('mkfifo', [path.join(dir, 'pipe')]);
  server = startServe([dir, '--port', '0']);
  port = await server.ready;
});

after(() => {
  server.child.kill();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(path.join(os.tmpdir(), 'druml-serve-outside.txt'), { force: true });
});

test('answers every kind of name and keeps serving', async () => {
  const cases = [
    ['', 200, '<p>page</p>\n'],
    ['index.html', 200, '<p>page</p>\n'],
    ['empty.txt', 200, ''],
    ['secret.txt', 403, null],   // there, but the server may not read it
    ['passwd', 404, null],       // a link planted in the folder is not followed
    ['out.txt', 404, null],
    ['folder', 404, null],
    ['pipe', 404, null],         // a FIFO neither blocks the server nor is served
    ['missing.js', 404, null],
    ['.hidden', 404, null],
  ];
  for (const [name, status, body] of cases) {
    const r = await get(port, name);
    assert.equal(r.status, status, name);
    if (body !== null) {
      assert.equal(r.body.toString(), body, name);
      assert.equal(Number(r.headers['content-length']), Buffer.byteLength(body), name);
    }
  }
  // The server is still there after all of them.
  assert.equal((await get(port, 'index.html')).status, 200);
});

test('a file that grows while it is sent goes out at the announced length', async () => {
  const file = path.join(dir, 'big.bin');
  const announced = fs.statSync(file).size;
  const socket = net.connect(port, '127.0.0.1');
  await new Promise((resolve) => socket.once('connect', resolve));
  socket.pause();  // the server fills the socket's buffers, then waits with the file half sent
  socket.write('GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n');
  await new Promise((resolve) => setTimeout(resolve, 300));
  fs.appendFileSync(file, Buffer.alloc(1 << 20, 9));
  const chunks = [];
  socket.on('data', (c) => chunks.push(c));
  socket.resume();
  // Whatever the server sends within a quiet second after the body is all it sends.
  await new Promise((resolve) => {
    let timer = setTimeout(resolve, 1000);
    socket.on('data', () => { clearTimeout(timer); timer = setTimeout(resolve, 1000); });
  });
  socket.destroy();
  const all = Buffer.concat(chunks);
  const headerEnd = all.indexOf('\r\n\r\n');
  const header = all.subarray(0, headerEnd).toString();
  assert.match(header, new RegExp(`Content-Length: ${announced}`, 'i'));
  assert.equal(all.length - headerEnd - 4, announced);
});

test('a port already taken is named, with the option to choose another', async () => {
  const blocker = net.createServer();
  await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  const taken = blocker.address().port;
  const second = startServe([dir, '--port', String(taken)]);
  const code = await second.exited;
  blocker.close();
  const { err } = second.output();
  assert.equal(code, 1);
  assert.match(err, new RegExp(`port ${taken}.*in use.*--port N`));
  assert.doesNotMatch(err, /\n\s+at /);  // no stack trace
});
