// The command bridge and start-up in the real application, each beside a baseline from the same run.
// Every application started here is ended before the next one starts, and the script ends on its own.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { mapText } from './bigMaps.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * From spawning the application to its page's first paint. An empty library (a new map is made) by
 * default; `returning`, a library holding a map of people's titles, many of them wrapping, which
 * opens as the last map edited.
 */
async function firstPaint(env, returning = false) {
  const home = makeHome();
  Object.assign(home.env, env);
  if (returning) {
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    mkdirSync(maps, { recursive: true });
    writeFileSync(path.join(maps, 'returning.trellune'), mapText('returning', 80, 6, true));
  }
  const spawnedAt = Date.now();
  const app = await launchApp(home);
  await app.driver.wait(() => app.driver.executeScript(
    "return performance.getEntriesByName('qv-first-paint').length > 0"), 20_000);
  const at = await app.driver.executeScript(
    "return performance.timeOrigin + performance.getEntriesByName('qv-first-paint')[0].startTime");
  await app.quit();
  return at - spawnedAt;
}

const runs = 5;
const page = [], returning = [], bare = [];
for (let i = 0; i < runs; i++) {
  page.push(await firstPaint({}));
  returning.push(await firstPaint({}, true));
  bare.push(await firstPaint({ TRELLUNE_BLANK_PAGE: '1' }));
}
print('start.first_paint_ms', median(page));
print('start.returning_first_paint_ms', median(returning));
print('start.bare_first_paint_ms', median(bare));

const home = makeHome();
const app = await launchApp(home);
await waitForBoot(app.driver);
const figures = await app.driver.executeAsyncScript(`
  const done = arguments[0];
  (async () => {
    const ipc = window.__TRELLUNE_IPC__;
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // The page's clock steps in whole milliseconds, so a round trip of a fraction of one is the
    // mean of many calls timed together, not the median of calls timed one by one.
    const calls = 2000;
    const meanOf = async (call) => {
      const t = performance.now();
      for (let i = 0; i < calls; i++) await call();
      return (performance.now() - t) / calls;
    };
    await meanOf(() => ipc.invoke('settings_path', '{}', {}));
    const trip = await meanOf(() => ipc.invoke('settings_path', '{}', {}));
    const local = await meanOf(() => Promise.resolve(JSON.parse(JSON.stringify('settings.json'))));
    const body = new Uint8Array(10 * 1024 * 1024).fill(65);
    const big = [], copy = [];
    for (let i = 0; i < 5; i++) {
      let t = performance.now();
      await ipc.invoke('library_write', body.slice().buffer, { id: 'benchmap', dir: '', create: '1' }).catch(() => null);
      big.push(performance.now() - t);
      t = performance.now();
      const b = body.slice().buffer;
      await Promise.resolve(new Uint8Array(b).length);
      copy.push(performance.now() - t);
    }
    done([trip, local, median(big), median(copy)]);
  })();`);
await app.quit();
print('bridge.roundtrip_ms', figures[0]);
print('bridge.roundtrip_baseline_ms', figures[1]);
print('bridge.body10mb_ms', figures[2]);
print('bridge.body10mb_baseline_ms', figures[3]);
