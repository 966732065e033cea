// Opening and autosaving large maps in the real application, each beside a baseline from the same run.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);

/** A balanced map file: the root, `branches` branches and the rest of the topics spread below them. */
function mapText(id, topics, branches = 20) {
  const nodes = { t0: { id: 't0', parentId: null, childIds: [], title: `Map ${id}`, tags: [], collapsed: false } };
  for (let i = 1; i < topics; i++) {
    const parent = i <= branches ? 't0' : `t${1 + ((i - 1) % branches)}`;
    nodes[`t${i}`] = { id: `t${i}`, parentId: parent, childIds: [], title: `Topic number ${i}`, tags: [], collapsed: false };
    nodes[parent].childIds.push(`t${i}`);
  }
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
const runs = 5;
const ids10k = Array.from({ length: runs }, (_, i) => `bench10k${i}`);
for (const id of ids10k) writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, 10_000));
writeFileSync(path.join(maps, 'bench100k.trellune'), mapText('bench100k', 100_000));
writeFileSync(path.join(maps, 'benchsmall.trellune'), mapText('benchsmall', 3));

const app = await launchApp(home);
await waitForBoot(app.driver, 120_000);
const figures = await app.driver.executeAsyncScript(
  `const [ids, done] = arguments;
  (async () => {
    const t = window.__qvTest;
    const ipc = window.__TRELLUNE_IPC__;
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // The time until every task the call queued on the main thread has run.
    const settled = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
    await t.openMap('benchsmall');
    const open = [], openBase = [];
    for (const id of ids) {
      let s = performance.now();
      await t.openMap(id);
      await frames();
      open.push(performance.now() - s);
      s = performance.now();
      JSON.parse(await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), {}));
      await frames();
      openBase.push(performance.now() - s);
    }
    async function autosave(id) {
      await t.openMap(id);
      const text = await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), {});
      const parsed = JSON.parse(text);
      const save = [], base = [];
      for (let i = 0; i < 5; i++) {
        t.dispatch({ type: 'node.setTitle', id: t.rootId, title: 'Saved ' + i });
        let s = performance.now();
        const p = t.saveNow();
        await settled();
        save.push(performance.now() - s);
        await p;
        s = performance.now();
        JSON.stringify(parsed, null, 1);
        await settled();
        base.push(performance.now() - s);
      }
      return [median(save), median(base)];
    }
    const a10 = await autosave(ids[0]);
    const a100 = await autosave('bench100k');
    done([median(open), median(openBase), ...a10, ...a100]);
  })().catch((e) => done(String(e)));`,
  ids10k,
);
await app.quit();
if (!Array.isArray(figures)) throw new Error(figures);
print('doc.open_ms.10000', figures[0]);
print('doc.open_baseline_ms.10000', figures[1]);
print('doc.autosave_main_ms.10000', figures[2]);
print('doc.autosave_baseline_ms.10000', figures[3]);
print('doc.autosave_main_ms.100000', figures[4]);
print('doc.autosave_baseline_ms.100000', figures[5]);
