// library_write through the real bridge, beside a plain write + fsync + rename of the same bytes,
// and the same body refused before any disk work (its identifier is not valid): what the trip of
// the bytes from the page to our command costs by itself. The bridged and the plain writes take
// turns, so that whatever else the machine does weighs on both alike; each figure is a median.
import { closeSync, fsyncSync, mkdirSync, openSync, renameSync, writeSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sizes = { '10k': 10 * 1024, '1m': 1024 * 1024, '10m': 10 * 1024 * 1024 };

const home = makeHome();
const app = await launchApp(home);
await waitForBoot(app.driver);
const rawDir = path.join(home.home, 'raw');
mkdirSync(rawDir, { recursive: true });

// One plain write as the library does it: a new temporary file, written, flushed, renamed over the
// target, and the folder flushed.
function rawWrite(bytes, n) {
  const t = performance.now();
  const tmp = path.join(rawDir, `.bench.${n}.tmp`);
  const fd = openSync(tmp, 'wx');
  writeSync(fd, bytes);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(tmp, path.join(rawDir, 'bench.trellune'));
  const dir = openSync(rawDir, 'r');
  fsyncSync(dir);
  closeSync(dir);
  return performance.now() - t;
}

// One bridged write and one refused trip in the page: their times, or -1 each on a failure.
const bridgedWrite = (size, create) => app.driver.executeAsyncScript(`
  const [size, create, done] = arguments;
  (async () => {
    const ipc = window.__TRELLUNE_IPC__;
    if (!window.__benchBody || window.__benchBody.length !== size) window.__benchBody = new Uint8Array(size).fill(97);
    const body = window.__benchBody;
    const copy = body.slice().buffer;
    const t = performance.now();
    await ipc.invoke('library_write', copy, { id: 'bench' + size, dir: '', create: create ? '1' : '0' });
    const write = performance.now() - t;
    const again = body.slice().buffer;
    const u = performance.now();
    await ipc.invoke('library_write', again, { id: 'not an id', dir: '', create: '0' }).catch(() => undefined);
    done([write, performance.now() - u]);
  })().catch(() => done([-1, -1]));`, size, create);

let n = 0;
try {
  for (const [label, size] of Object.entries(sizes)) {
    const runs = size > 1e6 ? 15 : 31;
    const bytes = Buffer.alloc(size, 97);
    // Untimed first rounds: the map is created, and both paths have touched their folders once.
    await bridgedWrite(size, true);
    rawWrite(bytes, n++);
    const times = [];
    const trips = [];
    const raw = [];
    for (let i = 0; i < runs; i++) {
      const [write, trip] = await bridgedWrite(size, false);
      if (write < 0) throw new Error(`library_write of ${label} failed`);
      times.push(write);
      trips.push(trip);
      raw.push(rawWrite(bytes, n++));
    }
    print(`library.write_ms.${label}`, median(times));
    print(`library.bridge_trip_ms.${label}`, median(trips));
    print(`library.write_raw_ms.${label}`, median(raw));
  }
} finally {
  await app.quit();
}
