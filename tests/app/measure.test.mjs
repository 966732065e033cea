// The real application's web view: titles measured in the title worker, with the page's font faces
// loaded there, have the sizes the page measures for them, and the sizes the page measures are the
// sizes the topic elements take.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { makeHome, useApp } from './harness.mjs';
import { TITLES, WIDER_ON_PAGE, randomTitles } from '../support/titles.mjs';

const app = useApp(makeHome());

test('titles measured in the worker have the sizes the page measures, at every level', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready'"), 30_000);
  const misses = await driver.executeAsyncScript(
    `const [titles, done] = arguments;
    (async () => {
      // The page's faces for every title's characters are loaded first, as showing the titles would load them.
      await Promise.all(titles.map((s) => document.fonts.load('15px "Inter Variable"', s === '' ? 'x' : s)));
      await document.fonts.ready;
      const out = [];
      for (const depth of [0, 1, 2]) {
        const sizes = await window.__qvTest.titleSizes(titles, depth);
        if (!sizes || !sizes.worker) {
          out.push('no sizes from the worker at depth ' + depth);
          continue;
        }
        titles.forEach((title, i) => {
          const a = sizes.page[i];
          const b = sizes.worker[i];
          if (a.w !== b.w || a.h !== b.h) out.push(depth + ' ' + JSON.stringify(title) + ': page ' + a.w + '×' + a.h + ', worker ' + b.w + '×' + b.h);
        });
      }
      done(out);
    })().catch((e) => done([String(e)]));`,
    [...TITLES, ...WIDER_ON_PAGE.map(([t]) => t), ...randomTitles(3000, 42)],
  );
  assert.deepEqual(misses, []);
});

test('titles, the table and thousands drawn at random, measure as their elements lay them out: the same lines, within a pixel', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready'"), 30_000);
  await driver.manage().setTimeouts({ script: 300_000 });
  const misses = await driver.executeAsyncScript(
    `const [titles, done] = arguments;
    (async () => {
      const t = window.__qvTest;
      // Laid out once so that the faces of every script arrive before anything is compared.
      for (const depth of [0, 1, 2]) t.titleBoxes(titles, depth);
      await document.fonts.ready;
      t.clearSizes();
      const out = [];
      for (const depth of [0, 1, 2]) {
        const dom = t.titleBoxes(titles, depth);
        const sizes = await t.titleSizes(titles, depth);
        titles.forEach((title, i) => {
          const a = dom[i];
          const b = sizes.page[i];
          if (Math.abs(a.w - b.w) > 1 || Math.abs(a.h - b.h) > 1) out.push(depth + ' ' + JSON.stringify(title) + ': page ' + a.w + '×' + a.h + ', measured ' + b.w + '×' + b.h);
        });
      }
      done(out);
    })().catch((e) => done([String(e)]));`,
    [...TITLES, ...WIDER_ON_PAGE.map(([t]) => t), ...randomTitles(3000, 42)],
  );
  assert.deepEqual(misses, []);
});
