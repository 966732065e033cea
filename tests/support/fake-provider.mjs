// A stand-in for an assistant provider on 127.0.0.1, for the native and the application tests: plain
// HTTP and HTTPS (with a certificate authority of its own, made at start, that the test hands to the
// client), and an HTTP CONNECT proxy that sends every host to the HTTPS server and logs what it was
// asked for. The first path segment of the base URL picks what the server does, so one server
// serves every case. Prints one JSON line {"http","https","proxy","ca"} when it listens.
import { mkdtempSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { makeCertificates } from './test-ca.mjs';

const ports = { http: 0, https: 0, proxy: 0 };
const proxyLog = [];
const requestLog = [];
const closedLog = [];
// TLS handshakes the HTTPS server completed, for a test that a client never connected.
let handshakes = 0;
// Answers of the "held" scenario wait here, half sent, until the test asks for "/__release".
let held = [];

// Sends the pieces one network write each, waiting for the socket to drain and a little longer, so
// that the client sees them as separate frames.
async function sendPieces(res, pieces, gapMs = 40) {
  for (const piece of pieces) {
    if (res.destroyed) return;
    res.write(piece);
    await new Promise((r) => setTimeout(r, gapMs));
  }
  res.end();
}

function sse(events) {
  return events.map((e) => `data: ${typeof e === 'string' ? e : JSON.stringify(e)}\n\n`);
}

function openaiChunks(text) {
  const words = text.split(/(?<= )/);
  return sse([
    ...words.map((w) => ({ id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content: w } }] })),
    { id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] },
    '[DONE]',
  ]);
}

