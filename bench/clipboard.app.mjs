// Pasting 100,000 copied topics into a map in the real application: the longest main-thread task from
// the paste until the map is shown with them, beside one JSON.parse of the same payload text in one
// task (the least a paste that parsed the payload in one go would hold the page). The payload has
// people's titles and notes.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { mapText, payloadText } from './bigMaps.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(1)} ${unit}`);
const N = 100_000;

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
writeFileSync(path.join(maps, 'pastehere.trellune'), mapText('pastehere', 3));
const payload = payloadText(N);

const app = await launchApp(home);
try {
  await waitForBoot(app.driver, 120_000);
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const figures = await app.driver.executeAsyncScript(
    `const [payload, done] = arguments;
    (async () => {
      const t = window.__qvTest;
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      // The longest stretch in which the main thread ran nothing else while the work ran: a timer
      // sets itself again and again, and each gap between two of its runs is the length of whatever
      // ran in between.
      async function longestTask(work) {
        let longest = 0, running = true;
        let last = performance.now();
        const beat = () => {
          const now = performance.now();
          longest = Math.max(longest, now - last);
          last = now;
          if (running) setTimeout(beat, 0);
        };
        setTimeout(beat, 0);
        await work();
        running = false;
        await new Promise((r) => setTimeout(r, 10));
        return longest;
      }
      const pastes = [], bases = [];
      for (let i = 0; i < 3; i++) {
        await t.openMap('pastehere');
        await frames();
        // Into a map of its own each time: the last paste's topics would only make the map larger.
        const before = t.topics().length;
        const ok = { value: false };
        pastes.push(await longestTask(async () => {
          ok.value = await t.paste(payload, '');
          await frames();
        }));
        if (!ok.value || t.topics().length !== before + ${N}) throw new Error('the paste did not insert the topics');
        t.runAction('edit.undo');
        await t.saveNow();
        await frames();
        const s = performance.now();
        JSON.parse(payload);
        bases.push(performance.now() - s);
      }
      const median = (xs) => [...xs].sort((a, b) => a - b)[1];
      done([median(pastes), median(bases)]);
    })().catch((e) => done(String(e)));`,
    payload,
  );
  if (!Array.isArray(figures)) throw new Error(figures);
  print(`clipboard.paste_longest_task_ms.${N}`, figures[0]);
  print(`clipboard.paste_baseline_ms.${N}`, figures[1]);
} finally {
  await app.quit();
}
