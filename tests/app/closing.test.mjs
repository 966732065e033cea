// The real application: closing the window never drops unsaved work and never hangs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { renameSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { appRunning, launchApp, makeHome, waitForBoot, appEnded } from './harness.mjs';

const dialogText = (driver) => driver.executeScript("return document.querySelector('.qv-dialog')?.textContent ?? ''");

/** Asks the window to close as the user's click on its close button does. */
async function requestClose(driver) {
  const title = await driver.getTitle();
  execFileSync('python3', [path.resolve('tests/app/wm_close.py'), title]);
}

test('a close the user cancelled after a failed save goes to the page again, however long after', async () => {
  const home = makeHome();
  const app = await launchApp(home);
  const maps = path.join(home.dataDir, 'Library', 'Maps');
  try {
    const { driver } = app;
    await waitForBoot(driver);
    await driver.wait(() => driver.executeScript('return window.__qvTest.docId !== null'), 15_000);
    await driver.executeScript(
      "return window.__qvTest.dispatch({ type: 'node.setTitle', id: window.__qvTest.rootId, title: 'Not saved yet' })");
    // With the library's Maps folder gone, every save fails.
    renameSync(maps, `${maps}.away`);

    await requestClose(driver);
    const asked = Date.now();
    await driver.wait(async () => /Couldn’t save/.test(await dialogText(driver)), 15_000);
    await driver.executeScript("document.querySelector('.qv-dialog .qv-btn--solid').click()"); // Cancel
    await driver.wait(async () => (await dialogText(driver)) === '', 15_000);

    // Long enough for a request nobody answered to count as abandoned.
    await driver.wait(() => Date.now() - asked > 6_000, 15_000);
    await requestClose(driver);
    await driver.wait(async () => /Couldn’t save/.test(await dialogText(driver)), 15_000);
    assert.equal(appRunning(app), true);
    assert.equal(await driver.executeScript('return window.__qvTest.dirty'), true);

    // With the folder back, the next close saves and ends the application.
    renameSync(`${maps}.away`, maps);
    await driver.executeScript("document.querySelector('.qv-dialog .qv-btn--solid').click()");
    await driver.wait(async () => (await dialogText(driver)) === '', 15_000);
    await driver.close();
    assert.equal(await appEnded(app), true, 'the application ended once it had saved');
  } finally {
    await app.quit();
  }
});

/** The application's own top-level windows on the virtual screen. */
function topLevelWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children']).toString();
  return tree.split('\n').filter((l) => /\("trellune" /.test(l)).length;
}

test('a save panel still open when the window closes does not hold up the exit', async () => {
  const home = makeHome();
  const app = await launchApp(home);
  try {
    const { driver } = app;
    await waitForBoot(driver);
    const before = topLevelWindows();
    // Not awaited: the panel waits for a choice nobody makes.
    await driver.executeScript(
      "window.__TRELLUNE_IPC__.invoke('save_panel', JSON.stringify({ name: 'x.md', filter: 'Markdown', ext: 'md' }), {})");
    await driver.wait(() => topLevelWindows() > before, 15_000);
    await driver.close();
    assert.equal(await appEnded(app), true, 'the application ended');
  } finally {
    await app.quit();
  }
});