function anthropicEvents(text) {
  const lines = [
    ['message_start', { type: 'message_start', message: { id: 'm1', type: 'message', role: 'assistant', content: [],
      model: 'test-model', stop_reason: null, usage: { input_tokens: 1, output_tokens: 0 } } }],
    ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
    ...text.split(/(?<= )/).map((w) => ['content_block_delta',
      { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: w } }]),
    ['content_block_stop', { type: 'content_block_stop', index: 0 }],
    ['message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn' }, usage: { output_tokens: 3 } }],
    ['message_stop', { type: 'message_stop' }],
  ];
  return lines.map(([event, data]) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

/** An Anthropic stream whose answer is one tool call, its input sent in two pieces. */
function anthropicToolEvents(id, name, args) {
  const cut = Math.floor(args.length / 2);
  const lines = [
    ['message_start', { type: 'message_start', message: { id: 'm2', type: 'message', role: 'assistant', content: [],
      model: 'test-model', stop_reason: null, usage: { input_tokens: 1, output_tokens: 0 } } }],
    ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'tool_use', id, name, input: {} } }],
    ...[args.slice(0, cut), args.slice(cut)].map((part) => ['content_block_delta',
      { type: 'content_block_delta', index: 0, delta: { type: 'input_json_delta', partial_json: part } }]),
    ['content_block_stop', { type: 'content_block_stop', index: 0 }],
    ['message_delta', { type: 'message_delta', delta: { stop_reason: 'tool_use' }, usage: { output_tokens: 9 } }],
    ['message_stop', { type: 'message_stop' }],
  ];
  return lines.map(([event, data]) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

function handler(scheme) {
  return (req, res) => {
    // Page code in a plain browser calls providers across origins.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      // Whatever headers the page's client library sends (an Anthropic client sends several of its own).
      const asked = req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type';
      res.writeHead(204, { 'Access-Control-Allow-Headers': asked, 'Access-Control-Allow-Methods': 'GET, POST' });
      res.end();
      return;
    }
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      const url = new URL(req.url, `${scheme}://${req.headers.host}`);
      const [, scenario, ...rest] = url.pathname.split('/');
      if (scenario !== '__log' && scenario !== '__release') requestLog.push({ scheme, method: req.method, path: url.pathname, host: req.headers.host,
        authorization: req.headers.authorization ?? null, userAgent: req.headers['user-agent'] ?? null,
        accept: req.headers.accept ?? null, contentType: req.headers['content-type'] ?? null, body });
      const tail = '/' + rest.join('/');
      const origin = `${scheme}://${req.headers.host}`;
      switch (scenario) {
        case '__log':
          res.writeHead(200, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ requests: requestLog, proxy: proxyLog, closed: closedLog, handshakes }));
          return;
        case 'openai':
          if (tail === '/models') {
            res.writeHead(200, { 'Content-Type': 'application/json' });
            res.end(JSON.stringify({ object: 'list', data: [{ id: 'model-a' }, { id: 'model-b' }] }));
            return;
          }
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, openaiChunks('Hello from the fake provider.'));
          return;
        case 'anthropic':
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, anthropicEvents('Hello from the fake provider.'));
          return;
        case 'anthropic-tools': { // on the Anthropic wire: a tool call adding a topic under the root, then a short answer
          const messages = JSON.parse(body || '{}').messages ?? [];
          const last = messages.at(-1)?.content;
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          if (Array.isArray(last) && last.some((b) => b.type === 'tool_result')) {
            sendPieces(res, anthropicEvents('Added a topic.'));
            return;
          }
          const root = /\[#([^\]]+)\]/.exec(JSON.stringify(messages))?.[1] ?? 'missing';
          const args = JSON.stringify({ label: 'Add idea', ops: [{ op: 'add_node', id: 'new:1', parentId: root, afterId: null,
            title: 'Idea over the Anthropic wire', notes: null, tags: [], priority: null, task: null }] });
          sendPieces(res, anthropicToolEvents('toolu_01', 'apply_changes', args));
          return;
        }
        case '__release':
          for (const release of held) release();
          held = [];
          res.writeHead(204).end();
          return;
        case 'held': // as "tools", but the answer after the change stops half way until "/__release"
        case 'tools': { // a tool call adding a topic under the root, split by index; then a short answer
          if (tail === '/models') {
            res.writeHead(200, { 'Content-Type': 'application/json' });
            res.end(JSON.stringify({ object: 'list', data: [{ id: 'model-a' }, { id: 'model-b' }, { id: 'model-c' }] }));
            return;
          }
          const request = JSON.parse(body || '{}');
          const messages = request.messages ?? [];
          if (messages.at(-1)?.role === 'tool') {
            res.writeHead(200, { 'Content-Type': 'text/event-stream' });
            if (scenario === 'tools') {
              sendPieces(res, openaiChunks('Added a topic.'));
              return;
            }
            const pieces = openaiChunks('I added **one topic** under the root. It holds the idea you asked for, and you can undo it from its card.');
            const half = Math.floor(pieces.length / 2);
            for (const piece of pieces.slice(0, half)) res.write(piece);
            new Promise((release) => held.push(release)).then(() => sendPieces(res, pieces.slice(half)));
            return;
          }
          const snapshot = messages.filter((m) => m.role === 'user').map((m) => m.content).join('\n');
          const root = /\[#([^\]]+)\]/.exec(snapshot)?.[1] ?? 'missing';
          const args = JSON.stringify({ label: 'Add idea', ops: [{ op: 'add_node', id: 'new:1', parentId: root, afterId: null,
            title: 'Idea from the assistant', notes: null, tags: [], priority: null, task: null }] });
          const cut = Math.floor(args.length / 2);
          const chunk = (delta, finish = null) => ({ id: 'c', choices: [{ index: 0, delta, finish_reason: finish }] });
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, sse([
            chunk({ tool_calls: [{ index: 0, id: 'call_a', type: 'function', function: { name: 'apply_', arguments: '' } }] }),
            chunk({ tool_calls: [{ index: 0, function: { name: 'changes', arguments: args.slice(0, cut) } }] }),
            chunk({ tool_calls: [{ index: 0, function: { arguments: args.slice(cut) } }] }),
            chunk({}, 'tool_calls'),
            '[DONE]',
          ]));
          return;
        }
        case 'markup': // an answer holding markup that must show as text
          if (tail === '/models') {
            res.writeHead(200, { 'Content-Type': 'application/json' });
            res.end(JSON.stringify({ object: 'list', data: [{ id: 'model-a' }] }));
            return;
          }
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, openaiChunks('See <img src=x onerror="window.__qvMarkupRan=1"> and **this**.'));
          return;
        case 'long': // a long answer at 100 events a second
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, openaiChunks(Array.from({ length: 600 }, (_, i) => (i % 40 === 39 ? 'word\n\n' : i % 12 === 0 ? '**bold** ' : 'word ')).join('')), 10);
          return;
        case 'subtree': { // reads a branch with get_subtree, then renames the topic it read
          const request = JSON.parse(body || '{}');
          const messages = request.messages ?? [];
          const chunk = (delta, finish = null) => ({ id: 'c', choices: [{ index: 0, delta, finish_reason: finish }] });
          const call = (id, name, args) => sse([chunk({ tool_calls: [{ index: 0, id, type: 'function', function: { name, arguments: JSON.stringify(args) } }] }), chunk({}, 'tool_calls'), '[DONE]']);
          const tools = messages.filter((m) => m.role === 'tool');
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          if (tools.length === 0) {
            const snapshot = messages.filter((m) => m.role === 'user').map((m) => m.content).join('\n');
            const child = [...snapshot.matchAll(/\[#([^\]]+)\]/g)][1]?.[1] ?? 'missing';
            sendPieces(res, call('call_read', 'get_subtree', { id: child, depth: 2 }));
          } else if (tools.length === 1) {
            const id = /\[#([^\]]+)\]/.exec(tools[0].content)?.[1] ?? 'missing';
            sendPieces(res, call('call_write', 'apply_changes', { label: 'Rename', ops: [{ op: 'set_title', id, title: 'Read and renamed' }] }));
          } else {
            sendPieces(res, openaiChunks('Renamed it.'));
          }
          return;
        }
        case 'early': // text, then the connection closes without an end
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, openaiChunks('Half an answer').slice(0, 2));
          return;
        case 'notools': { // refuses requests that carry tools
          const request = JSON.parse(body || '{}');
          if (request.tools) {
            res.writeHead(400, { 'Content-Type': 'application/json' });
            res.end(JSON.stringify({ error: { message: 'This model does not support tools.' } }));
            return;
          }
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, openaiChunks('Only words.'));
          return;
        }
        case 'refuse':
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          sendPieces(res, sse([{ id: 'c', choices: [{ index: 0, delta: {}, finish_reason: 'content_filter' }] }, '[DONE]']));
          return;
        case 'nolist': // no model listing; an empty chat request refused on its merits (or as busy)
        case 'nolist-busy':
          if (tail === '/models') { res.writeHead(404).end('not here'); return; }
          res.writeHead(scenario === 'nolist' ? 400 : 429, { 'Content-Type': 'application/json' });
          res.end('{"error":{"message":"bad request"}}');
          return;
        case 'echo':
          res.writeHead(200, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify(requestLog.at(-1)));
          return;
        case 'split': // "é" (C3 A9) and "€" (E2 82 AC) cut between frames
          res.writeHead(200, { 'Content-Type': 'text/plain' });
          sendPieces(res, [Buffer.from([0x61, 0xc3]), Buffer.from([0xa9, 0xe2, 0x82]), Buffer.from([0xac, 0x62])]);
          return;
        case 'invalid': // an invalid byte in the middle of a frame
          res.writeHead(200, { 'Content-Type': 'text/plain' });
          sendPieces(res, [Buffer.from([0x61, 0xff, 0x62])]);
          return;
        case 'truncated': // the body ends inside a three-byte sequence
          res.writeHead(200, { 'Content-Type': 'text/plain' });
          sendPieces(res, [Buffer.from([0x61, 0xe2, 0x82])]);
          return;
        case 'status': {
          const code = Number(rest[0]);
          res.writeHead(code, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ error: { message: `status ${code}` } }));
          return;
        }
        case 'redirect-same': { // /redirect-same/N/...: N more same-origin hops, then the answer
          const n = Number(rest[0]);
          if (n > 0) {
            res.writeHead(307, { Location: `${origin}/redirect-same/${n - 1}/${rest.slice(1).join('/')}` });
            res.end('moved');
          } else {
            res.writeHead(200, { 'Content-Type': 'text/plain' });
            res.end(`arrived ${req.method} ${body.length}`);
          }
          return;
        }
        case 'redirect-to': { // /redirect-to/{host|port|http}/...
          const targets = {
            host: `${scheme}://localhost:${scheme === 'https' ? ports.https : ports.http}/echo`,
            port: `${scheme}://127.0.0.1:${ports.proxy}/echo`,
            http: `http://127.0.0.1:${ports.http}/echo`,
          };
          res.writeHead(302, { Location: targets[rest[0]], 'Content-Type': 'text/plain' });
          res.end('elsewhere');
          return;
        }
        case 'stall': // the head, then silence until the client gives up (logged in "closed")
          res.writeHead(200, { 'Content-Type': 'text/plain' });
          res.flushHeaders();
          res.on('close', () => closedLog.push(url.pathname));
          return;
        case 'trickle': { // a byte every 100 ms for as long as the client listens
          res.writeHead(200, { 'Content-Type': 'text/plain' });
          const timer = setInterval(() => res.write('.'), 100);
          res.on('close', () => clearInterval(timer));
          return;
        }
        case 'size': { // /size/N: exactly N bytes of "a" in 1 MiB writes
          let left = Number(rest[0]);
          res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': String(left) });
          const chunk = Buffer.alloc(1 << 20, 0x61);
          const pump = () => {
            while (left > 0) {
              const n = Math.min(left, chunk.length);
              left -= n;
              if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) { res.once('drain', pump); return; }
            }
            res.end();
          };
          pump();
          return;
        }
        case 'events': { // /events/N: N small data lines as fast as the socket takes them
          const n = Number(rest[0]);
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          let i = 0;
          const pump = () => {
            while (i < n) {
              i += 1;
              if (!res.write(`data: {"n":${i}}\n\n`)) { res.once('drain', pump); return; }
            }
            res.end();
          };
          pump();
          return;
        }
        default:
          res.writeHead(404, { 'Content-Type': 'text/plain' });
          res.end('no such scenario');
      }
    });
  };
}

const dir = mkdtempSync(path.join(os.tmpdir(), 'trellune-fake-provider-'));
const tls = makeCertificates(dir);
const plain = http.createServer(handler('http'));
const secure = https.createServer({ key: tls.key, cert: tls.cert }, handler('https'));
secure.on('secureConnection', () => { handshakes += 1; });
// Every CONNECT goes to the HTTPS server, whatever host it names; the log shows what was asked.
const proxy = http.createServer((req, res) => {
  if (req.url === '/__log') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(proxyLog));
    return;
  }
  res.writeHead(405).end();
});
proxy.on('connect', (req, client, head) => {
  proxyLog.push(req.url);
  const upstream = net.connect(ports.https, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
ports.http = await listen(plain);
ports.https = await listen(secure);
ports.proxy = await listen(proxy);
process.stdout.write(JSON.stringify({ ...ports, ca: tls.ca }) + '\n');
// Ends with its parent: standard input closes when the test process goes.
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
