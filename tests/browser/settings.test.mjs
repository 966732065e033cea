// The settings page and the first-run tour in Chromium on the sample map: the tour's keys and
// buttons, `onboarded` recorded by an automatic tour and not by a replay, and the settings page's
// controls, key handling and focus return.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { becomes, useBrowser } from './harness.mjs';

const env = useBrowser();

async function open(query) {
  const page = await env.browser.newPage({ viewport: { width: 1200, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html?fixture=sample&${query}`);
  await page.waitForSelector('[data-status="ready"]');
  await page.waitForSelector('.qv-map .qv-node');
  return { page, errors };
}

const stored = (page) => () => page.evaluate(() => JSON.parse(localStorage.getItem('qv:settings') ?? '{}').settings ?? {});
const tourPage = (page) => () => page.evaluate(() => document.querySelector('.qv-tour')?.dataset.page ?? null);
const focused = (page) => () => page.evaluate(() => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label') || document.activeElement?.className);

test('the tour: Enter continues, a focused dot goes to its page, shortcuts stay out, Start records onboarded', async () => {
  const { page, errors } = await open('onboarding=1&lang=en');
  await page.waitForSelector('.qv-tour');
  assert.equal(await tourPage(page)(), 'keyboard');
  assert.equal(await focused(page)(), 'Continue');
  assert.equal(await page.getByRole('dialog').getAttribute('aria-modal'), 'true');
  await page.getByRole('dialog', { name: 'Map by keyboard' }).waitFor();

  // A letter and an editing shortcut reach neither the map nor the document.
  const title = () => page.evaluate(() => window.__qvTest.title);
  const before = await title();
  await page.keyboard.press('a');
  await page.keyboard.press('Control+d');
  assert.equal(await page.locator('.qv-node.is-editing').count(), 0);
  assert.equal(await title(), before);

  await page.keyboard.press('Enter');
  await becomes(page, tourPage(page), 'views');
  assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Skip' }).count(), 0);
  await page.getByRole('button', { name: 'Back' }).click();
  await becomes(page, tourPage(page), 'keyboard');

  await page.getByRole('button', { name: 'Page 2' }).focus();
  await page.keyboard.press('Enter');
  await becomes(page, tourPage(page), 'views');
  assert.equal(await page.getByRole('button', { name: 'Page 2' }).getAttribute('aria-current'), 'step');
  await page.getByRole('button', { name: 'Page 4' }).click();
  await becomes(page, tourPage(page), 'assistant');
  await page.getByRole('button', { name: 'Start' }).waitFor();

  // Tab stays inside the dialog.
  for (let i = 0; i < 8; i++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.querySelector('.qv-tour').contains(document.activeElement)), true);

  // Enter with the focus on no button presses Start, which closes the tour for good.
  await page.evaluate(() => document.querySelector('.qv-tour').focus());
  await page.keyboard.press('Enter');
  await becomes(page, tourPage(page), null);
  await becomes(page, async () => (await stored(page)()).onboarded, true);

  await page.reload();
  await page.waitForSelector('.qv-map .qv-node');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.locator('.qv-tour').count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Escape and the scrim close the tour; a replay from the settings page records nothing', async () => {
  const { page, errors } = await open('lang=en');
  assert.equal(await page.locator('.qv-tour').count(), 0, 'no tour without the onboarding parameter');
  await page.keyboard.press('Control+,');
  await page.getByRole('region', { name: 'Settings' }).waitFor();
  await page.getByRole('button', { name: 'Watch again' }).click();
  await page.waitForSelector('.qv-tour[data-page="keyboard"]');
  await page.keyboard.press('Escape');
  await becomes(page, tourPage(page), null);
  // Escape went to the tour alone: the settings page still shows.
  assert.equal(await page.locator('.qv-settingspage').count(), 1);

  await page.getByRole('button', { name: 'Watch again' }).click();
  await page.waitForSelector('.qv-tour');
  await page.getByRole('button', { name: 'Continue' }).click();
  await becomes(page, tourPage(page), 'views');
  await page.mouse.click(5, 5);
  await becomes(page, tourPage(page), null);
  // Each opening starts on the first page.
  await page.getByRole('button', { name: 'Watch again' }).click();
  await becomes(page, tourPage(page), 'keyboard');
  await page.getByRole('button', { name: 'Skip' }).click();
  await becomes(page, tourPage(page), null);
  assert.equal((await stored(page)()).onboarded, undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the settings page: crossed motion labels, the language pinned by the address, keys and focus return', async () => {
  const { page, errors } = await open('lang=en');
  await page.locator('.qv-map').focus();
  await page.keyboard.press('Control+,');
  const region = page.getByRole('region', { name: 'Settings' });
  await region.waitFor();

  const motion = region.getByRole('radiogroup', { name: 'Motion' });
  await motion.getByRole('radio', { name: 'Off' }).click();
  await becomes(page, async () => (await stored(page)()).reducedMotion, 'on');
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-reduced-motion')), true);
  await motion.getByRole('radio', { name: 'On' }).click();
  await becomes(page, async () => (await stored(page)()).reducedMotion, 'off');
  await motion.getByRole('radio', { name: 'Auto' }).click();
  await becomes(page, async () => (await stored(page)()).reducedMotion, 'system');

  await region.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Dark' }).click();
  await becomes(page, () => page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await region.getByRole('switch', { name: 'Confirm before deleting permanently' }).click();
  await becomes(page, async () => (await stored(page)()).confirmPurge, false);

  // The address pins English; the user's own pick switches at once and keeps following the setting.
  await region.getByRole('radiogroup', { name: 'Language' }).getByRole('radio', { name: '简体中文' }).click();
  await page.getByRole('region', { name: '设置' }).waitFor();
  await page.getByRole('region', { name: '设置' }).getByRole('radiogroup', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await region.waitFor();

  // Typing in the base-URL field works; Ctrl+Z and Delete edit nothing in the map.
  const title = () => page.evaluate(() => window.__qvTest.title);
  const before = await title();
  await region.getByRole('button', { name: 'Provider' }).click();
  await page.getByRole('menuitemcheckbox', { name: 'Custom (OpenAI-compatible)' }).click();
  const url = region.getByRole('textbox', { name: 'Base URL' });
  await url.click();
  await page.keyboard.type('https://llm.example/v1');
  await becomes(page, () => url.inputValue(), 'https://llm.example/v1');
  await becomes(page, () => region.getByText('sent only to llm.example.', { exact: false }).count(), 1);
  await region.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Dark' }).focus();
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Tab');
  assert.equal(await title(), before);
  assert.equal(await page.evaluate(() => window.__qvTest.dirty), false);

  // Escape closes the page and hands the focus back to the map's armed title that had it.
  await page.keyboard.press('Escape');
  await becomes(page, () => page.locator('.qv-settingspage').count(), 0);
  await becomes(page, () => page.evaluate(() => document.activeElement?.closest('.qv-map .qv-node.is-selected') !== null), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the illustrations loop, and stand still with motion reduced', async () => {
  const loops = (page) =>
    page.evaluate(() =>
      [...new Set(document.querySelector('.qv-tour').getAnimations({ subtree: true })
        .filter((a) => a.effect.getTiming().iterations === Infinity)
        .map((a) => a.effect.getTiming().duration))].sort((x, y) => x - y));
  const { page, errors } = await open('onboarding=1&lang=en');
  await page.waitForSelector('.qv-tour[data-page="keyboard"]');
  assert.deepEqual(await loops(page), [1100, 3200]);
  await page.getByRole('button', { name: 'Page 2' }).click();
  await becomes(page, () => loops(page), [6400]);
  await page.getByRole('button', { name: 'Page 4' }).click();
  await becomes(page, () => loops(page), [6400]);

  await page.emulateMedia({ reducedMotion: 'reduce' });
  await becomes(page, () => loops(page), []);
  // Standing still, the assistant's reply and the grown topics are in the picture.
  assert.equal(await page.locator('.qv-tour__reply').evaluate((e) => getComputedStyle(e).opacity), '1');
  assert.equal(await page.locator('.qv-tour__marked').last().evaluate((e) => getComputedStyle(e).opacity), '1');
  assert.deepEqual(errors, []);
  await page.close();
});
