// Search and focus in Chromium on the sample map: the counter, stepping with Enter and Shift+Enter,
// a hit inside a collapsed branch revealed in one undo step, closing onto the current hit, and the
// focus root narrowing both the map and the search.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { becomes, openSampleMap, useBrowser } from './harness.mjs';

const env = useBrowser();

const counter = (page) => () => page.locator('.qv-search__count').textContent();
const marked = (page, cls) => () =>
  page.evaluate((c) => [...document.querySelectorAll(`.qv-map .qv-node.${c}`)].map((e) => e.querySelector('.qv-node__title').textContent), cls);
/**
 * The titles of the topics that the hits' outline goes round: each piece of it starts on its top
 * edge, 3.5 px above its topic's box (placed in the world by its margins) and within its width.
 */
const outlined = (page) => () =>
  page.evaluate(() => {
    const d = document.querySelector('.qv-map .qv-hitmarks path')?.getAttribute('d') ?? '';
    const starts = [...d.matchAll(/M(\S+) (\S+?)H/g)].map((m) => [Number(m[1]), Number(m[2])]);
    return [...document.querySelectorAll('.qv-map .qv-node')]
      .filter((el) => {
        const x = parseFloat(el.style.marginLeft);
        const y = parseFloat(el.style.marginTop);
        return starts.some(([sx, sy]) => Math.abs(sy - (y - 3.5)) < 0.01 && sx >= x && sx <= x + el.offsetWidth);
      })
      .map((e) => e.querySelector('.qv-node__title').textContent);
  });
const titles = (page) => () =>
  page.evaluate(() => [...document.querySelectorAll('.qv-map .qv-node')].map((e) => e.querySelector('.qv-node__title').textContent).sort());

test('typing counts the hits; Enter and Shift+Enter step round them; Escape selects the current one', async () => {
  const { page, errors } = await openSampleMap(env);
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.qv-search[role="search"] input:focus');
  assert.equal(await counter(page)(), '');
  // "Topics" holds the word only in its notes.
  await page.keyboard.type('LÍ');
  await becomes(page, counter(page), '1/3');
  // The current hit is marked on its topic, the others outlined.
  await becomes(page, marked(page, 'is-current'), ['Topics']);
  await becomes(page, outlined(page), ['Titles can hold\nseveral lines', 'Links']);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await becomes(page, counter(page), '3/3');
  await page.keyboard.press('Enter');
  await becomes(page, counter(page), '1/3');
  await page.keyboard.press('Shift+Enter');
  await becomes(page, counter(page), '3/3');
  await becomes(page, marked(page, 'is-current'), ['Links']);
  await becomes(page, outlined(page), ['Topics', 'Titles can hold\nseveral lines']);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-search', { state: 'detached' });
  await becomes(page, outlined(page), []);
  await becomes(page, marked(page, 'is-selected'), ['Links']);
  // The query stays for the next opening, whose search runs again.
  await page.keyboard.press('Control+f');
  await becomes(page, counter(page), '1/3');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('zzz');
  await becomes(page, counter(page), '0/0');
  assert.equal(await page.locator('.qv-search__next').isDisabled(), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a hit in a collapsed branch is revealed in one undo step; focus narrows the map and the search', async () => {
  const { page, errors } = await openSampleMap(env);
  assert.equal((await titles(page)()).includes('Hidden child'), false);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('hidden');
  await becomes(page, counter(page), '1/1');
  await becomes(page, marked(page, 'is-current'), ['Hidden child']);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+z');
  await becomes(page, async () => (await titles(page)()).includes('Hidden child'), false);
  // Focus on "Tasks": only its branch is shown and searched.
  await page.locator('.qv-map .qv-node', { has: page.locator('.qv-node__title:text-is("Tasks")') }).click();
  await page.keyboard.press('Control+Shift+f');
  await becomes(page, titles(page), ['Done', 'Half way', 'Tasks']);
  await page.keyboard.press('Control+f');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('a');
  await becomes(page, counter(page), '1/2');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Shift+f');
  await becomes(page, async () => (await titles(page)()).length > 3, true);
  assert.deepEqual(errors, []);
  await page.close();
});
