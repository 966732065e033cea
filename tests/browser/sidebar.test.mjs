// The library sidebar in Chromium on the demonstration libraries: dragging rows onto folders,
// renaming in place with a title that looks like markup, the search during a composition, and a
// library of 10,000 maps of which only the rows near the viewport are in the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from './harness.mjs';

const env = useBrowser();

async function openLibrary(fixture = 'library') {
  const page = await env.browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html?fixture=${fixture}`);
  await page.waitForSelector('[data-status="ready"] #qv-library .qv-librow');
  return { page, errors };
}

const row = (page, name) => page.locator(`#qv-library .qv-librow:has(> .qv-librow__main .qv-librow__title:text-is("${name}"))`);
const folderOf = (page, name) => page.locator(`#qv-library .qv-librow[data-lib-folder$="${name}"]`);
const names = (page) => page.locator('#qv-library .qv-librow__title').allTextContents();
const centre = async (locator) => {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 3, y: b.y + b.height / 2 };
};

/** Presses on the row, moves in steps to the target and releases there, unless told to hold. */
async function dragRow(page, from, to, { hold = false } = {}) {
  const a = await centre(from);
  const b = await centre(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 2, a.y + 2);
  await page.mouse.move(b.x, b.y, { steps: 8 });
  if (!hold) await page.mouse.up();
}

const expandedOf = (locator) => locator.getAttribute('aria-expanded');

test('rows dragged onto folders move there; short drags are clicks, a folder never goes into itself', async () => {
  const { page, errors } = await openLibrary();
  await folderOf(page, 'Work').click();
  await folderOf(page, 'Personal').click();

  // A press that moves less than 4 px is a click: it opens the map.
  const garden = await centre(row(page, 'Garden'));
  await page.mouse.move(garden.x, garden.y);
  await page.mouse.down();
  await page.mouse.move(garden.x + 2, garden.y + 1);
  await page.mouse.up();
  await page.waitForSelector('.qv-librow.is-current:has-text("Garden")');

  // A map onto a folder: the folder is marked while the pointer is over it, and the map moves.
  await dragRow(page, row(page, 'Team meeting'), folderOf(page, 'Reading'), { hold: true });
  assert.match(await folderOf(page, 'Reading').getAttribute('class'), /is-drop-target/);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.qvRowDrag), '');
  await page.mouse.up();
  await page.waitForSelector('.qv-toast:has-text("Moved “Team meeting” to Reading")');
  assert.equal(await page.evaluate(() => 'qvRowDrag' in document.documentElement.dataset), false);
  assert.equal(await page.locator('.qv-drag-ghost').count(), 0);
  const shown = await names(page);
  assert.ok(shown.indexOf('Team meeting') > shown.indexOf('Reading') && shown.indexOf('Team meeting') < shown.indexOf('Work'), shown.join());

  // Released over a map row, or with a folder over its own sub-folder: nothing moves.
  const before = await names(page);
  await dragRow(page, row(page, 'Quarterly plan'), row(page, 'Garden'));
  await dragRow(page, folderOf(page, 'Work'), folderOf(page, 'Projects'), { hold: true });
  assert.doesNotMatch(await folderOf(page, 'Projects').getAttribute('class'), /is-drop-target/);
  await page.mouse.up();
  assert.deepEqual(await names(page), before);

  // Held over a collapsed folder, the folder opens; the drop then lands inside it.
  assert.equal(await expandedOf(folderOf(page, 'Projects')), 'false');
  await dragRow(page, row(page, 'Holiday'), folderOf(page, 'Projects'), { hold: true });
  await page.waitForFunction(() => document.querySelector('.qv-librow[data-lib-folder="Work/Projects"]')?.getAttribute('aria-expanded') === 'true');
  await page.mouse.up();
  await page.waitForSelector('.qv-toast:has-text("Moved “Holiday” to Work/Projects")');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a title that looks like markup is shown as text; the search waits for a composition to end', async () => {
  const { page, errors } = await openLibrary();
  const title = '<img src=x onerror=window.__injected=1><b>Bold</b>';
  await folderOf(page, 'Personal').click();
  await row(page, 'Holiday').click({ button: 'right' });
  await page.locator('.qv-menu__item', { hasText: 'Rename' }).click();
  const field = page.locator('#qv-library .qv-librow__input');
  assert.equal(await field.evaluate((e) => document.activeElement === e && e.selectionStart === 0 && e.selectionEnd === e.value.length), true);
  await field.fill(title);
  await field.press('Enter');
  await row(page, title).waitFor();
  assert.equal(await page.locator('#qv-library img, #qv-library b').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);

  await page.getByRole('button', { name: 'Search', exact: true }).click();
  const search = page.locator('#qv-lib-search');
  assert.equal(await search.evaluate((e) => document.activeElement === e), true);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'zz', selectionStart: 2, selectionEnd: 2 });
  // Still the tree: nothing is filtered while the input method composes.
  assert.ok((await names(page)).includes('Work'));
  assert.equal(await page.locator('#qv-library .qv-lib__empty').count(), 0);
  await cdp.send('Input.insertText', { text: '<IMG' });
  await page.waitForFunction(() => document.querySelectorAll('#qv-library .qv-librow').length === 1);
  assert.deepEqual(await names(page), [title]);
  await search.press('Escape');
  assert.equal(await search.count(), 0);
  assert.ok((await names(page)).includes('Work'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the Trash view: Escape leaves it, a trashed map comes back; the sort menu and the hide key', async () => {
  const { page, errors } = await openLibrary();
  await folderOf(page, 'Personal').click();
  await row(page, 'Garden').click({ button: 'right' });
  await page.locator('.qv-menu__item', { hasText: 'Delete' }).click();
  await page.waitForSelector('.qv-toast:has-text("Deleted")');
  const trashButton = page.locator('#qv-library .qv-lib__bottom button');
  await trashButton.click();
  assert.deepEqual(await names(page), ['Garden']);
  assert.equal(await page.getByRole('button', { name: 'Empty trash' }).isEnabled(), true);
  // Escape with the focus in the sidebar leaves the Trash, and the focus stays on the bottom button.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#qv-library .qv-lib__bottom button[aria-label="Trash"]');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Trash');
  assert.equal((await names(page)).includes('Garden'), false);
  await trashButton.click();
  await row(page, 'Garden').click({ button: 'right' });
  await page.locator('.qv-menu__item', { hasText: 'Restore' }).click();
  await page.waitForSelector('.qv-lib__empty:text-is("Trash is empty")');
  assert.equal(await page.getByRole('button', { name: 'Empty trash' }).isEnabled(), false);
  await page.getByRole('button', { name: 'Back to maps' }).click();
  assert.ok((await names(page)).includes('Garden'));

  // Title Z–A: folders and maps of each level in reverse title order.
  await page.getByRole('button', { name: 'Sort', exact: true }).click();
  await page.locator('.qv-menu__item', { hasText: 'Title Z–A' }).click();
  await page.waitForFunction(() => document.querySelector('#qv-library .qv-librow__title')?.textContent === 'Work');
  const shown = await names(page);
  assert.ok(shown.indexOf('Holiday') < shown.indexOf('Garden'), shown.join());
  await page.getByRole('button', { name: 'Sort', exact: true }).click();
  assert.equal(await page.locator('.qv-menu__item[aria-checked="true"]').textContent(), 'Title Z–A');
  await page.keyboard.press('Escape');

  // The sidebar's key hides it and shows it again.
  await page.locator('.qv-map').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+Shift+L');
  await page.waitForSelector('.qv-app[data-library="closed"] .qv-reopen button[aria-controls="qv-library"]');
  assert.equal(await page.locator('#qv-library').evaluate((e) => e.inert && e.getAttribute('aria-hidden')), 'true');
  await page.locator('.qv-reopen button').click();
  await page.waitForSelector('.qv-app[data-library="open"] #qv-library .qv-librow');
  assert.deepEqual(errors, []);
  await page.close();
});

