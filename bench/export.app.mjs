// Image export of large maps in the real application, each figure beside its baseline from the same
// run: PNG and PDF beside the same map's PNG drawn by the fallback renderer, the SVG beside
// serialising the map view's own elements, and the longest main-thread task during a PNG export.
// The export times include handing the file to the caller in base64, as the fallback's do.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';
import { treeMapText } from './bigMaps.mjs';
import { longestTask } from './frameTools.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(1)} ${unit}`);

const home = makeHome();
const maps = path.join(home.dataDir, 'Library', 'Maps');
mkdirSync(maps, { recursive: true });
// 1,011 topics: the root, 10 branches and 100 topics under each. 10,000 topics: 10 branches, then two
// children a topic; a map of 10,000 leaves side by side would be taller than any image can be.
const sizes = process.env.EXPORT_SIZES ? process.env.EXPORT_SIZES.split(',').map(Number) : [1011, 10000];
const shapes = { 1011: [10, 100], 10000: [10, 2] };
for (const n of sizes) writeFileSync(path.join(maps, `export${n}.trellune`), treeMapText(`export${n}`, n, shapes[n] ?? [10, 2]));

let failed = false;
const app = await launchApp(home);
try {
  await waitForBoot(app.driver, 120_000);
  await app.driver.manage().setTimeouts({ script: 800_000 });
  for (const n of sizes) {
    const f = await app.driver.executeAsyncScript(
      `const [id, longestWanted, done] = arguments;
      (async () => {
        const t = window.__qvTest;
        await t.openMap(id);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        // A failed export gives no figure; its error is kept to be named.
        const errors = {};
        const time = async (work, name) => {
          const s = performance.now();
          try { await work(); } catch (e) { errors[name] = String(e); return NaN; }
          return performance.now() - s;
        };
        ${longestTask}
        await t.exportFile('svg');
        const runs = longestWanted ? 1 : 3, out = { png: [], pdf: [], fallback: [], svg: [], base: [] };
        for (let i = 0; i < runs; i++) {
          out.svg.push(await time(() => t.exportFile('svg'), 'svg'));
          out.base.push(await time(async () => new XMLSerializer().serializeToString(document.querySelector('.qv-map')), 'base'));
          out.png.push(await time(() => t.exportFile('png'), 'png'));
          out.pdf.push(await time(() => t.exportFile('pdf'), 'pdf'));
          out.fallback.push(await time(() => t.exportFile('png', true), 'fallback'));
        }
        const longest = longestWanted ? (await longestTask(() => t.exportFile('png'))).longest : null;
        return { png: median(out.png), pdf: median(out.pdf), fallback: median(out.fallback), svg: median(out.svg), base: median(out.base), longest, errors };
      })().then(done, (e) => done({ error: String(e) }));`,
      `export${n}`,
      n === 10000,
    );
    if (!f || f.error) throw new Error(`export of ${n} topics failed: ${JSON.stringify(f)}`);
    const figures = [
      ['png', `export.png_ms.${n}`],
      ['pdf', `export.pdf_ms.${n}`],
      ['fallback', `export.fallback_png_ms.${n}`],
      ['svg', `export.svg_ms.${n}`],
      ['base', `export.svg_baseline_ms.${n}`],
    ];
    for (const [key, name] of figures) {
      if (f.errors[key] === undefined) print(name, f[key]);
      else {
        console.error(`BENCH-FAILED ${name}: ${f.errors[key]}`);
        failed = true;
      }
    }
    if (f.longest !== null) print(`export.longest_task_ms.${n}`, f.longest);
  }
} finally {
  await app.quit();
}
if (failed) process.exit(1);
