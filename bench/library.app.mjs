// library_write through the real bridge, beside a plain write + fsync + rename of the same bytes,
// and the same body refused before any disk work (its identifier is not valid): what the trip of
// the bytes from the page to our command costs by itself.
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
for (const [label, size] of Object.entries(sizes)) {
  const runs = size > 1e6 ? 7 : 21;
  const bridged = await app.driver.executeAsyncScript(`
    const [size, runs, done] = arguments;
    (async () => {
      const ipc = window.__TRELLUNE_IPC__;
      const body = new Uint8Array(size).fill(97);
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const times = [];
      const trips = [];
      await ipc.invoke('library_write', body.slice().buffer, { id: 'bench' + size, dir: '', create: '1' });
      for (let i = 0; i < runs; i++) {
        const copy = body.slice().buffer;
        const t = performance.now();
        await ipc.invoke('library_write', copy, { id: 'bench' + size, dir: '', create: '0' });
        times.push(performance.now() - t);
        const again = body.slice().buffer;
        const u = performance.now();
        await ipc.invoke('library_write', again, { id: 'not an id', dir: '', create: '0' }).catch(() => undefined);
        trips.push(performance.now() - u);
      }
      done([median(times), median(trips)]);
    })().catch((e) => done([-1, -1]));`, size, runs);
  const bytes = Buffer.alloc(size, 97);
  const raw = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const tmp = path.join(rawDir, `.bench.${i}.tmp`);
    const fd = openSync(tmp, 'wx');
    writeSync(fd, bytes);
    fsyncSync(fd);
    closeSync(fd);
    renameSync(tmp, path.join(rawDir, 'bench.trellune'));
    const dir = openSync(rawDir, 'r');
    fsyncSync(dir);
    closeSync(dir);
    raw.push(performance.now() - t);
  }
  print(`library.write_ms.${label}`, bridged[0]);
  print(`library.bridge_trip_ms.${label}`, bridged[1]);
  print(`library.write_raw_ms.${label}`, median(raw));
}
await app.quit();
