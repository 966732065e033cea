// The real application: a relationship, a summary and a boundary added and labelled on the map are
// in the map's file, and on the map again after a restart.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { appEnded, launchApp, makeHome, waitForStill, waitForTitleEditing, chord as pressChord } from './harness.mjs';

test('a relationship, a summary and a boundary with their labels are saved and there after a restart', async () => {
  const home = makeHome();
  let app = await launchApp(home);
  let file;
  try {
    const { driver } = app;
    await waitForTitleEditing(driver);
    file = path.join(home.dataDir, 'Library', 'Maps', `${await driver.executeScript('return window.__qvTest.docId')}.trellune`);
    const keys = (...k) => driver.actions().sendKeys(...k).perform();
    const chord = (mods, key) => pressChord(driver, mods, key);
    const topic = (title) => driver.findElement(By.css(`.qv-node-slot > .qv-node[aria-label="${title}"]`));
    // Selected through the page: the relationship's label may lie over a topic's middle.
    const both = async () => {
      await waitForStill(driver);
      await driver.executeScript("window.__qvTest.selectTitles(['Alpha', 'Beta'])");
    };
    const present = (css) => driver.wait(() => driver.executeScript('return document.querySelector(arguments[0]) !== null', css), 15_000);

    await keys(Key.ESCAPE, Key.TAB, 'Alpha', Key.ENTER);
    await keys(Key.ENTER, 'Beta', Key.ENTER);
    await driver.wait(async () => (await driver.findElements(By.css('.qv-node[aria-label="Beta"]'))).length === 1, 15_000);

    await both();
    await chord([Key.CONTROL, Key.SHIFT], 'r');
    await present('.qv-rel[data-selected]');
    await keys(Key.ENTER);
    await present('.qv-xlabel--relationship.is-editing');
    await keys('Because', Key.ENTER);

    await both();
    await chord([Key.CONTROL], ']');
    await present('.qv-xlabel--summary.is-editing');
    await keys('Sum', Key.ENTER);

    await waitForStill(driver);
    await topic('Beta').click();
    await chord([Key.CONTROL], 'b');
    await present('.qv-boundary');
    // A press on the frame's top edge selects the boundary.
    const edge = await driver.executeScript(`const r = document.querySelector('.qv-boundary').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + 1) }`);
    await driver.actions().move({ origin: 'viewport', x: edge.x, y: edge.y }).click().perform();
    await present('.qv-boundary[data-selected]');
    await keys(Key.ENTER);
    await present('.qv-xlabel--boundary.is-editing');
    await keys('Box', Key.ENTER);

    await driver.wait(() => driver.executeScript('return !window.__qvTest.dirty'), 30_000);
    await app.driver.close();
    assert.equal(await appEnded(app), true);
  } finally {
    await app.quit();
  }
  const saved = JSON.parse(readFileSync(file, 'utf8')).document;
  const titleOf = (id) => saved.nodes[id].title;
  const [rel] = Object.values(saved.relationships);
  const [sum] = Object.values(saved.summaries);
  const [box] = Object.values(saved.boundaries);
  assert.deepEqual([titleOf(rel.fromId), titleOf(rel.toId), rel.label, rel.bend], ['Alpha', 'Beta', 'Because', 60]);
  assert.deepEqual([titleOf(sum.fromId), titleOf(sum.toId), sum.title], ['Alpha', 'Beta', 'Sum']);
  assert.deepEqual([titleOf(box.nodeId), box.label], ['Beta', 'Box']);

  app = await launchApp(home);
  try {
    const { driver } = app;
    const labels = () => driver.executeScript(`return [...document.querySelectorAll('.qv-xlabel')].map((e) => e.textContent).sort()`);
    await driver.wait(async () => JSON.stringify(await labels()) === JSON.stringify(['Because', 'Box', 'Sum']), 30_000);
  } finally {
    await app.quit();
  }
});
