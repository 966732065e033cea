// The assistant's request proxy in the real application against the fake provider on 127.0.0.1,
// each figure beside the same stream read by a plain libcurl program (the curl tool) in this run.
import { execFileSync } from 'node:child_process';
import { startFakeProvider } from '../tests/support/start-fake-provider.mjs';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit) => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const fake = await startFakeProvider();
const base = `http://127.0.0.1:${fake.http}`;
const events = 20_000;
const big = 33_554_432;

// The plain client: seconds to the first byte and to the end, as curl measures them.
function curl(path) {
  const out = execFileSync('curl', ['-sN', '-o', '/dev/null', '-H', 'Authorization: Bearer k',
    '-w', '%{time_starttransfer} %{time_total}', `${base}${path}`], { encoding: 'utf8' });
  const [first, total] = out.split(' ').map(Number);
  return { firstMs: first * 1000, totalMs: total * 1000 };
}

const home = makeHome();
const app = await launchApp(home);
try {
  await waitForBoot(app.driver);
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const page = await app.driver.executeAsyncScript(`
    const [base, events, big, done] = arguments;
    const b = window.__TRELLUNE_IPC__;
    let nextId = 1;
    // One call; resolves to the time to its first data event, to its end, and its data events.
    const run = (path, onData) => new Promise((resolve) => {
      const started = performance.now();
      let first = 0, count = 0, bytes = 0;
      const ch = b.channel((m) => {
        if (m.kind === 'data') { if (!count) first = performance.now() - started; count++; bytes += m.text.length; onData?.(); }
        if (m.kind === 'end' || m.kind === 'error') {
          b.closeChannel(ch);
          resolve({ first, total: performance.now() - started, count, bytes, kind: m.kind });
        }
      });
      b.invoke('ai_request', JSON.stringify({ req: { id: nextId++, provider: 'custom', method: 'GET', path: '/models',
        key: 'k', baseUrl: base + path }, onEvent: { __channel: ch } }), {});
    });
    (async () => {
      const firsts = [];
      for (let i = 0; i < 20; i++) firsts.push((await run('/openai')).first);
      const stream = await run('/events/' + events);
      const size = await run('/size/' + big);
      // Library commands while a long answer streams: the stream has a thread of its own.
      const idle = [];
      for (let i = 0; i < 20; i++) { const t = performance.now(); await b.invoke('library_open', '{}', {}); idle.push(performance.now() - t); }
      const during = [];
      const long = run('/trickle');
      for (let i = 0; i < 20; i++) { const t = performance.now(); await b.invoke('library_open', '{}', {}); during.push(performance.now() - t); }
      await b.invoke('ai_cancel', JSON.stringify({ id: nextId - 1 }), {});
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      done({ first: median(firsts), stream, size, idle: median(idle), during: median(during) });
    })();`, base, events, big);

  const plainFirst = median(Array.from({ length: 20 }, () => curl('/openai/models').firstMs));
  const plainStream = curl(`/events/${events}/models`);
  const plainSize = curl(`/size/${big}/models`);
  print('ai.first_byte_ms', page.first, 'ms');
  print('ai.first_byte_baseline_ms', plainFirst, 'ms');
  // Per event the page received; the plain client's time spread over the same number of events.
  print('ai.proxy_event_us', (page.stream.total * 1000) / page.stream.count, 'us');
  print('ai.proxy_event_baseline_us', (plainStream.totalMs * 1000) / page.stream.count, 'us');
  print('ai.stream_mb_s', big / 1048576 / (page.size.total / 1000), 'MB/s');
  print('ai.stream_baseline_mb_s', big / 1048576 / (plainSize.totalMs / 1000), 'MB/s');
  print('ai.library_call_during_stream_ms', page.during, 'ms');
  print('ai.library_call_idle_ms', page.idle, 'ms');
} finally {
  await app.quit();
  fake.stop();
}
