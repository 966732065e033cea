// Dialogs, toasts and menus in Chromium, on the page's "fixture=overlays" demonstration.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, useBrowser } from './harness.mjs';

const env = useBrowser();

async function openDemo() {
  const page = await env.browser.newPage({ viewport: { width: 800, height: 500 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html?fixture=overlays`);
  await page.waitForSelector('[data-fixture="overlays"]');
  return { page, errors };
}

const focused = (page) => page.evaluate(() => document.activeElement?.textContent || document.activeElement?.tagName);
const result = (page) => page.textContent('[data-demo="result"]');

test('a dialog keeps Tab inside, Escape answers cancel unchecked and the focus goes back', async () => {
  const { page, errors } = await openDemo();
  await page.focus('[data-demo="ask"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[role="alertdialog"]');
  assert.equal(await focused(page), 'Delete', 'the primary button has the focus');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'INPUT', 'Tab from the last element wraps to the check box');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'Delete', 'Shift+Tab from the first wraps to the last');
  await page.click('[role="alertdialog"] input[type="checkbox"]');
  await page.screenshot({ path: `${artifacts}/overlays-dialog.png` });
  await page.keyboard.press('Escape');
  await page.waitForSelector('[role="alertdialog"]', { state: 'detached' });
  assert.equal(await result(page), 'cancel unchecked');
  assert.equal(await focused(page), 'Ask');

  // Enter outside a button answers the primary button, keeping the check box's state.
  await page.keyboard.press('Enter');
  await page.click('[role="alertdialog"] input[type="checkbox"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[role="alertdialog"]', { state: 'detached' });
  assert.equal(await result(page), 'delete checked');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a toast’s action removes the toast and then runs', async () => {
  const { page, errors } = await openDemo();
  await page.click('[data-demo="toast"]');
  const region = page.locator('[role="status"][aria-live="polite"]');
  assert.equal(await region.getAttribute('aria-label'), 'Notifications');
  await page.screenshot({ path: `${artifacts}/overlays-toast.png` });
  await region.getByRole('button', { name: 'Undo' }).click();
  assert.equal(await region.locator('.qv-toast').count(), 0);
  assert.equal(await result(page), 'undone');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a context menu opened in the bottom right corner lies 8 px inside the window; keys run its items', async () => {
  const { page, errors } = await openDemo();
  await page.mouse.click(796, 496, { button: 'right' });
  const menu = page.locator('.qv-menu-layer > [role="menu"]');
  await menu.waitFor();
  // Measured once the entrance animation has ended.
  await menu.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
  await page.screenshot({ path: `${artifacts}/overlays-menu-corner.png` });
  const box = await menu.boundingBox();
  assert.ok(box.x >= 8 && box.y >= 8, `top left ${box.x},${box.y}`);
  assert.equal(Math.round(box.x + box.width), 800 - 8);
  assert.equal(Math.round(box.y + box.height), 500 - 8);
  // The unknown action and the separators that would lead or double up are gone.
  assert.deepEqual(await menu.locator(':scope > *').evaluateAll((rows) => rows.map((r) => r.getAttribute('role'))), [
    'presentation', 'menuitem', 'separator', 'menuitem', 'menuitem', 'menuitem',
  ]);
  await page.keyboard.press('ArrowUp'); // the last row is disabled: Up lands on "Rename"
  await page.keyboard.press('ArrowDown'); // skips the disabled row and the heading, wrapping to the first item
  await page.keyboard.press('Enter');
  await menu.waitFor({ state: 'detached' });
  assert.equal(await result(page), 'ran node.addChild');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a menu button reports its menu as expanded and gets the focus back on Escape', async () => {
  const { page, errors } = await openDemo();
  const button = page.getByRole('button', { name: 'Model' });
  await button.click();
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  const box = await page.locator('.qv-menu-layer > [role="menu"]').boundingBox();
  const own = await button.boundingBox();
  assert.deepEqual([Math.round(box.x), Math.round(box.y)], [Math.round(own.x), Math.round(own.y + own.height + 4)]);
  await page.keyboard.press('Escape');
  assert.equal(await button.getAttribute('aria-expanded'), 'false');
  assert.equal(await focused(page), 'Model');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the row menu: Up with none active goes to the last enabled item; a list item drills in', async () => {
  const { page, errors } = await openDemo();
  await page.click('[data-demo="rows"]');
  const menu = page.getByRole('menu', { name: 'Sort' });
  await page.keyboard.press('ArrowUp');
  assert.equal(await menu.locator('.is-active').textContent(), 'Move to…');
  await page.keyboard.press('Enter');
  assert.deepEqual(await menu.locator('[role="menuitem"]').allTextContents(), ['Maps', 'Work']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Space');
  await menu.waitFor({ state: 'detached' });
  assert.equal(await result(page), 'moved');
  assert.equal(await focused(page), 'Rows');
  assert.deepEqual(errors, []);
  await page.close();
});
