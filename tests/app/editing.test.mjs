// The real application: a small map built with the keyboard only, kept across a restart.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { appEnded, launchApp, makeHome, waitForTitleEditing } from './harness.mjs';

const artifacts = 'test-artifacts';

/** The shown topics as [level, title] in the map's order. */
const topics = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.qv-node-slot > .qv-node')]
    .map((e) => [Number(e.getAttribute('aria-level')), e.getAttribute('aria-label')]);`);

async function until(driver, what, ms = 60_000) {
  let last;
  try {
    await driver.wait(async () => what((last = await topics(driver))), ms);
  } catch (e) {
    throw new Error(`${e.message}; last ${JSON.stringify(last)}`);
  }
  return last;
}

/**
 * Closes the window as the user would: the page saves, then closes it, and the application ends.
 * (Ending the WebDriver session at once would stop the process before the page's save is done.)
 */
async function closeThroughPage(app) {
  await app.driver.close();
  assert.equal(await appEnded(app), true, 'the application ended after its window closed');
}

async function shot(driver, name) {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(`${artifacts}/${name}.png`, await driver.takeScreenshot(), 'base64');
}

test('a map typed with keys only is saved on quit and there after a restart', async () => {
  const home = makeHome();
  const want = [
    [1, 'Trip'],
    [2, 'Alpha'],
    [2, 'Beta'],
    [3, 'Gamma'],
  ];
  let app = await launchApp(home);
  try {
    const { driver } = app;
    // A new library opens a new map with its root title being edited.
    await driver.wait(
      () =>
        driver.executeScript(`return document.querySelector('[data-status]')?.dataset.status === 'ready' && document.hasFocus()
          && document.activeElement === document.querySelector('.qv-node.is-editing .qv-editable')`),
      60_000,
    );
    const keys = (...k) => driver.actions().sendKeys(...k).perform();
    await keys(Key.ESCAPE);
    await keys(Key.SPACE, 'Trip', Key.ENTER);
    await keys(Key.TAB, 'Alpha', Key.ENTER);
    await keys(Key.ENTER, 'Beta', Key.TAB, 'Gamma', Key.ENTER);
    const built = await until(driver, (t) => t.length === want.length && t.every((x) => !x[1].includes('\u200b')));
    assert.deepEqual(built, want);
    await shot(driver, 'app-editing-built');
    await closeThroughPage(app);
  } finally {
    await app.quit();
  }
  app = await launchApp(home);
  try {
    const { driver } = app;
    const again = await until(app.driver, (t) => t.length === want.length);
    assert.deepEqual(again, want);
    assert.equal(await driver.getTitle(), 'Trip');
    await shot(driver, 'app-editing-reopened');
  } finally {
    await app.quit();
  }
});

test('the first words typed into a new map replace its root title', async () => {
  const app = await launchApp(makeHome());
  try {
    const { driver } = app;
    await waitForTitleEditing(driver);
    await driver.actions().sendKeys('Holiday plans', Key.ENTER).perform();
    assert.deepEqual(await until(driver, (t) => t.length === 1 && !t[0][1].includes('\u200b') && t[0][1] !== 'Central Topic'), [[1, 'Holiday plans']]);
  } finally {
    await app.quit();
  }
});
