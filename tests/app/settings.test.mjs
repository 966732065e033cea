// The real application: the first start shows the tour with its solid button focused, and Skip
// records it as seen; the settings page changes the theme, the language and the motion, and each
// choice survives a restart. Screenshots of the settings page and the tour in both looks and both
// languages are kept.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { chord, launchApp, makeHome, saveScreenshot, waitForBoot, waitForValue } from './harness.mjs';

const look = (driver) =>
  driver.executeScript(`const root = document.documentElement;
    return { status: document.querySelector('[data-status]')?.dataset.status,
      tour: document.querySelector('.qv-tour')?.dataset.page ?? null,
      settings: document.querySelector('.qv-settingspage')?.getAttribute('aria-label') ?? null,
      theme: root.dataset.theme ?? null, reduced: root.hasAttribute('data-reduced-motion'),
      map: document.querySelector('.qv-map:not([hidden])') !== null };`);
const waitFor = (driver, what) => waitForValue(driver, look, what, 60_000);
/** The settings record in the file; empty until the file is first written. */
const stored = (home) => {
  try {
    return JSON.parse(readFileSync(path.join(home.dataDir, 'settings.json'), 'utf8')).settings ?? {};
  } catch {
    return {};
  }
};

/** Clicks the option named `option` of the settings page's choice row named `row`. */
async function choose(driver, row, option) {
  const group = await driver.findElement(By.css(`.qv-settingspage [role="radiogroup"][aria-label="${row}"]`));
  const radios = await group.findElements(By.css('[role="radio"]'));
  for (const radio of radios) {
    if ((await radio.getAttribute('textContent')) === option) return radio.click();
  }
  throw new Error(`no option ${option} in ${row}`);
}

async function clickButton(driver, text) {
  const buttons = await driver.findElements(By.css('button'));
  for (const button of buttons) {
    if ((await button.isDisplayed()) && (await button.getText()) === text) return button.click();
  }
  throw new Error(`no button ${text}`);
}

/** Replays the tour from the settings page, keeps its picture and closes it with Escape. */
async function tourShot(driver, name) {
  const rows = await driver.findElements(By.css('.qv-settingspage .qv-settings__row'));
  for (const row of rows) {
    const text = await row.getText();
    if (!text.startsWith('Tutorial') && !text.startsWith('教程')) continue;
    const button = await row.findElement(By.css('button'));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", button);
    await button.click();
  }
  await waitFor(driver, (s) => s.tour === 'keyboard');
  await settled(driver, '.qv-tour');
  await saveScreenshot(driver, name);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(driver, (s) => s.tour === null && s.settings !== null);
  await driver.executeScript("document.querySelector('.qv-settingspage').scrollTop = 0");
}

/** Waits until the entrance and the transitions inside the element have ended; loops go on. */
async function settled(driver, selector) {
  await driver.wait(
    () =>
      driver.executeScript(`const e = document.querySelector(arguments[0]);
        return e !== null && e.getAnimations({ subtree: true })
          .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`, selector),
    30_000,
  );
}

test('first start: the tour shows and Skip records it; settings survive a restart; screenshots', async () => {
  const home = makeHome({ firstStart: true });
  let app = await launchApp(home);
  try {
    const { driver } = app;
    await waitForBoot(driver);
    await waitFor(driver, (s) => s.tour === 'keyboard' && s.map);
    await settled(driver, '.qv-tour');
    await saveScreenshot(driver, 'tour-first-start');
    assert.equal(
      await driver.executeScript("return document.querySelector('.qv-tour__text').textContent"),
      'Enter adds a sibling, Tab adds a child. Write as fast as you think.',
    );
    // A keyboard user starts inside the tour: Space presses its solid button, which has the focus.
    const focused = () => driver.executeScript('return document.activeElement?.textContent ?? null');
    await waitForValue(driver, focused, (text) => text === 'Continue');
    await driver.actions().sendKeys(Key.SPACE).perform();
    await waitFor(driver, (s) => s.tour === 'views');
    await clickButton(driver, 'Back');
    await waitFor(driver, (s) => s.tour === 'keyboard');
    await clickButton(driver, 'Skip');
    await waitFor(driver, (s) => s.tour === null);
    await driver.wait(() => stored(home).onboarded === true, 30_000);

    await chord(driver, [Key.CONTROL], ',');
    await waitFor(driver, (s) => s.settings === 'Settings');
    // Each look in turn: [row, option, what the page shows then, the pictures' suffix].
    const looks = [
      ['Theme', 'Light', (s) => s.theme === 'light', 'light-en'],
      ['Theme', 'Dark', (s) => s.theme === 'dark', 'dark-en'],
      ['Language', '简体中文', (s) => s.settings === '设置', 'dark-zh'],
      ['主题', '浅色', (s) => s.theme === 'light', 'light-zh'],
    ];
    for (const [row, option, shown, suffix] of looks) {
      await choose(driver, row, option);
      await waitFor(driver, shown);
      await settled(driver, '.qv-settingspage');
      await saveScreenshot(driver, `settings-${suffix}`);
      await tourShot(driver, `tour-${suffix}`);
    }

    await choose(driver, '主题', '深色');
    await choose(driver, '动效', '关');
    await waitFor(driver, (s) => s.theme === 'dark' && s.reduced);
    await driver.wait(() => {
      const s = stored(home);
      return s.theme === 'dark' && s.locale === 'zh-Hans' && s.reducedMotion === 'on';
    }, 30_000);
    // The replays left the record as it was.
    assert.equal(stored(home).onboarded, true);
  } finally {
    await app.quit();
  }

  app = await launchApp(home);
  try {
    const { driver } = app;
    await waitForBoot(driver);
    await waitFor(driver, (s) => s.status === 'ready' && s.map && s.theme === 'dark' && s.reduced);
    await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));');
    assert.equal((await look(driver)).tour, null, 'the second start shows no tour');
    await chord(driver, [Key.CONTROL], ',');
    await waitFor(driver, (s) => s.settings === '设置');
    const checked = await driver.executeScript(`return [...document.querySelectorAll('.qv-settingspage [role="radiogroup"]')]
      .map((g) => g.getAttribute('aria-label') + '=' + g.querySelector('[aria-checked="true"]')?.textContent);`);
    assert.deepEqual(checked, ['主题=深色', '语言=简体中文', '动效=关']);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, (s) => s.settings === null);
  } finally {
    await app.quit();
  }
});
