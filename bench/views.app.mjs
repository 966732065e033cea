// The pan over cross-branch elements in the real application's web view, beside a baseline from
// the same run:
// - extras.pan_frame_p95_ms.1000: the work of each frame of a wheel pan over the fitted 1,011-topic
//   map carrying 1,000 relationships, 200 summaries and 200 boundaries, beside the same pan before
//   they were added (extras.pan_baseline_p95_ms.1000);
// - extras.pan_interval_p95_ms.1000: the intervals between those frames' starts, which also hold
//   the engine's painting off the main thread, beside the same before the elements were added.
// The browser's figures of the same pan are in views.browser.mjs.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { branchMapText } from './bigMaps.mjs';
import { addExtras, panFrames } from './extrasPan.mjs';
import { frameTools } from './frameTools.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(2)} ${unit}`);

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
writeFileSync(path.join(maps, 'extras1000.trellune'), branchMapText('extras1000'));

/** Runs `fn` (a page function, maybe async) in the page and answers its result. */
const inPage = (driver, fn) =>
  driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    Promise.resolve().then(${fn}).then((v) => done({ v }), (e) => done({ error: String(e) }));`).then((r) => {
    if (r?.error) throw new Error(r.error);
    return r.v;
  });

const app = await launchApp(home);
try {
  await waitForBoot(app.driver, 120_000);
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const { driver } = app;
  await inPage(driver, frameTools);
  if (!(await inPage(driver, () => window.__qvTest.openMap('extras1000')))) throw new Error('the map did not open');
  // Until the map is drawn and still: the opening's own work is no part of the pan.
  await inPage(driver, async () => {
    const frames = (n) => new Promise((r) => { const f = () => (--n <= 0 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); });
    while (document.querySelectorAll('.qv-map .qv-node').length < 100) await frames(1);
    await frames(60);
  });
  const baseline = await inPage(driver, panFrames);
  if (!(await inPage(driver, addExtras))) throw new Error('the cross-branch elements were not added');
  const drawn = await inPage(driver, async () => {
    await new Promise((r) => { let n = 60; const f = () => (--n <= 0 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); });
    return document.querySelectorAll('.qv-rel, .qv-summary, .qv-boundary').length;
  });
  if (drawn === 0) throw new Error('no cross-branch element was drawn');
  const extras = await inPage(driver, panFrames);
  print('extras.pan_baseline_p95_ms.1000', baseline.work);
  print('extras.pan_frame_p95_ms.1000', extras.work);
  print('extras.pan_interval_baseline_p95_ms.1000', baseline.interval);
  print('extras.pan_interval_p95_ms.1000', extras.interval);
} finally {
  await app.quit();
}
