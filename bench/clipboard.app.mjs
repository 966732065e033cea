// Pasting 100,000 copied topics into a map in the real application: the longest main-thread task from
// the paste until the map is shown with them, beside one JSON.parse of the same payload text in one
// task (the least a paste that parsed the payload in one go would hold the page). The payload has
// people's titles and notes, other titles each time, as a user's next paste has: titles the page
// measured for an earlier paste would cost it nothing. The same kind of topics pasted as an indented
// Markdown list from another program are measured the same way, beside splitting that text into
// trimmed lines. Each figure is the median of three pastes.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { mapText, payloadText } from './bigMaps.mjs';
import { longestTask } from './frameTools.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(1)} ${unit}`);
const N = 100_000;
const RUNS = 3;

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
writeFileSync(path.join(maps, 'pastehere.trellune'), mapText('pastehere', 3));

/** The payload's topics as a Markdown list: "- title", two spaces a level deeper, in the payload's order. */
function markdownList(json) {
  const { rootIds, nodes } = JSON.parse(json);
  const lines = [];
  const todo = rootIds.map((id) => [id, 0]).reverse();
  while (todo.length > 0) {
    const [id, depth] = todo.pop();
    lines.push(`${'  '.repeat(depth)}- ${nodes[id].title}`);
    for (const c of [...nodes[id].childIds].reverse()) todo.push([c, depth + 1]);
  }
  return lines.join('\n');
}

const app = await launchApp(home);
try {
  await waitForBoot(app.driver, 120_000);
  await app.driver.manage().setTimeouts({ script: 900_000 });
  /**
   * One paste into the small map as it was (the paste's topics are undone and saved afterwards):
   * its longest main-thread task, and the baseline's time on the same text.
   */
  const paste = async (json, text) => {
    const out = await app.driver.executeAsyncScript(
      `const [json, text, done] = arguments;
      (async () => {
        const t = window.__qvTest;
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        ${longestTask}
        await t.openMap('pastehere');
        await frames();
        const before = t.topics().length;
        let ok = false;
        const { longest } = await longestTask(async () => {
          ok = await t.paste(json, text);
          await frames();
        });
        if (!ok || t.topics().length !== before + ${N}) throw new Error('the paste did not insert the topics');
        t.runAction('edit.undo');
        await t.saveNow();
        await frames();
        const s = performance.now();
        if (json !== null) JSON.parse(json);
        else text.split('\\n').map((l) => l.trim());
        return [longest, performance.now() - s];
      })().then(done, (e) => done(String(e)));`,
      json,
      text,
    );
    if (!Array.isArray(out)) throw new Error(out);
    return out;
  };
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const copied = [];
  const typed = [];
  for (let i = 0; i < RUNS; i++) {
    copied.push(await paste(payloadText(N, 2 + i), ''));
    typed.push(await paste(null, markdownList(payloadText(N, 2 + RUNS + i))));
  }
  const figures = [median(copied.map((f) => f[0])), median(copied.map((f) => f[1])), median(typed.map((f) => f[0])), median(typed.map((f) => f[1]))];
  print(`clipboard.paste_longest_task_ms.${N}`, figures[0]);
  print(`clipboard.paste_baseline_ms.${N}`, figures[1]);
  print(`clipboard.paste_text_longest_task_ms.${N}`, figures[2]);
  print(`clipboard.paste_text_baseline_ms.${N}`, figures[3]);
} finally {
  await app.quit();
}
