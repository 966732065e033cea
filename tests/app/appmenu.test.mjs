// The real application's menu bar: the page's menus in the GTK window, chosen by keyboard (F10 and
// mnemonics) and by pointer, greyed for a focused text field, relabelled with the language, its
// accelerators those of the keymap, Settings… reaching the settings page, and one key press running
// its action once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, launchApp, makeHome, waitForValue } from './harness.mjs';

/** The bar as the window shows it. */
async function snapshot(driver) {
  const answer = await call(driver, 'plugin:menu|snapshot');
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value.menus;
}

function walk(items, out = []) {
  for (const item of items) {
    out.push(item);
    if (item.items) walk(item.items, out);
  }
  return out;
}

const itemOf = (menus, id) => walk(menus).find((i) => i.id === id);
const plain = (label) => label.replace(/_(.)/g, '$1');

/** The keymap as written: each action's first binding in the map context. */
function mapBindings() {
  const text = readFileSync(new URL('../../ui/editor/keymap/bindings.ts', import.meta.url), 'utf8');
  const first = new Map();
  for (const m of text.matchAll(/\bb\('([^']+)', (MO|'any'|\[[^\]]*\]), '([^']+)'\)/g)) {
    const [, keys, ctx, action] = m;
    if ((ctx === 'MO' || ctx === "'any'" || ctx.includes("'map'")) && !first.has(action)) first.set(action, keys);
  }
  return first;
}

/** A GTK accelerator back in the keymap's chord form ("Mod+Shift+Z", "Mod+ArrowUp"). */
function chordOf(accel) {
  const keyNames = { Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Return: 'Enter', plus: '=' };
  const key = keyNames[accel.key] ?? (accel.char ? accel.char.toUpperCase() : accel.key);
  const mods = [accel.mods.includes('Ctrl') ? 'Mod' : null, accel.mods.includes('Alt') ? 'Alt' : null, accel.mods.includes('Shift') ? 'Shift' : null];
  return [...mods.filter(Boolean), key].join('+');
}

const topicCount = (driver) => driver.executeScript("return document.querySelectorAll('.qv-node-slot > .qv-node').length");
const lastRun = (driver) => driver.executeScript('return window.__qvTest.lastRun()');

/** A key pressed on the real keyboard of the virtual screen, so that the window sees it as GTK does. */
function key(name) {
  execFileSync('xdotool', ['key', '--clearmodifiers', name]);
}

/** Types a title into the topic being edited and ends the editing, so the topic stays. */
async function nameTheNewTopic(title) {
  await driver.wait(() => driver.executeScript("return document.activeElement?.classList.contains('qv-editable') === true"), 10_000);
  await driver.actions().sendKeys(title, Key.ESCAPE).perform();
}

/** Picks an option of a row of the settings page. */
async function choose(row, option) {
  const group = await driver.findElement(By.css(`.qv-settingspage [role="radiogroup"][aria-label="${row}"]`));
  for (const radio of await group.findElements(By.css('[role="radio"]'))) {
    if ((await radio.getAttribute('textContent')) === option) return radio.click();
  }
  throw new Error(`no option ${option} in ${row}`);
}

/** A click of the real pointer on the middle of a box of the screen. */
function click(box) {
  execFileSync('xdotool', ['mousemove', '--sync', String(Math.round(box.x + box.width / 2)), String(Math.round(box.y + box.height / 2)), 'click', '1']);
}

async function waitForMenu(driver, what, ms = 30_000) {
  let last;
  try {
    await driver.wait(async () => what((last = await snapshot(driver))), ms);
  } catch (e) {
    // The bar in short: each item as its id or kind with its state.
    const brief = (items) => items.map((i) => `${i.id ?? i.kind}${i.open ? '(open)' : ''}${i.enabled === false ? '(off)' : ''}${i.checked ? '(on)' : ''}${i.items ? `[${brief(i.items)}]` : ''}`).join(' ');
    throw new Error(`${e.message}; the bar: ${last ? brief(last) : 'none'}`);
  }
  return last;
}

let driver;

