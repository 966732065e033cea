// The real application's library sidebar, each step checked on screen and on disk: a folder made
// and named in place, a map dragged into it, renamed, trashed and brought back from the toast, and
// the Trash emptied through its question.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, useApp } from './harness.mjs';

function mapFile(id, title) {
  const root = { id: 'root', parentId: null, childIds: [], title, tags: [], collapsed: false };
  return JSON.stringify({ format: 'trellune', version: 1, document: { id, rootId: 'root', nodes: { root } } }, null, 1);
}

describe('the library sidebar', () => {
  const home = makeHome();
  const library = path.join(home.dataDir, 'Library');
  const maps = path.join(library, 'Maps');
  mkdirSync(maps, { recursive: true });
  // Beta is the latest edited map, so it is the one open; Alpha is the map the steps move around.
  const seed = [['alpha1', 'Alpha', 1_600_000_000], ['beta1', 'Beta', 1_700_000_000]];
  for (const [id, title, time] of seed) {
    const file = path.join(maps, `${id}.trellune`);
    writeFileSync(file, mapFile(id, title));
    utimesSync(file, time, time);
  }
  const app = useApp(home);

  const d = () => app.driver;
  /** Waits for a condition, reporting what it saw last when it gives up. */
  async function until(what, check, ms = 15_000) {
    let last;
    try {
      await d().wait(async () => check((last = await what())), ms);
    } catch (e) {
      throw new Error(`${e.message}; last ${JSON.stringify(last)}`);
    }
    return last;
  }
  const rowNames = () => d().executeScript("return [...document.querySelectorAll('#qv-library .qv-librow__title')].map((e) => e.textContent)");
  // The toast of an earlier action shows until the new one replaces it: tests wait for the text.
  const toastText = () => d().executeScript("return [...document.querySelectorAll('.qv-toast')].at(-1)?.textContent ?? ''");
  const onDisk = (...parts) => existsSync(path.join(library, ...parts));
  const row = (name) =>
    d().findElement(By.xpath(`//*[@id='qv-library']//*[contains(@class,'qv-librow ')][.//*[contains(@class,'qv-librow__title') and text()='${name}']]`));
  const menuItem = (label) => d().findElement(By.xpath(`//*[contains(@class,'qv-menu__item')][.//*[text()='${label}']]`));
  /** Chooses an item of the row's menu, opened from its More button. */
  async function rowMenu(name, label) {
    const r = await row(name);
    await d().actions({ async: true }).move({ origin: r }).perform();
    await (await r.findElement(By.css('.qv-librow__more'))).click();
    await (await menuItem(label)).click();
  }
  const focusedIsRenameField = () => d().executeScript("return document.activeElement?.classList.contains('qv-librow__input') ?? false");
  /** Types a name into the rename field once it has the focus, and commits it. */
  async function typeName(name) {
    await until(focusedIsRenameField, (x) => x === true);
    await (await d().switchTo().activeElement()).sendKeys(name, Key.ENTER);
  }

  test('a new folder is named in place, and a folder inside it from its menu', async () => {
    await until(rowNames, (n) => n.includes('Alpha') && n.includes('Beta'));
    await (await d().findElement(By.css('#qv-library .qv-lib__head button[aria-label="New folder"]'))).click();
    await typeName('Projects');
    await until(rowNames, (n) => n.includes('Projects'));
    await until(() => onDisk('Maps', 'Projects'), (x) => x);
    assert.equal(onDisk('Maps', 'Untitled folder'), false);

    await rowMenu('Projects', 'New folder');
    await typeName('Inside');
    await until(rowNames, (n) => n.includes('Inside'));
    await until(() => onDisk('Maps', 'Projects', 'Inside'), (x) => x);
  });

  test('a map dragged onto a folder moves into it', async () => {
    const from = await row('Alpha');
    const to = await row('Projects');
    await d()
      .actions({ async: true })
      .move({ origin: from })
      .press()
      .move({ origin: from, x: 6, y: 4, duration: 50 })
      .move({ origin: to, duration: 300 })
      .move({ origin: to, x: 2, y: 1, duration: 50 })
      .release()
      .perform();
    await until(toastText, (t) => t.includes('Moved “Alpha” to Projects'));
    await until(() => onDisk('Maps', 'Projects', 'alpha1.trellune'), (x) => x);
    assert.equal(onDisk('Maps', 'alpha1.trellune'), false);
    // The folder opened to show it: Alpha is listed after Projects' sub-folder.
    const names = await rowNames();
    assert.ok(names.indexOf('Alpha') > names.indexOf('Inside'), names.join());
  });

  test('renamed from its menu, the map file carries the new title', async () => {
    await rowMenu('Alpha', 'Rename');
    await typeName('Gamma');
    await until(rowNames, (n) => n.includes('Gamma') && !n.includes('Alpha'));
    const title = () => {
      const doc = JSON.parse(readFileSync(path.join(maps, 'Projects', 'alpha1.trellune'), 'utf8')).document;
      return doc.nodes[doc.rootId].title;
    };
    await until(title, (t) => t === 'Gamma');
  });

  test('trashed, then brought back by the toast’s Undo', async () => {
    await rowMenu('Gamma', 'Delete');
    await until(() => onDisk('Trash', 'alpha1.trellune'), (x) => x);
    assert.equal(onDisk('Maps', 'Projects', 'alpha1.trellune'), false);
    await until(rowNames, (n) => !n.includes('Gamma'));
    await until(toastText, (t) => t === 'DeletedUndo');
    await (await d().findElement(By.xpath("//*[contains(@class,'qv-toast')]//button[text()='Undo']"))).click();
    await until(() => onDisk('Maps', 'Projects', 'alpha1.trellune'), (x) => x);
    assert.equal(onDisk('Trash', 'alpha1.trellune'), false);
    await until(rowNames, (n) => n.includes('Gamma'));
  });

  test('the Trash is emptied only through its question', async () => {
    await rowMenu('Gamma', 'Delete');
    await until(() => onDisk('Trash', 'alpha1.trellune'), (x) => x);
    await (await d().findElement(By.css('#qv-library .qv-lib__bottom button[aria-label="Trash"]'))).click();
    await until(rowNames, (n) => n.length === 1 && n[0] === 'Gamma');
    await (await d().findElement(By.xpath("//*[@id='qv-library']//button[text()='Empty trash']"))).click();
    const dialog = () => d().executeScript("return document.querySelector('.qv-dialog')?.textContent ?? ''");
    await until(dialog, (t) => t.includes('Empty the Trash?') && t.includes('You can’t undo this action.'));
    await (await d().findElement(By.xpath("//*[contains(@class,'qv-dialog')]//button[text()='Empty']"))).click();
    await until(() => onDisk('Trash', 'alpha1.trellune'), (x) => !x);
    await until(
      () => d().executeScript("return document.querySelector('#qv-library .qv-lib__empty')?.textContent ?? ''"),
      (t) => t === 'Trash is empty',
    );
    assert.deepEqual(readdirSync(path.join(maps, 'Projects')), ['Inside']);
    // The index is written by its own queue after the screen changed: wait for it.
    const readIndex = () => JSON.parse(readFileSync(path.join(library, 'library.json'), 'utf8'));
    await until(() => readIndex().trash, (t) => t.length === 0);
    const index = readIndex();
    assert.deepEqual(index.trash, []);
    assert.deepEqual(index.maps.map((m) => m.id), ['beta1']);
  });
});
