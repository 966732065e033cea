// The real application's web view: a wheel over the map pans it, a drag on its background pans it,
// and nothing in the page scrolls or zooms meanwhile.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Key, Origin } from 'selenium-webdriver';
import { makeHome, useApp, waitForStill, waitForTitleEditing, waitForValue } from './harness.mjs';

const app = useApp(makeHome());

/** The map's transform, and how many of the page's elements are scrolled or how far the page is zoomed. */
const state = (driver) =>
  driver.executeScript(`const m = /translate\\(([-\\d.]+)px, ([-\\d.]+)px\\) scale\\(([\\d.]+)\\)/.exec(document.querySelector('.qv-world').style.transform);
    return { x: Number(m[1]), y: Number(m[2]), k: Number(m[3]), pageScale: window.visualViewport.scale,
      scrolled: [document.scrollingElement, ...document.querySelectorAll('*')].filter((e) => e.scrollTop !== 0 || e.scrollLeft !== 0).length };`);

test('the wheel and a drag on the background pan the map, and the page never scrolls', async () => {
  const { driver } = app;
  await waitForTitleEditing(driver);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitForStill(driver);
  const map = await driver.findElement({ css: '.qv-map' });
  const { width, height } = await map.getRect();
  const steps = [
    ['wheel', () => driver.actions().scroll(0, 0, 30, 40, map).perform(), [-30, -40]],
    [
      'drag on the background',
      // From near the map's left edge, where a new map has no topic.
      () =>
        driver
          .actions()
          .move({ origin: map, x: Math.round(-width / 2) + 20, y: Math.round(height / 4) })
          .press()
          .move({ origin: Origin.POINTER, x: 30, y: 20 })
          .move({ origin: Origin.POINTER, x: 30, y: 20 })
          .release()
          .perform(),
      [60, 40],
    ],
  ];
  let before = await state(driver);
  for (const [what, act, [dx, dy]] of steps) {
    await act();
    const after = await waitForValue(driver, state, (s) => s.x - before.x === dx && s.y - before.y === dy);
    assert.deepEqual({ k: after.k, pageScale: after.pageScale, scrolled: after.scrolled }, { k: before.k, pageScale: 1, scrolled: 0 }, what);
    before = after;
  }
});
