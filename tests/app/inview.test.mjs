// The real application: new topics, their titles as they are typed, and topics reached with the
// arrow keys stay inside the map's margins.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, useApp, waitForValue } from './harness.mjs';

const app = useApp(makeHome());
const MARGIN = 48;

/** The topic's box relative to the map element, and the map's size. */
const boxOf = (driver, label) =>
  driver.executeScript(
    `const m = document.querySelector('.qv-map').getBoundingClientRect();
     const e = document.querySelector('.qv-node-slot > .qv-node[aria-label="' + arguments[0] + '"]');
     const r = e?.getBoundingClientRect();
     return r ? { left: r.left - m.left, right: r.right - m.left, top: r.top - m.top, bottom: r.bottom - m.top, w: m.width, h: m.height } : null;`,
    label,
  );
// One pixel of slack for rounding.
const inside = (b) => b !== null && b.left >= MARGIN - 1 && b.right <= b.w - MARGIN + 1 && b.bottom <= b.h - MARGIN + 1 && b.top >= 0;

test('a chain of new topics typed off the right edge, and the way back with the arrow keys, stay in view', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready' && document.querySelector('.qv-node.is-editing') !== null"), 30_000);
  const keys = (...k) => driver.actions().sendKeys(...k).perform();
  await keys(Key.ESCAPE, Key.SPACE, 'Start', Key.ENTER);
  const levels = 12;
  for (let i = 1; i <= levels; i++) {
    await keys(Key.TAB, `Level ${i} of the chain`);
    // The title being typed is kept in view as it grows.
    await waitForValue(driver, (d) => boxOf(d, `Level ${i} of the chain`), inside);
    await keys(Key.ENTER);
  }
  const last = await boxOf(driver, `Level ${levels} of the chain`);
  const start = await boxOf(driver, 'Start');
  assert.ok(start === null || start.right < 0, `the chain outgrew the view: ${JSON.stringify(start)}`);
  assert.ok(inside(last));

  for (let i = 0; i < levels; i++) await keys(Key.ARROW_LEFT);
  await waitForValue(driver, (d) => boxOf(d, 'Start'), inside);
});
