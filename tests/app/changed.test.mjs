// Two programs writing one map file: what another program wrote to the open map's file is never
// saved over. The next save keeps that version as a map of its own beside the open one, the toast
// says so, and the kept map opens from the toast with the other program's topics.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, makeHome, waitForTitleEditing, waitForValue } from './harness.mjs';

const state = (driver) =>
  driver.executeScript(`const t = window.__qvTest;
    return { id: t.docId, titles: t.topics().map((n) => n.title), dirty: t.dirty, maps: t.mapIds,
      toast: document.querySelector('.qv-toast__text')?.textContent ?? null,
      sidebar: [...document.querySelectorAll('.qv-lib .qv-librow__title')].map((e) => e.textContent) };`);

test('a map file changed by another program is kept beside the open map, not saved over', async () => {
  const home = makeHome();
  const app = await launchApp(home);
  try {
    const { driver } = app;
    await waitForTitleEditing(driver);
    const keys = (...k) => driver.actions().sendKeys(...k).perform();
    await keys('Plans', Key.ENTER, Key.TAB, 'Ours', Key.ENTER);
    const { id } = await waitForValue(driver, state, (s) => s.titles.includes('Ours') && !s.dirty);
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    const file = path.join(maps, `${id}.trellune`);

    // Another program adds a topic to the file, the way editors save: a new file renamed over it.
    const theirs = JSON.parse(readFileSync(file, 'utf8'));
    const root = theirs.document.nodes[theirs.document.rootId];
    theirs.document.nodes.elsewhere = { id: 'elsewhere', parentId: root.id, childIds: [], title: 'Written elsewhere', tags: [], collapsed: false };
    root.childIds.push('elsewhere');
    writeFileSync(`${file}.other`, JSON.stringify(theirs, null, 1));
    renameSync(`${file}.other`, file);

    // One edit later the autosave runs.
    await keys(Key.ENTER, 'Ours too', Key.ENTER);
    const after = await waitForValue(driver, state, (s) => !s.dirty && s.toast !== null && s.maps.length === 2, 60_000);
    assert.match(after.toast, /“Plans” was changed by another program/);
    const kept = after.maps.find((m) => m !== id);
    const files = readdirSync(maps).filter((f) => f.endsWith('.trellune')).sort();
    assert.deepEqual(files, [`${id}.trellune`, `${kept}.trellune`].sort());
    const titlesIn = (f) => Object.values(JSON.parse(readFileSync(path.join(maps, f), 'utf8')).document.nodes).map((n) => n.title).sort();
    assert.deepEqual(titlesIn(`${id}.trellune`), ['Ours', 'Ours too', 'Plans']);
    assert.deepEqual(titlesIn(`${kept}.trellune`), ['Ours', 'Plans', 'Written elsewhere']);

    // The toast's button opens the other version.
    await driver.findElement(By.xpath("//div[contains(@class,'qv-toast')]//button[normalize-space()='Open That Version']")).click();
    const opened = await waitForValue(driver, state, (s) => s.id === kept);
    assert.ok(opened.titles.includes('Written elsewhere'));
    // Both are in the sidebar, told apart by name.
    assert.ok(opened.sidebar.some((row) => row.includes('Plans (another program’s version)')), JSON.stringify(opened.sidebar));
  } finally {
    await app.quit();
  }
});