test('10,000 maps in 500 folders: only the rows near the viewport are drawn, and every row can be reached', async () => {
  const { page, errors } = await openLibrary('biglibrary');
  const drawn = () => page.locator('#qv-library .qv-librow').count();
  // The open map's folders are open: 50 folders, 9 sub-folders, 20 maps of one of them and 20 maps.
  await page.waitForFunction(() => document.querySelector('.qv-lib__rows').style.height === `${99 * 30}px`);
  assert.ok((await drawn()) < 60, `drawn ${await drawn()}`);
  await page.locator('.qv-lib__scroll').evaluate((e) => (e.scrollTop = e.scrollHeight));
  await page.waitForSelector('.qv-librow__title:text-is("Map 9800 plan")');
  assert.ok((await drawn()) < 60);
  await page.locator('.qv-lib__scroll').evaluate((e) => (e.scrollTop = 0));
  await page.waitForSelector('.qv-librow__title:text-is("Folder 0")');

  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.locator('#qv-lib-search').fill('ｍａｐ 9999');
  await page.waitForFunction(() => document.querySelectorAll('#qv-library .qv-librow').length === 1);
  assert.deepEqual(await names(page), ['Map 9999 research']);
  await page.locator('#qv-lib-search').fill('no such map');
  await page.waitForSelector('.qv-lib__empty:text-is("No results")');
  assert.deepEqual(errors, []);
  await page.close();
});
