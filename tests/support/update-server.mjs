// A stand-in for the update server on 127.0.0.1, over HTTPS with the tests' own certificate authority.
// Usage: node update-server.mjs FOLDER [PORT [HOST]]. Serves FOLDER/latest.json at
// /updates/trellune/latest.json and FOLDER's files below these paths, which pick how they are sent:
//   /packages/NAME   whole, with Content-Length        /chunked/NAME    without a length
//   /truncated/NAME  the full length announced, half sent, then the connection cut
//   /hold/NAME       the first KiB, then the rest only after a request for /release
//   /stall/NAME      the first KiB, then nothing more while the connection lasts
// /log answers the paths asked for so far. Prints one JSON line {"port","ca"} once it listens, or
// {"error"} with the error's code when it cannot, and ends when its standard input closes.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { makeCertificates } from './test-ca.mjs';

const [folder, portText = '0', host = '127.0.0.1'] = process.argv.slice(2);
const caDir = mkdtempSync(path.join(os.tmpdir(), 'trellune-update-ca-'));
const tls = makeCertificates(caDir, [host]);
process.on('exit', () => rmSync(caDir, { recursive: true, force: true }));
process.on('SIGTERM', () => process.exit(0));
const log = [];
let release;
const released = new Promise((resolve) => { release = resolve; });

const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
  const url = req.url ?? '/';
  if (url === '/log') {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(log));
    return;
  }
  log.push(url);
  if (url === '/release') {
    release();
    res.writeHead(204).end();
    return;
  }
  const file = url === '/updates/trellune/latest.json' ? 'latest.json' : path.basename(url);
  const mode = url.split('/')[1];
  let body;
  try {
    body = readFileSync(path.join(folder, file));
  } catch {
    res.writeHead(404).end();
    return;
  }
  if (mode === 'chunked') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    for (let at = 0; at < body.length; at += 65536) res.write(body.subarray(at, at + 65536));
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
  if (mode === 'truncated') {
    res.write(body.subarray(0, body.length >> 1), () => setTimeout(() => res.destroy(), 100));
    return;
  }
  if (mode === 'stall') {
    res.write(body.subarray(0, 1024));
    return;
  }
  if (mode === 'hold') {
    res.write(body.subarray(0, 1024));
    await released;
    res.end(body.subarray(1024));
    return;
  }
  res.end(body);
});

server.on('error', (e) => {
  process.stdout.write(JSON.stringify({ error: e.code ?? String(e) }) + '\n');
  process.exit(1);
});
server.listen(Number(portText), host, () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, ca: tls.ca }) + '\n');
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
