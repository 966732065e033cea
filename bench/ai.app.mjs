// The assistant's request proxy in the real application against the fake provider on 127.0.0.1,
// each figure beside the same stream read by a plain libcurl program (the curl tool) in this run.
import { execFileSync } from 'node:child_process';
import { startFakeProvider } from '../tests/support/start-fake-provider.mjs';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit) => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);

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

// A trimmed mean: the tenth of the values at each end is left out (a stall of the machine weighs on
// one call, not on the figure). The page's clock counts whole milliseconds, so a figure below one
// is a mean over many calls, never a median.
function trimmedMean(xs) {
  const sorted = [...xs].sort((a, b) => a - b);
  const cut = Math.floor(sorted.length / 10);
  const kept = sorted.slice(cut, sorted.length - cut);
  return kept.reduce((a, b) => a + b, 0) / kept.length;
}

const home = makeHome();
const app = await launchApp(home);
try {
  await waitForBoot(app.driver);
  await app.driver.manage().setTimeouts({ script: 300_000 });
  // The page's side: one call, resolving to the time to its first data event, to its end, and its
  // data events.
  await app.driver.executeScript(`
    const base = arguments[0];
    const b = window.__TRELLUNE_IPC__;
    let nextId = 1;
    window.__benchRun = (path, onData) => new Promise((resolve) => {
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
    window.__benchLastId = () => nextId - 1;`, base);

  // The first byte: rounds of calls from the page, each followed by as many plain calls, so that
  // whatever else the machine does weighs on both alike.
  const rounds = 12;
  const perRound = 5;
  const pageFirsts = [];
  const plainFirsts = [];
  for (let r = 0; r < rounds + 1; r++) {
    const firsts = await app.driver.executeAsyncScript(`
      const [n, done] = arguments;
      (async () => {
        const out = [];
        for (let i = 0; i < n; i++) out.push((await window.__benchRun('/openai')).first);
        done(out);
      })();`, perRound);
    const plain = Array.from({ length: perRound }, () => curl('/openai/models').firstMs);
    // The first round warms both up (threads, connections, code) and is not counted.
    if (r === 0) continue;
    pageFirsts.push(...firsts);
    plainFirsts.push(...plain);
  }

  const page = await app.driver.executeAsyncScript(`
    const [events, big, done] = arguments;
    const b = window.__TRELLUNE_IPC__;
    const run = window.__benchRun;
    (async () => {
      const stream = await run('/events/' + events);
      const size = await run('/size/' + big);
      // Library commands while a long answer streams: the stream has a thread of its own.
      const idle = [];
      for (let i = 0; i < 20; i++) { const t = performance.now(); await b.invoke('library_open', '{}', {}); idle.push(performance.now() - t); }
      const during = [];
      const long = run('/trickle');
      for (let i = 0; i < 20; i++) { const t = performance.now(); await b.invoke('library_open', '{}', {}); during.push(performance.now() - t); }
      await b.invoke('ai_cancel', JSON.stringify({ id: window.__benchLastId() }), {});
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      done({ stream, size, idle: median(idle), during: median(during) });
    })();`, events, big);

  const plainStream = curl(`/events/${events}/models`);
  const plainSize = curl(`/size/${big}/models`);
  print('ai.first_byte_ms', trimmedMean(pageFirsts), 'ms');
  print('ai.first_byte_baseline_ms', trimmedMean(plainFirsts), 'ms');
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
