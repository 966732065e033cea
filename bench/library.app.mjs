// library_write through the real bridge, beside a plain write + fsync + rename of the same bytes,
// and the same body refused before any disk work (its identifier is not valid): what the trip of
// the bytes from the page to our command costs by itself.
//
// The page's clock steps in whole milliseconds, a good part of one write of a megabyte, so each
// figure is the mean of many writes timed together in blocks, not the median of writes timed one by
// one. Blocks of bridged and plain writes take turns, the first of each pair changing from round to
// round, so that whatever else the machine does weighs on both alike.
import { closeSync, fsyncSync, mkdirSync, openSync, renameSync, writeSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);
// Per size: rounds, and writes in each timed block.
const sizes = {
  '10k': { size: 10 * 1024, rounds: 12, block: 20 },
  '1m': { size: 1024 * 1024, rounds: 16, block: 8 },
  '10m': { size: 10 * 1024 * 1024, rounds: 10, block: 3 },
};

const home = makeHome();
const app = await launchApp(home);
await waitForBoot(app.driver);
await app.driver.manage().setTimeouts({ script: 300_000 });
const rawDir = path.join(home.home, 'raw');
mkdirSync(rawDir, { recursive: true });

let n = 0;
// One plain write as the library does it: a new temporary file, written, flushed, renamed over the
// target, and the folder flushed.
function rawWrite(bytes) {
  const tmp = path.join(rawDir, `.bench.${n++}.tmp`);
  const fd = openSync(tmp, 'wx');
  writeSync(fd, bytes);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(tmp, path.join(rawDir, 'bench.trellune'));
  const dir = openSync(rawDir, 'r');
  fsyncSync(dir);
  closeSync(dir);
}

// The total time of `block` plain writes.
function rawBlock(bytes, block) {
  const t = performance.now();
  for (let i = 0; i < block; i++) rawWrite(bytes);
  return performance.now() - t;
}

// The total times of `block` bridged writes and of `block` refused trips, timed in the page; each
// body is copied before its block starts, as the page hands over a buffer it made.
const bridgedBlock = (size, block, create) => app.driver.executeAsyncScript(`
  const [size, block, create, done] = arguments;
  (async () => {
    const ipc = window.__TRELLUNE_IPC__;
    if (!window.__benchBody || window.__benchBody.length !== size) window.__benchBody = new Uint8Array(size).fill(97);
    const body = window.__benchBody;
    const headers = { id: 'bench' + size, dir: '', create: create ? '1' : '0' };
    let copies = Array.from({ length: block }, () => body.slice().buffer);
    const t = performance.now();
    for (const copy of copies) await ipc.invoke('library_write', copy, headers);
    const write = performance.now() - t;
    copies = Array.from({ length: block }, () => body.slice().buffer);
    const u = performance.now();
    for (const copy of copies) await ipc.invoke('library_write', copy, { id: 'not an id', dir: '', create: '0' }).catch(() => undefined);
    done([write, performance.now() - u]);
  })().catch(() => done([-1, -1]));`, size, block, create);

try {
  for (const [label, { size, rounds, block }] of Object.entries(sizes)) {
    const bytes = Buffer.alloc(size, 97);
    // Untimed first round: the map is created, and both paths have touched their folders once.
    await bridgedBlock(size, 1, true);
    rawBlock(bytes, 1);
    let write = 0, trip = 0, raw = 0;
    for (let i = 0; i < rounds; i++) {
      if (i % 2 === 1) raw += rawBlock(bytes, block);
      const [w, u] = await bridgedBlock(size, block, false);
      if (w < 0) throw new Error(`library_write of ${label} failed`);
      write += w;
      trip += u;
      if (i % 2 === 0) raw += rawBlock(bytes, block);
    }
    const count = rounds * block;
    print(`library.write_ms.${label}`, write / count);
    print(`library.bridge_trip_ms.${label}`, trip / count);
    print(`library.write_raw_ms.${label}`, raw / count);
  }
} finally {
  await app.quit();
}
