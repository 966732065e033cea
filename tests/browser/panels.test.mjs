// The floating toolbar and the inspector in Chromium on the sample map: the toolbar's buttons run
// their actions, the inspector edits tags, priority and the link of the selected topics in one undo
// step each, and a window too narrow for the toolbar closes the right panel until there is room.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, becomes, openSampleMap, useBrowser } from './harness.mjs';

const env = useBrowser();

const topic = (page, title) => page.locator('.qv-map .qv-node', { has: page.locator(`.qv-node__title:text-is("${title}")`) });
const chips = (page) => () => page.locator('.qv-insp__tag').allTextContents();
const head = (page) => () => page.locator('.qv-insp .qv-panelhead').textContent();

test('the toolbar opens find and the inspector; the inspector edits tags, priority and links in one step each', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await page.getByRole('button', { name: 'Find', exact: true }).click();
  await page.waitForSelector('.qv-search input:focus');
  await becomes(page, () => page.getByRole('button', { name: 'Find', exact: true }).getAttribute('aria-pressed'), 'true');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Inspector', exact: true }).click();
  await page.waitForSelector('.qv-insp');

  await topic(page, 'Tags').click();
  await becomes(page, chips(page), ['idea', 'later']);
  await page.getByLabel('New tag').fill('  new   tag  ');
  await page.keyboard.press('Enter');
  await becomes(page, chips(page), ['idea', 'later', 'new tag']);
  await page.keyboard.press('Backspace');
  await becomes(page, chips(page), ['idea', 'later']);

  await page.getByLabel('Link address').fill('example.com/page');
  await page.keyboard.press('Enter');
  await becomes(page, () => page.getByLabel('Link address').inputValue(), 'https://example.com/page');
  await page.getByRole('button', { name: 'Open link' }).waitFor();
  await page.getByLabel('Link address').fill('just words');
  await page.keyboard.press('Enter');
  await becomes(page, () => page.getByRole('button', { name: 'Open link' }).count(), 0);

  // Two topics: only the shared sections, and one undo step for both.
  await topic(page, 'Done').click();
  await topic(page, 'Half way').click({ modifiers: ['Shift'] });
  await becomes(page, head(page), '2 topics');
  assert.equal(await page.locator('.qv-insp__link').count(), 0);
  await page.getByRole('radiogroup', { name: 'Priority' }).getByRole('radio', { name: 'P2' }).click();
  const priorities = () => page.evaluate(() => [...document.querySelectorAll('.qv-map .qv-node')].filter((e) => e.querySelector('.qv-node__prio')).length);
  await becomes(page, priorities, 2);
  await topic(page, 'Done').click();
  await page.keyboard.press('Control+z');
  await becomes(page, priorities, 1);
  await page.screenshot({ path: `${artifacts}/inspector.png` });
  assert.deepEqual(errors, []);
  await page.close();
});

test('a window too narrow for the toolbar closes the right panel and reopens it when there is room', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await page.keyboard.press('Control+i');
  await page.waitForSelector('.qv-insp');
  await page.setViewportSize({ width: 500, height: 800 });
  await becomes(page, () => page.locator('.qv-insp').count(), 0);
  await page.setViewportSize({ width: 1400, height: 800 });
  await becomes(page, () => page.locator('.qv-insp').count(), 1);
  assert.deepEqual(errors, []);
  await page.close();
});
