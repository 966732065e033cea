// The real application: every action of a built feature has the services it runs on, and the file
// actions work from the keyboard and when invoked.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { appEnded, launchApp, makeHome, waitForValue } from './harness.mjs';

/**
 * Services of features still being built; their actions wait for them. Remove a name when its
 * feature lands: the test then fails until the feature provides it.
 */
const NOT_BUILT = [];
/** Services that only one of the two views provides. */
const MAP_ONLY = ['spatial', 'zoom'];
const OUTLINE_ONLY = ['outline'];

const state = (driver) =>
  driver.executeScript(`const t = window.__qvTest; return t && {
    status: document.querySelector('[data-status]')?.dataset.status,
    docId: t.docId, title: t.title, dirty: t.dirty, rootId: t.rootId, mapIds: t.mapIds,
    editing: document.activeElement === document.querySelector('.qv-node.is-editing .qv-editable'),
    map: document.querySelector('.qv-map:not([hidden])') !== null };`);

const waitFor = (driver, what, ms = 30_000) => waitForValue(driver, state, what, ms);

const mapText = (home, id) => readFileSync(path.join(home.dataDir, 'Library', 'Maps', `${id}.trellune`), 'utf8');
const onDisk = (home, id, text) => {
  try {
    return mapText(home, id).includes(text);
  } catch {
    return false;
  }
};

async function missingServices(driver) {
  const list = await driver.executeScript('return window.__qvTest.unprovidedActions()');
  return [...new Set(list.flatMap((a) => a.missing))].sort();
}

describe('actions in the running application', () => {
  test('no action of a built feature waits for a service that nobody provides, in either view', async () => {
    const app = await launchApp(makeHome());
    try {
      const { driver } = app;
      await waitFor(driver, (s) => s.status === 'ready' && s.docId && s.map);
      assert.deepEqual(await missingServices(driver), [...NOT_BUILT, ...OUTLINE_ONLY].sort());
      assert.equal(await driver.executeScript("return window.__qvTest.runAction('view.outline')"), true);
      await waitFor(driver, (s) => !s.map);
      await driver.wait(async () => !(await missingServices(driver)).includes('outline'), 30_000);
      assert.deepEqual(await missingServices(driver), [...NOT_BUILT, ...MAP_ONLY].sort());
    } finally {
      await app.quit();
    }
  });

  test('Ctrl+S saves at once and Ctrl+N makes a new map with its title being edited', async () => {
    const home = makeHome();
    const app = await launchApp(home);
    try {
      const { driver } = app;
      const first = await waitFor(driver, (s) => s.status === 'ready' && s.docId && s.editing);
      const keys = (...k) => driver.actions().sendKeys(...k).perform();
      await keys(Key.ESCAPE);
      await keys(Key.SPACE, 'Trip', Key.ENTER);
      await waitFor(driver, (s) => s.title === 'Trip');
      // Whether the page took each Ctrl key for itself.
      await driver.executeScript(`window.__ctrlKeys = [];
        window.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control') window.__ctrlKeys.push([e.key.toLowerCase(), e.defaultPrevented]); });`);
      await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
      await waitFor(driver, (s) => s.dirty === false);
      assert.ok(onDisk(home, first.docId, '"title": "Trip"'));

      await driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform();
      const second = await waitFor(driver, (s) => s.docId !== first.docId && s.mapIds.length === 2 && s.editing);
      assert.ok(onDisk(home, second.docId, '"format": "trellune"'));
      assert.deepEqual(await driver.executeScript('return window.__ctrlKeys'), [['s', true], ['n', true]]);
    } finally {
      await app.quit();
    }
  });

  for (const action of ['file.close', 'app.quit']) {
    test(`${action} saves the open map and ends the application`, async () => {
      const home = makeHome();
      const app = await launchApp(home);
      try {
        const { driver } = app;
        const s = await waitFor(driver, (x) => x.status === 'ready' && x.docId);
        await driver.executeScript(
          "window.__qvTest.dispatch({ type: 'node.setTitle', id: arguments[0], title: 'Kept on closing' })",
          s.rootId,
        );
        assert.equal(await driver.executeScript('return window.__qvTest.runAction(arguments[0])', action), true);
        assert.equal(await appEnded(app), true, 'the application ended');
        assert.ok(onDisk(home, s.docId, 'Kept on closing'));
      } finally {
        await app.quit();
      }
    });
  }
});
