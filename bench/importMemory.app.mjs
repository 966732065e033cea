// The web process's peak memory while a Markdown outline of N topics is imported (handed to the
// application as a document to open, read, converted, stored in the library and opened), beside the
// peak while the same map is opened from the library, each in an application started afresh. N is
// 100,000 and the topic cap (read from ui/editor/model/limits.ts). The maps have people's titles
// and notes (bench/bigMaps.mjs).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot, webProcess } from '../tests/app/harness.mjs';
import { mapText, peopleTitles } from './bigMaps.mjs';

const print = (name, value) => console.log(`BENCH ${name} ${value.toFixed(1)} MB`);
const cap = Number(/export const TOPIC_CAP = ([\d_]+);/.exec(readFileSync('ui/editor/model/limits.ts', 'utf8'))[1].replaceAll('_', ''));
const sizes = (process.env.IMPORT_SIZES ?? `100000,${cap}`).split(',').map(Number);
const BRANCHES = 20;

/** The map `mapText(id, n, BRANCHES, true)` writes, as a Markdown outline: the root, its branches as headings, their topics as items. */
function markdownOf(id, n) {
  const { titles, notes } = peopleTitles(n);
  const lines = [`# Map ${id}`];
  for (let b = 1; b <= Math.min(BRANCHES, n - 1); b++) {
    lines.push('', `## ${titles[b]}`);
    if (notes[b] !== undefined) lines.push('', notes[b]);
    lines.push('');
    for (let i = b + BRANCHES; i < n; i += BRANCHES) {
      lines.push(`- ${titles[i]}`);
      if (notes[i] !== undefined) lines.push(`  ${notes[i]}`);
    }
  }
  return `${lines.join('\n')}\n`;
}

const peakMb = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

/** Starts the application on `home` with `args` and answers the web process's peak once the map `id` of `n` topics is open. */
async function peakUntilOpen(home, args, id, n) {
  const app = await launchApp(home, args);
  try {
    await waitForBoot(app.driver, 300_000);
    await app.driver.wait(() => app.driver.executeScript('return window.__qvTest.title === arguments[0]', `Map ${id}`), 1_800_000, 'the map did not open', 1000);
    const count = await app.driver.executeScript('return window.__qvTest.topics().length');
    if (count !== n) throw new Error(`the open map has ${count} topics, not ${n}`);
    // The first frames and what the open leaves to idle time belong to it too.
    await app.driver.executeAsyncScript('const done = arguments[0]; setTimeout(done, 3000);');
    return peakMb(webProcess(app));
  } finally {
    await app.quit();
  }
}

for (const n of sizes) {
  const id = `import${n}`;
  const opened = makeHome();
  const maps = path.join(opened.dataDir, 'Library', 'Maps');
  mkdirSync(maps, { recursive: true });
  writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, n, BRANCHES, true));
  const openPeak = await peakUntilOpen(opened, [], id, n);
  const imported = makeHome();
  const file = path.join(imported.home, `${id}.md`);
  writeFileSync(file, markdownOf(id, n));
  const importPeak = await peakUntilOpen(imported, [file], id, n);
  print(`import.peak_mb.${n}`, importPeak);
  print(`import.open_peak_mb.${n}`, openPeak);
}
