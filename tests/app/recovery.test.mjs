// The window outlives its page: when the web process is killed (as the system does when memory runs
// out), the page starts again with the map it had open as it was last saved, and a dialog says what
// happened.
// A page that keeps stopping comes back without that map, and says so. WebDriver ends its session
// with the page that crashed, so from then on the test reads the window as a screen reader does, and
// as for one the dialog is all there is until it is answered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, waitForTitleEditing, waitForValue, webProcesses } from './harness.mjs';

/** The application's process, the driver's one child. */
const appPid = (app) => Number(execFileSync('pgrep', ['-P', String(app.driverProc.pid)]).toString().split('\n')[0]);

/** Kills the page's web process; answers the processes killed. */
function killPage(app) {
  const killed = webProcesses(app);
  assert.ok(killed.length > 0, 'no web process to kill');
  for (const p of killed) process.kill(p, 'SIGKILL');
  return killed;
}

/** What tests/app/a11y_tree.py answers for the application `pid` (and `args`); null when it failed. */
function a11y(pid, ...args) {
  try {
    return JSON.parse(execFileSync('/usr/bin/python3', ['tests/app/a11y_tree.py', String(pid), ...args], { timeout: 30_000 }).toString());
  } catch {
    return null;
  }
}

/** Every text the window shows to a screen reader (names and texts of its elements). */
function windowTexts(pid) {
  return (a11y(pid) ?? []).flatMap(([, name, text]) => [name, text]).filter(Boolean);
}

/** Presses the window's button named `name` as a screen reader's user does. */
async function press(pid, name, ms = 30_000) {
  const end = Date.now() + ms;
  while (a11y(pid, name) !== true) {
    if (Date.now() > end) throw new Error(`no button "${name}" to press`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Waits until the window shows every text of `shown` and none of `hidden`; answers its texts. */
async function untilWindowShows(pid, shown, hidden = [], ms = 90_000) {
  const end = Date.now() + ms;
  let texts = [];
  while (Date.now() < end) {
    texts = windowTexts(pid);
    const has = (s) => texts.some((t) => t.includes(s));
    if (shown.every(has) && !hidden.some(has)) return texts;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`the window did not show ${JSON.stringify(shown)} without ${JSON.stringify(hidden)}; it showed ${JSON.stringify(texts)}`);
}

/** Opens a map with one saved topic, and a root title the autosave has not reached yet. */
async function mapWithUnsavedChange(driver, saved, unsaved) {
  await waitForTitleEditing(driver);
  await driver.actions().sendKeys(Key.ESCAPE, Key.TAB, saved, Key.ENTER).perform();
  const state = () => driver.executeScript('const t = window.__qvTest; return { titles: t.topics().map((n) => n.title), dirty: t.dirty };');
  await waitForValue(driver, state, (s) => s.titles?.includes(saved) && !s.dirty);
  // Held back from the disk: the autosave waits for the last change, and the test holds its timer.
  await driver.executeScript(`const t = window.__qvTest; window.setTimeout = () => 0;
    t.dispatch({ type: 'node.setTitle', id: t.rootId, title: arguments[0] });`, unsaved);
  assert.ok((await state()).titles.includes(unsaved));
}

test('a killed web process brings the page back with the map as last saved', async () => {
  const app = await launchApp(makeHome());
  try {
    await mapWithUnsavedChange(app.driver, 'Saved before the crash', 'Never saved');
    const pid = appPid(app);
    const killed = killPage(app);
    await untilWindowShows(pid, ['The page stopped unexpectedly', '“Central Topic” is open as it was last saved']);
    assert.ok(webProcesses(app).every((p) => !killed.includes(p)));
    await press(pid, 'OK');
    await untilWindowShows(pid, ['Saved before the crash'], ['Never saved', 'The page stopped unexpectedly']);
  } finally {
    await app.quit();
  }
});

test('a page that keeps stopping comes back without the map it had open', async () => {
  const app = await launchApp(makeHome());
  try {
    await mapWithUnsavedChange(app.driver, 'In the crashing map', 'Not saved either');
    const pid = appPid(app);
    // Twice in a row the map comes back; the third time it stays closed and a dialog says why.
    for (let round = 1; round <= 2; round++) {
      killPage(app);
      await untilWindowShows(pid, ['The page stopped unexpectedly', '“Central Topic” is open as it was last saved']);
    }
    killPage(app);
    await untilWindowShows(pid, ['The page keeps stopping', '“Central Topic” was not opened again'], ['The page stopped unexpectedly']);
    await press(pid, 'OK');
    // The page's own parts are read again once the dialog is gone.
    await untilWindowShows(pid, ['Notifications'], ['In the crashing map', 'The page keeps stopping']);
  } finally {
    await app.quit();
  }
});
