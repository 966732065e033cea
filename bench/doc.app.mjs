// Opening and autosaving large maps in the real application, each beside a baseline from the same run.
// The opens are measured on maps titled by number and again (figures named `.real.`) on maps with
// people's titles and notes (bench/bigMaps.mjs), whose titles wrap as people's do.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { mapText } from './bigMaps.mjs';
import { longestTask } from './frameTools.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
const runs = 5;
const ids10k = Array.from({ length: runs }, (_, i) => `bench10k${i}`);
for (const id of ids10k) writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, 10_000));
// Three large maps, each opened once: the median of three opens, where the median of two would be
// the slower one.
const ids100k = ['bench100k', 'bench100kb', 'bench100kc'];
for (const id of ids100k) writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, 100_000));
writeFileSync(path.join(maps, 'benchsmall.trellune'), mapText('benchsmall', 3));
const idsReal = { 20000: ['real20k', 'real20kb', 'real20kc'], 100000: ['real100k', 'real100kb', 'real100kc'] };
for (const [n, ids] of Object.entries(idsReal)) for (const id of ids) writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, Number(n), 20, true));

const app = await launchApp(home);
await waitForBoot(app.driver, 120_000);
// Opening and saving 100,000 topics takes a while on a busy machine.
await app.driver.manage().setTimeouts({ script: 900_000 });
const figures = await app.driver.executeAsyncScript(
  `const [ids, ids100k, idsReal, done] = arguments;
  (async () => {
    const t = window.__qvTest;
    const ipc = window.__TRELLUNE_IPC__;
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    ${longestTask}
    async function autosave(id) {
      await t.openMap(id);
      const text = await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), {});
      const parsed = JSON.parse(text);
      const main = [], total = [], base = [];
      for (let i = 0; i < 5; i++) {
        t.dispatch({ type: 'node.setTitle', id: t.rootId, title: 'Saved ' + i });
        // The autosave runs this long after the last change, when the change's own rendering and
        // motion are long over: they are no part of the save.
        await new Promise((r) => setTimeout(r, 1500));
        const { longest, total: all } = await longestTask(() => t.saveNow());
        main.push(longest);
        total.push(all);
        const s = performance.now();
        JSON.stringify(parsed, null, 1);
        base.push(performance.now() - s);
      }
      return [median(main), median(base), median(total)];
    }
    // Opening a map from the library to its first painted frame, and the longest task meanwhile,
    // beside reading and parsing its file: once with the text answered as a JSON string, once
    // answered as bytes and decoded, as the application reads it.
    async function opens(list) {
      const open = [], longest = [], base = [], bytesBase = [];
      for (const id of list) {
        await t.openMap('benchsmall');
        const { longest: task, total: all } = await longestTask(async () => {
          await t.openMap(id);
          await frames();
        });
        open.push(all);
        longest.push(task);
        const s = performance.now();
        JSON.parse(await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), {}));
        await frames();
        base.push(performance.now() - s);
        const b = performance.now();
        const bytes = await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), { answer: 'bytes' });
        JSON.parse(new TextDecoder().decode(bytes));
        await frames();
        bytesBase.push(performance.now() - b);
      }
      return [median(open), median(longest), median(base), median(bytesBase)];
    }
    const o10 = await opens(ids);
    const o100 = await opens(ids100k);
    const a10 = await autosave(ids[0]);
    const a100 = await autosave('bench100k');
    const real = {};
    for (const n of Object.keys(idsReal)) real[n] = await opens(idsReal[n]);
    done([o10[0], o10[2], ...a10, ...a100, o10[1], ...o100.slice(0, 3), o10[3], o100[3], real]);
  })().catch((e) => done(String(e)));`,
  ids10k,
  ids100k,
  idsReal,
);
await app.quit();
if (!Array.isArray(figures)) throw new Error(figures);
print('doc.open_ms.10000', figures[0]);
print('doc.open_baseline_ms.10000', figures[1]);
// The longest main-thread task of one autosave, beside one JSON.stringify of the same map in one
// task; the whole save's duration, slices and native write included, for information.
print('doc.autosave_main_ms.10000', figures[2]);
print('doc.autosave_baseline_ms.10000', figures[3]);
print('doc.autosave_total_ms.10000', figures[4]);
print('doc.autosave_main_ms.100000', figures[5]);
print('doc.autosave_baseline_ms.100000', figures[6]);
print('doc.autosave_total_ms.100000', figures[7]);
print('doc.open_longest_task_ms.10000', figures[8]);
print('doc.open_ms.100000', figures[9]);
print('doc.open_longest_task_ms.100000', figures[10]);
print('doc.open_baseline_ms.100000', figures[11]);
print('doc.open_bytes_baseline_ms.10000', figures[12]);
print('doc.open_bytes_baseline_ms.100000', figures[13]);
for (const [n, [open, longest, base, bytesBase]] of Object.entries(figures[14])) {
  print(`doc.open_ms.real.${n}`, open);
  print(`doc.open_baseline_ms.real.${n}`, base);
  print(`doc.open_bytes_baseline_ms.real.${n}`, bytesBase);
  print(`doc.open_longest_task_ms.real.${n}`, longest);
}
