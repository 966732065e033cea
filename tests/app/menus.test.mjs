// The real application: the topic and map background menus, opened by a right-click, run the
// actions they show.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, useApp, waitForValue } from './harness.mjs';

const app = useApp(makeHome());

const shown = (driver) =>
  driver.executeScript(`return {
    topics: [...document.querySelectorAll('.qv-node-slot > .qv-node')].map((e) => e.getAttribute('aria-label')),
    selected: [...document.querySelectorAll('.qv-node-slot > .qv-node.is-selected')].map((e) => e.getAttribute('aria-label')),
    menus: [...document.querySelectorAll('.qv-menu[role=menu]')].map((m) => [...m.querySelectorAll('.qv-menu__item')].map((r) =>
      [r.querySelector('.qv-menu__label').textContent, r.getAttribute('aria-disabled') === 'true', r.getAttribute('aria-checked')])),
    editing: document.querySelector('.qv-node.is-editing') !== null,
    moving: document.querySelector('.qv-node[style*="scale"]') !== null };`);
const waitFor = (what) => waitForValue(app.driver, shown, what);
const topic = (label) => app.driver.findElement(By.css(`.qv-node-slot > .qv-node[aria-label="${label}"]`));
/** The row of the last open menu panel with that label. */
const row = (label) =>
  app.driver.findElement(By.xpath(`(//div[@role='menu'])[last()]//div[contains(@class,'qv-menu__item')][span[@class='qv-menu__label' and text()='${label}']]`));
const click = async (el) => app.driver.actions().move({ origin: el }).click().perform();
const rowOf = (menu, label) => menu.find((r) => r[0] === label);

test('a right-click on a topic selects it and opens the topic menu, whose items run their actions', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready' && document.querySelector('.qv-node.is-editing') !== null"), 30_000);
  const keys = (...k) => driver.actions().sendKeys(...k).perform();
  await keys(Key.ESCAPE);
  await keys(Key.TAB, 'Alpha', Key.ENTER);
  await keys(Key.ENTER, 'Beta', Key.ENTER);
  // Right-clicks aim at boxes that have stopped moving.
  await waitFor((s) => s.topics.includes('Alpha') && s.topics.includes('Beta') && !s.editing && !s.moving);

  await driver.actions().contextClick(await topic('Alpha')).perform();
  let s = await waitFor((x) => x.menus.length === 1);
  assert.deepEqual(s.selected, ['Alpha']);
  const menu = s.menus[0];
  assert.deepEqual(menu.slice(0, 3).map((r) => r[0]), ['New Child Topic', 'New Sibling Topic', 'New Parent Topic']);
  assert.equal(rowOf(menu, 'Open Link')?.[1], true, 'no link to open');
  assert.equal(rowOf(menu, 'Delete')?.[1], false);
  assert.ok(rowOf(menu, 'Priority'));

  await click(await row('Delete'));
  s = await waitFor((x) => x.menus.length === 0 && !x.topics.includes('Alpha') && !x.moving);
  assert.ok(s.topics.includes('Beta'));

  // The root alone: what cannot apply to it is disabled; Escape closes the menu.
  const root = s.topics[0];
  await driver.actions().contextClick(await topic(root)).perform();
  s = await waitFor((x) => x.menus.length === 1);
  assert.deepEqual(s.selected, [root]);
  for (const label of ['New Parent Topic', 'Delete', 'Delete Topic Only', 'Duplicate']) assert.equal(rowOf(s.menus[0], label)?.[1], true, label);
  await keys(Key.ESCAPE);
  await waitFor((x) => x.menus.length === 0);
});

test('a right-click on the background opens the map menu; its layout submenu shows and sets the layout', async () => {
  const { driver } = app;
  const map = await driver.findElement(By.css('.qv-map'));
  const { width, height } = await map.getRect();
  // Near the map's lower left corner, where no topic is.
  const background = { origin: map, x: Math.round(-width / 2 + 24), y: Math.round(height / 2 - 24) };
  const openLayouts = async () => {
    await driver.actions().move(background).contextClick().perform();
    const s = await waitFor((x) => x.menus.length === 1);
    assert.deepEqual(s.menus[0].map((r) => r[0]), ['Layout', 'Fit Map', 'Actual Size', 'Expand All', 'Collapse All', 'Paste']);
    await click(await row('Layout'));
    return (await waitFor((x) => x.menus.length === 2)).menus[1];
  };
  let layouts = await openLayouts();
  assert.deepEqual(layouts.filter((r) => r[2] === 'true').map((r) => r[0]), ['Mind Map']);
  await click(await row('Org Chart'));
  await waitFor((x) => x.menus.length === 0);
  layouts = await openLayouts();
  assert.deepEqual(layouts.filter((r) => r[2] === 'true').map((r) => r[0]), ['Org Chart']);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor((x) => x.menus.length === 0);
});
