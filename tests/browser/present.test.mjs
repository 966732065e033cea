// Presentation in Chromium on the sample map: it starts at the selected topic, steps with the keys,
// keeps other keys from the keymap, ends with Cmd/Ctrl+Enter or Escape, and returns to the outline
// it was started from.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { becomes, openSampleMap, useBrowser } from './harness.mjs';

const env = useBrowser();

const position = (page) => () => page.locator('.qv-present').textContent();
const presented = (page) => () =>
  page.evaluate(() => [...document.querySelectorAll('.qv-map .qv-node.is-current')].map((e) => e.querySelector('.qv-node__title').textContent));
const topicCount = (page) => async () => (await page.locator('.qv-statusrow').textContent()).match(/\d+ topics/)?.[0];

test('a presentation started at the fourth topic steps by keys, swallows plain keys and ends with Ctrl+Enter', async () => {
  const { page, errors } = await openSampleMap(env);
  await page.locator('.qv-map .qv-node', { has: page.locator('.qv-node__title:text-is("Tags")') }).click();
  const countBefore = await topicCount(page)();
  await page.keyboard.press('Control+Shift+Enter');
  await page.waitForSelector('.qv-present');
  assert.equal(await page.locator('.qv-floatbar').count(), 0);
  await becomes(page, position(page), '4 / 9');
  // The presented topic carries the accent mark, and only it.
  await becomes(page, presented(page), ['Tags']);
  const steps = [
    ['ArrowRight', '5 / 9'],
    ['Space', '6 / 9'],
    ['Backspace', '5 / 9'],
    ['End', '9 / 9'],
    ['PageDown', '9 / 9'],
    ['Home', '1 / 9'],
    ['ArrowUp', '1 / 9'],
    ['Tab', '1 / 9'],
    ['Enter', '2 / 9'],
  ];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    await becomes(page, position(page), want);
  }
  assert.equal(await topicCount(page)(), countBefore);
  assert.equal((await presented(page)()).length, 1);
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('.qv-present', { state: 'detached' });
  await page.waitForSelector('.qv-floatbar');
  await becomes(page, () => page.locator('.qv-map .qv-node.is-selected .qv-node__title').textContent(), 'Topics');
  await becomes(page, presented(page), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a presentation started in the outline returns to it', async () => {
  const { page, errors } = await openSampleMap(env);
  await page.keyboard.press('Control+2');
  // Keys wait while the switch plays.
  await page.waitForSelector('.qv-main:not([data-transitioning]) .qv-outline .qv-row');
  await page.keyboard.press('Control+Shift+Enter');
  await page.waitForSelector('.qv-present');
  await page.waitForSelector('.qv-map');
  await becomes(page, position(page), '1 / 9');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-outline .qv-row');
  assert.deepEqual(errors, []);
  await page.close();
});
