// The update banner and the support prompt in Chromium, on the page's in-browser imitations of the
// update and support commands ("updater" and "support" address parameters). The page's clock stops
// once the page is up, so the imitated download moves only when a test runs the clock.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, pauseClock, useBrowser } from './harness.mjs';

const env = useBrowser();
const HOUR = 3_600_000;
/** The imitation's pause between chunks. */
const CHUNK_MS = 250;

/** Opens the sample map with the given modes; `checkedAgo` seeds the time of the last update check. */
async function openWith({ updater, support, checkedAgo }) {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const logged = [];
  page.on('console', (m) => {
    if (m.type() === 'error') logged.push(m.text());
  });
  await page.clock.install();
  if (checkedAgo !== undefined) {
    await page.addInitScript((ago) => {
      localStorage.setItem('qv:settings', JSON.stringify({ settings: { updateCheckedAt: Date.now() - ago } }));
    }, checkedAgo);
  }
  const params = new URLSearchParams({ fixture: 'sample' });
  if (updater) params.set('updater', updater);
  if (support) params.set('support', support);
  await page.goto(`${env.server.origin}/index.html?${params}`);
  await page.waitForSelector('[data-status="ready"]');
  await pauseClock(page);
  // Lets the page's own promise chains (the start-up check, the support status) finish.
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  return { page, errors, logged };
}

const banner = (page) => page.getByRole('region', { name: 'Update' });
const prompt = (page) => page.getByRole('region', { name: 'Support Quon' });
const storedCheck = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('qv:settings') ?? '{}').settings?.updateCheckedAt ?? null);

/** The banner's bar and its text, as a person (or a screen reader) reads them. */
async function bar(page) {
  const b = banner(page).getByRole('progressbar', { name: 'Downloading' });
  return { now: await b.getAttribute('aria-valuenow'), text: await banner(page).locator('.qv-progress__text').textContent() };
}

test('a found update: the banner, a download with its bar, then reopen; Escape closes it and gives focus back', async () => {
  const { page, errors } = await openWith({ updater: 'available', support: 'due' });
  await banner(page).waitFor();
  assert.equal(await banner(page).locator('.qv-notice__title').textContent(), 'New version 0.9.0');
  assert.equal(typeof (await storedCheck(page)), 'number', 'the check time is kept');
  // The banner was wanted in this launch: no support prompt, though it is due.
  assert.equal(await page.locator('.qv-support .qv-notice').count(), 0);

  await banner(page).getByRole('button', { name: 'Update' }).click();
  assert.deepEqual(await bar(page), { now: null, text: '' }, 'nothing received yet: no share known');
  assert.equal(await banner(page).locator('.qv-btn--solid').evaluate((b) => getComputedStyle(b).visibility), 'hidden');
  await page.clock.runFor(CHUNK_MS);
  await page.waitForFunction(() => document.querySelector('.qv-progress')?.getAttribute('aria-valuenow') === '25');
  assert.deepEqual(await bar(page), { now: '25', text: '25%' });
  await page.screenshot({ path: `${artifacts}/update-downloading.png` });
  await page.clock.runFor(3 * CHUNK_MS);
  await banner(page).getByRole('button', { name: 'Reopen to finish' }).waitFor();
  assert.equal(await banner(page).getByRole('progressbar').count(), 0);
  await page.screenshot({ path: `${artifacts}/update-installed.png` });

  const before = page.locator('#qv-library button').first();
  await before.focus();
  await page.locator('.qv-notice--update').focus();
  await page.keyboard.press('Escape');
  await banner(page).waitFor({ state: 'detached' });
  assert.equal(await before.evaluate((b) => b === document.activeElement), true, 'focus is back where it was');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a download of unknown length shows no share; its failure is said, and Enter on the card tries again', async () => {
  const { page, errors, logged } = await openWith({ updater: 'downloadFail' });
  await banner(page).getByRole('button', { name: 'Update' }).click();
  await page.clock.runFor(2 * CHUNK_MS);
  await page.waitForFunction(() => document.querySelector('.qv-progress__fill')?.style.transform === 'scaleX(0)');
  assert.deepEqual(await bar(page), { now: null, text: '' }, 'chunks without a total keep the bar indeterminate');
  await page.clock.runFor(CHUNK_MS);
  await banner(page).getByText('Couldn’t download the update').waitFor();
  assert.ok(logged.some((t) => t.startsWith('[updater] download or install failed')), logged.join('\n'));

  await page.locator('.qv-notice--update').focus();
  await page.keyboard.press('Enter');
  await banner(page).getByRole('progressbar').waitFor();
  // Enter does nothing more while the download runs, and Control+Enter never presses the button.
  await page.keyboard.press('Enter');
  assert.equal(await banner(page).getByRole('progressbar').count(), 1);
  await page.clock.runFor(3 * CHUNK_MS);
  await banner(page).getByText('Couldn’t download the update').waitFor();
  await page.keyboard.press('Control+Enter');
  assert.equal(await banner(page).getByRole('progressbar').count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('nothing shows when updates are off, current or the check fails; the check time is kept only when configured', async () => {
  for (const [updater, checked] of [['off', false], ['current', true], ['checkFail', true], [undefined, false]]) {
    const { page, errors, logged } = await openWith({ updater });
    await page.locator('.qv-notices').waitFor({ state: 'attached' });
    assert.equal(await page.locator('.qv-notice').count(), 0, `${updater}: no card`);
    assert.equal(typeof (await storedCheck(page)) === 'number', checked, `${updater}: check time kept`);
    assert.equal(logged.some((t) => t.startsWith('[updater] check failed')), updater === 'checkFail');
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('the daily check: 23 hours after the last one none runs, 24 hours after it one does', async () => {
  for (const [ago, runs] of [[23 * HOUR, false], [24 * HOUR, true], [-HOUR, true]]) {
    const { page, errors } = await openWith({ updater: 'available', support: 'due', checkedAgo: ago });
    // The support prompt comes only once the start-up check has ended, and only without a banner.
    await (runs ? banner(page) : prompt(page)).waitFor();
    assert.equal(await banner(page).count(), runs ? 1 : 0, `${ago / HOUR} h`);
    assert.equal(await prompt(page).count(), runs ? 0 : 1, `${ago / HOUR} h`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('the support prompt: Support, its close button and Escape each dismiss it; it is not shown when not due', async () => {
  for (const how of ['support', 'close', 'escape']) {
    const { page, errors } = await openWith({ support: 'due' });
    await prompt(page).waitFor();
    assert.equal(await prompt(page).locator('.qv-notice__text').textContent(), 'Quon is free and complete. If it helps you, you can support it.');
    if (how === 'support') {
      await page.screenshot({ path: `${artifacts}/support-prompt.png` });
      await prompt(page).getByRole('button', { name: 'Support' }).click();
    } else if (how === 'close') {
      await prompt(page).getByRole('button', { name: 'Close' }).click();
    } else {
      await prompt(page).focus();
      await page.keyboard.press('Escape');
    }
    await prompt(page).waitFor({ state: 'detached' });
    // Focus and leaving the window ask again: the dismissal holds.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
    assert.equal(await prompt(page).count(), 0, how);
    assert.equal(await page.locator('.qv-toast').count(), 0, 'the page opened without a complaint');
    assert.deepEqual(errors, []);
    await page.close();
  }
  for (const support of ['on', 'off']) {
    const { page } = await openWith({ support });
    await page.locator('.qv-support').waitFor({ state: 'attached' });
    assert.equal(await prompt(page).count(), 0, support);
    await page.close();
  }
});
