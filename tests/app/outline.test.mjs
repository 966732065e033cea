// The real application: a map written in the outline with keys only, then shown as a map, with
// the edit on screen in both views and in the map file on disk.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, waitForTitleEditing, waitForValue } from './harness.mjs';

const artifacts = 'test-artifacts';

async function shot(driver, name) {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(`${artifacts}/${name}.png`, await driver.takeScreenshot(), 'base64');
}

test('a map edited in the outline shows the edit in the map and keeps it on disk', async () => {
  const home = makeHome();
  const app = await launchApp(home);
  try {
    const { driver } = app;
    // A new library opens a new map with its root title being edited.
    await waitForTitleEditing(driver, 60_000);
    const keys = (...k) => driver.actions().sendKeys(...k).perform();
    await keys(Key.ESCAPE);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('2').keyUp(Key.CONTROL).perform();
    const rows = () =>
      driver.executeScript(`return [...document.querySelectorAll('.qv-outline__col > .qv-row')]
        .sort((a, b) => a.offsetTop - b.offsetTop)
        .map((e) => e.getAttribute('aria-level') + ' ' + e.querySelector('.qv-row__title').textContent.replace(/\\u200b/g, ''))`);
    await waitForValue(driver, rows, (r) => r.length === 1);
    // Keys wait while the switch plays.
    await waitForValue(driver, (d) => d.executeScript("return document.querySelector('.qv-main[data-transitioning]') === null"), (done) => done === true);
    // Enter edits the selected root at its end; Enter again adds its first child; Tab indents.
    // Typing after Tab goes on where the caret was.
    await keys(Key.ENTER, ' plan', Key.ENTER, 'Alpha', Key.ENTER, 'Beta', Key.ENTER, 'Gamma', Key.TAB, '!');
    const want = ['1 Central Topic plan', '2 Alpha', '2 Beta', '3 Gamma!'];
    assert.deepEqual(await waitForValue(driver, rows, (r) => r.length === 4 && r[3] === want[3]), want);
    await shot(driver, 'app-outline');
    await keys(Key.ESCAPE);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
    const topics = () =>
      driver.executeScript(`return [...document.querySelectorAll('.qv-node-slot > .qv-node')]
        .map((e) => e.getAttribute('aria-level') + ' ' + e.getAttribute('aria-label'))`);
    assert.deepEqual(await waitForValue(driver, topics, (t) => t.length === 4), want);
    // The last edited row stays selected across the switch.
    const selected = await driver.executeScript(`return document.querySelector('.qv-node.is-selected')?.getAttribute('aria-label')`);
    assert.equal(selected, 'Gamma!');
    await shot(driver, 'app-outline-map');
    // Autosave writes the map file with the edit.
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    const saved = () => {
      try {
        return readdirSync(maps).filter((f) => f.endsWith('.trellune')).map((f) => readFileSync(path.join(maps, f), 'utf8')).join('\n');
      } catch {
        return '';
      }
    };
    await waitForValue(driver, async () => saved(), (text) => text.includes('"Gamma!"') && text.includes('"Central Topic plan"'), 30_000);
    const file = JSON.parse(saved());
    const byTitle = new Map(Object.values(file.document.nodes).map((t) => [t.title, t]));
    assert.equal(byTitle.get('Gamma!')?.parentId, byTitle.get('Beta')?.id);
  } finally {
    await app.quit();
  }
});