describe('the menu bar of the window', () => {
  const home = makeHome();
  let app;
  before(async () => {
    app = await launchApp(home);
    driver = app.driver;
    await waitForValue(
      driver,
      (d) => d.executeScript("return { status: document.querySelector('[data-status]')?.dataset.status, map: document.querySelector('.qv-node') !== null }"),
      (s) => s.status === 'ready' && s.map,
    );
    await driver.executeScript('window.__qvTest.selectTitles([window.__qvTest.title])');
  });
  after(async () => {
    await app?.quit();
  });

  test('holds the page menus, with the keymap accelerators shown the Linux way', async () => {
    const menus = await waitForMenu(driver, (m) => m.length === 7);
    assert.deepEqual(menus.map((m) => m.text), ['_Trellune', '_File', '_Edit', '_View', 'T_opic', '_Window', '_Help']);
    assert.deepEqual(menus[0].items.map((i) => i.id ?? i.kind), ['About', 'separator', 'app.settings', 'separator', 'app.quit']);
    assert.deepEqual(menus[5].items.map((i) => i.kind), ['Minimize', 'Maximize']);
    const bindings = mapBindings();
    const withAccel = walk(menus).filter((i) => i.id && i.accel);
    assert.ok(withAccel.length >= 25, `only ${withAccel.length} accelerators`);
    for (const item of withAccel) {
      assert.match(item.accel.label, /Ctrl/, item.id);
      assert.doesNotMatch(item.accel.label, /⌘/, item.id);
      const expected = item.id === 'app.quit' ? 'Mod+Q' : bindings.get(item.id);
      assert.equal(chordOf(item.accel), expected, item.id);
    }
    // Every action with a "Mod" binding in the map context shows it.
    for (const item of walk(menus).filter((i) => i.id)) {
      const keys = bindings.get(item.id);
      if (keys?.startsWith('Mod')) assert.ok(item.accel, `${item.id} lacks ${keys}`);
    }
    assert.equal(itemOf(menus, 'layout.balanced').checked, true);
  });

  test('F10 and a mnemonic open it from the keyboard; Enter runs the chosen item', async () => {
    key('F10');
    await waitForMenu(driver, (m) => m[0].open === true);
    key('Escape');
    await waitForMenu(driver, (m) => m.every((x) => !x.open));

    const before = await topicCount(driver);
    key('alt+o');
    await waitForMenu(driver, (m) => m[4].open === true);
    // The Topic menu opens on its first item, "New Child Topic".
    key('Return');
    await waitForValue(driver, topicCount, (n) => n === before + 1);
    assert.deepEqual(await lastRun(driver), { id: 'node.addChild', source: 'menu' });
    await nameTheNewTopic('from the menu');
  });

  test('the pointer opens a menu and runs an item', async () => {
    const before = await topicCount(driver);
    const menus = await waitForMenu(driver, (m) => itemOf(m, 'node.duplicate').enabled === true);
    click(menus[2].box);
    const open = await waitForMenu(driver, (m) => m[2].open === true && itemOf(m, 'node.duplicate').box !== null);
    click(itemOf(open, 'node.duplicate').box);
    await waitForValue(driver, topicCount, (n) => n === before + 1);
    assert.deepEqual(await lastRun(driver), { id: 'node.duplicate', source: 'menu' });
  });

  test('one key press of an accelerator runs its action once, though page and menu both have it', async () => {
    const menus = await waitForMenu(driver, (m) => itemOf(m, 'node.duplicate').enabled === true);
    assert.equal(chordOf(itemOf(menus, 'node.duplicate').accel), 'Mod+D');
    const before = await topicCount(driver);
    key('ctrl+d');
    await waitForValue(driver, topicCount, (n) => n === before + 1);
    // A second run would come from the window's accelerator, which the native side handles before
    // it answers the next bridge call; after that answer the count still stands.
    await snapshot(driver);
    assert.equal(await topicCount(driver), before + 1);
    assert.deepEqual(await lastRun(driver), { id: 'node.duplicate', source: 'key' });
  });

  test('a focused text field greys Duplicate, whose key is then the field\'s, and leaves Select All', async () => {
    await driver.executeScript("window.__qvTest.runAction('search.open')");
    await driver.wait(() => driver.executeScript("return document.activeElement?.tagName === 'INPUT'"), 10_000);
    const greyed = await waitForMenu(driver, (m) => itemOf(m, 'node.duplicate').enabled === false);
    assert.equal(itemOf(greyed, 'edit.selectAll').enabled, true);
    const before = await topicCount(driver);
    const run = await lastRun(driver);
    key('ctrl+d');
    await snapshot(driver);
    assert.equal(await topicCount(driver), before);
    assert.deepEqual(await lastRun(driver), run);
    key('Escape');
    await waitForMenu(driver, (m) => itemOf(m, 'node.duplicate').enabled === true);
  });

  test('Settings… opens the settings page, where switching the language relabels every menu', async () => {
    const menus = await waitForMenu(driver, (m) => itemOf(m, 'app.settings')?.enabled === true);
    click(menus[0].box);
    const open = await waitForMenu(driver, (m) => m[0].open === true && itemOf(m, 'app.settings').box !== null);
    click(itemOf(open, 'app.settings').box);
    await driver.wait(() => driver.executeScript("return document.querySelector('.qv-settingspage') !== null"), 30_000);
    // With the settings page showing, the editing items go grey and the application's stay.
    const onSettings = await waitForMenu(driver, (m) => itemOf(m, 'node.duplicate').enabled === false);
    for (const id of ['file.new', 'file.import', 'app.settings', 'app.quit', 'view.library', 'help.notices']) {
      assert.equal(itemOf(onSettings, id).enabled, true, id);
    }

    await choose('Language', '简体中文');
    const zh = await waitForMenu(driver, (m) => m[1].text === '文件(_F)');
    assert.deepEqual(zh.map((m) => plain(m.text)), ['Trellune', '文件(F)', '编辑(E)', '视图(V)', '主题(O)', '窗口(W)', '帮助(H)']);
    assert.equal(itemOf(zh, 'node.duplicate').text, '复制主题');
    assert.equal(itemOf(zh, 'app.settings').accel.label, 'Ctrl+,');
    await choose('语言', 'English');
    await waitForMenu(driver, (m) => m[1].text === '_File' && itemOf(m, 'node.duplicate').text === 'Duplicate');
  });
});
