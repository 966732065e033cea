// The real application keeps running while every kind of change reaches the map's file on its own,
// shortly after it is made: nothing is left waiting for a later change, a loss of focus or a quit.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, makeHome, waitForTitleEditing, chord as pressChord } from './harness.mjs';

test('each kind of change is on disk soon after it is made, while the application runs', async () => {
  const home = makeHome();
  const app = await launchApp(home);
  try {
    const { driver } = app;
    await waitForTitleEditing(driver);
    const id = await driver.executeScript('return window.__qvTest.docId');
    const file = path.join(home.dataDir, 'Library', 'Maps', `${id}.trellune`);
    /** The saved topics by title. */
    const saved = () => {
      try {
        const nodes = Object.values(JSON.parse(readFileSync(file, 'utf8')).document.nodes);
        return Object.fromEntries(nodes.map((n) => [n.title, n]));
      } catch {
        return {};
      }
    };
    // Autosave runs 1.5 s after the last change; the limit is generous for a busy machine, and a
    // change that is never saved fails here whatever the limit.
    const onDisk = async (kind, holds) => {
      let last;
      try {
        await driver.wait(async () => holds((last = saved())), 30_000);
      } catch {
        assert.fail(`the ${kind} did not reach the disk; saved: ${JSON.stringify(last)}`);
      }
      // The saved position moved: the next change starts from a clean history.
      await driver.wait(() => driver.executeScript('return !window.__qvTest.dirty'), 30_000);
    };
    const keys = (...k) => driver.actions().sendKeys(...k).perform();
    const chord = (mods, key) => pressChord(driver, mods, key);
    const batch = (ops) => driver.executeScript('return window.__qvTest.batch("Change", arguments[0])', ops);
    const idOf = (title) => saved()[title].id;
    const select = (title) => driver.findElement(By.css(`.qv-node-slot > .qv-node[aria-label="${title}"]`)).click();
    const rootChildren = () => Object.values(saved()).find((n) => n.parentId === null).childIds.map((c) => Object.values(saved()).find((n) => n.id === c).title);

    await keys(Key.ESCAPE, Key.TAB, 'Alpha', Key.ENTER);
    await onDisk('title', (s) => s.Alpha !== undefined);
    await keys(Key.ENTER, 'Beta', Key.ENTER);
    await onDisk('new topic', (s) => s.Beta !== undefined);
    await select('Alpha');
    await keys(Key.TAB, 'Gamma', Key.ENTER);
    await onDisk('child', (s) => s.Gamma?.parentId === s.Alpha?.id);
    await select('Alpha');
    await chord([Key.ALT], '.');
    await onDisk('collapse', (s) => s.Alpha.collapsed === true);
    await chord([Key.ALT], '.');
    await onDisk('expand', (s) => s.Alpha.collapsed === false);
    await chord([Key.CONTROL, Key.SHIFT], 't');
    await onDisk('task', (s) => s.Alpha.task?.checked === false);
    await chord([Key.ALT], '2');
    await onDisk('priority', (s) => s.Alpha.priority === 2);
    const alpha = idOf('Alpha');
    assert.equal(await batch([{ type: 'node.patch', id: alpha, patch: { tags: ['urgent'] } }]), true);
    await onDisk('tag', (s) => s.Alpha.tags?.includes('urgent'));
    assert.equal(await batch([{ type: 'node.patch', id: alpha, patch: { notes: 'Call first' } }]), true);
    await onDisk('note', (s) => s.Alpha.notes === 'Call first');
    assert.equal(await batch([{ type: 'node.patch', id: alpha, patch: { href: 'https://example.org/' } }]), true);
    await onDisk('link', (s) => s.Alpha.href === 'https://example.org/');
    await chord([Key.CONTROL], Key.ARROW_DOWN);
    await onDisk('move', () => rootChildren().join() === 'Beta,Alpha');
    await select('Gamma');
    await keys(Key.DELETE);
    await onDisk('delete', (s) => s.Gamma === undefined);
    await chord([Key.CONTROL], 'z');
    await onDisk('undo', (s) => s.Gamma !== undefined);
    await chord([Key.CONTROL, Key.SHIFT], 'z');
    await onDisk('redo', (s) => s.Gamma === undefined);
  } finally {
    await app.quit();
  }
});
