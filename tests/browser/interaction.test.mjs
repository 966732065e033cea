// The application page in Chromium on the sample map: pointer selection, the selection rectangle,
// arrow keys, dragging topics, typing titles and an input method's composition.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, pauseClock, useBrowser } from './harness.mjs';

const env = useBrowser();

/**
 * Opens the sample map (or another fixture). With `clock`, the page's time stops once the map is shown and moves only
 * when the test runs it (`settle`), so that typing speed and frame timing do not matter.
 */
async function openSample({ clock = false, fixture = 'sample' } = {}) {
  const page = await env.browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (clock) {
    await page.clock.install();
    clocked.add(page);
  }
  await page.goto(`${env.server.origin}/index.html?fixture=${fixture}`);
  await page.waitForSelector('[data-status="ready"]');
  await page.waitForSelector(fixture === 'sample' ? '.qv-node[aria-label="Links"]' : '.qv-node-slot > .qv-node--l0');
  if (clock) await pauseClock(page);
  await settle(page);
  return { page, errors };
}

const clocked = new WeakSet();

/** Waits until no topic moves: on the test clock by running it on, else frame by frame. */
async function settle(page) {
  if (clocked.has(page)) {
    // Longer than a move (240 ms), shorter than the pause that ends a run of typing (600 ms).
    await page.clock.runFor(400);
    return;
  }
  await page.waitForFunction(() => {
    const now = [...document.querySelectorAll('.qv-node')].map((e) => e.getAttribute('style')).join('|');
    const still = now === window.__lastPlaces && !document.querySelector('.qv-node[style*="scale"]');
    window.__lastPlaces = now;
    return still;
  }, null, { polling: 'raf' });
}

const node = (page, label) => page.locator(`.qv-node-slot > .qv-node[aria-label="${label}"]`);
const selected = (page) => page.evaluate(() => [...document.querySelectorAll('.qv-node-slot > .qv-node.is-selected')].map((e) => e.getAttribute('aria-label')));
const level = (page, label) => node(page, label).getAttribute('aria-level');
const count = (page) => page.evaluate(() => document.querySelectorAll('.qv-node-slot > .qv-node').length);
const centreOf = async (page, label) => {
  const b = await node(page, label).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b };
};

test('click, Shift-click and Ctrl-click select as a person expects', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Tasks').click();
  assert.deepEqual(await selected(page), ['Tasks']);
  // Shift selects the shown run in pre-order from the anchor.
  await node(page, 'Links').click({ modifiers: ['Shift'] });
  assert.deepEqual(await selected(page), ['Tasks', 'Done', 'Half way', 'Links']);
  await node(page, 'Topics').click({ modifiers: ['Control'] });
  assert.deepEqual(await selected(page), ['Topics', 'Tasks', 'Done', 'Half way', 'Links']);
  await node(page, 'Done').click({ modifiers: ['Control'] });
  assert.deepEqual(await selected(page), ['Topics', 'Tasks', 'Half way', 'Links']);
  // A click on one of several selected topics, released without moving, selects it alone.
  await node(page, 'Tasks').click();
  assert.deepEqual(await selected(page), ['Tasks']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a Shift-drag over the background draws a rectangle that adds the topics it touches', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Topics').click();
  const a = await centreOf(page, 'Done');
  const b = await centreOf(page, 'Half way');
  const map = await page.locator('.qv-map').boundingBox();
  // From the empty space right of both topics, up-left over them.
  const start = { x: Math.min(map.x + map.width - 20, b.box.x + b.box.width + 60), y: b.y + 30 };
  await page.keyboard.down('Shift');
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move((start.x + a.x) / 2, a.y - 10, { steps: 4 });
  await page.mouse.move(a.x, a.y - 10, { steps: 4 });
  assert.equal(await page.locator('.qv-overlay .qv-marquee').count(), 1);
  await page.screenshot({ path: `${artifacts}/interaction-marquee.png` });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  assert.deepEqual((await selected(page)).sort(), ['Done', 'Half way', 'Topics']);
  assert.equal(await page.locator('.qv-marquee').count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('arrow keys walk the laid-out map', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Done').click();
  const steps = [
    ['ArrowDown', 'Half way'],
    ['ArrowLeft', 'Tasks'],
    ['ArrowUp', 'Topics'],
    ['ArrowLeft', 'Trellune'],
    ['ArrowDown', 'Tasks'],
  ];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    assert.deepEqual(await selected(page), [expected], `${key} → ${expected}`);
  }
  // On a right-hand topic, left goes to the parent; on a left-hand one, right does.
  await node(page, 'Links').click();
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await selected(page), ['Trellune']);
  // The map names the anchor as its active descendant while no title is edited.
  const active = await page.evaluate(() => document.querySelector('.qv-map').getAttribute('aria-activedescendant'));
  assert.equal(active, await node(page, 'Trellune').getAttribute('id'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('dragging a topic onto the outer part of another makes it a child; undo puts it back', async () => {
  const { page, errors } = await openSample();
  assert.equal(await level(page, 'Links'), '2');
  const from = await centreOf(page, 'Links');
  const to = await centreOf(page, 'Tasks');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 10, from.y - 10, { steps: 3 });
  await page.mouse.move(to.box.x + to.box.width * 0.9, to.y, { steps: 8 });
  const during = await page.evaluate(() => ({
    ghost: document.querySelectorAll('.qv-overlay .qv-drag-ghost').length,
    indicator: !document.querySelector('.qv-drop-indicator').hidden,
    moving: document.querySelector('.qv-map').hasAttribute('data-moving'),
    dragging: document.querySelector('.qv-node[aria-label="Links"]').hasAttribute('data-dragging'),
  }));
  assert.deepEqual(during, { ghost: 1, indicator: true, moving: true, dragging: true });
  await page.screenshot({ path: `${artifacts}/interaction-drag.png` });
  await page.mouse.up();
  assert.equal(await level(page, 'Links'), '3');
  assert.deepEqual(await selected(page), ['Links']);
  const left = await page.evaluate(() => ({
    ghost: document.querySelectorAll('.qv-drag-ghost').length,
    indicator: document.querySelectorAll('.qv-drop-indicator').length,
    marks: document.querySelectorAll('[data-dragging], .qv-map[data-moving]').length,
  }));
  assert.deepEqual(left, { ghost: 0, indicator: 0, marks: 0 });
  await page.keyboard.press('Control+z');
  assert.equal(await level(page, 'Links'), '2');
  assert.deepEqual(errors, []);
  await page.close();
});

test('Escape during a drag cancels it and does nothing else', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Links').click();
  const from = await centreOf(page, 'Links');
  const to = await centreOf(page, 'Tasks');
  await page.mouse.down();
  await page.mouse.move(to.box.x + to.box.width * 0.9, to.y, { steps: 8 });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.qv-drag-ghost').count(), 0);
  await page.mouse.up();
  assert.equal(await level(page, 'Links'), '2');
  // Still selected and not being edited: Escape reached neither the keymap nor the title.
  assert.deepEqual(await selected(page), ['Links']);
  assert.equal(await page.locator('.qv-node.is-editing').count(), 0);
  assert.equal(from.x > 0, true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('typing on a selected topic edits its title, pushes its children aside, and one undo takes it all back', async () => {
  // However slowly the keys arrive, one run of typing is one step: the page's clock stands still.
  const { page, errors } = await openSample({ clock: true });
  await node(page, 'Topics').click();
  const child = await centreOf(page, 'Tags');
  const topics = await centreOf(page, 'Topics');
  await page.keyboard.type('ology, a much longer title');
  await settle(page);
  const label = 'Topicsology, a much longer title';
  const grown = await centreOf(page, label);
  const moved = await centreOf(page, 'Tags');
  assert.ok(grown.box.width > topics.box.width + 100);
  assert.ok(moved.x > child.x + 100, 'the children made room');
  assert.equal(await page.locator('.qv-node.is-editing').count(), 1);
  await page.screenshot({ path: `${artifacts}/interaction-typing.png` });
  // Shift+Enter keeps a line break in the title; Escape ends editing and keeps the text.
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('!');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.qv-node.is-editing').count(), 0);
  const labels = await page.evaluate(() => [...document.querySelectorAll('.qv-node-slot > .qv-node')].map((e) => e.getAttribute('aria-label')));
  assert.ok(labels.includes(`${label}\n!`));
  // One undo takes the whole run of typing back.
  const before = await count(page);
  await page.keyboard.press('Control+z');
  assert.equal(await node(page, 'Topics').count(), 1);
  assert.equal(await count(page), before);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Tab and Enter add topics whose titles are typed; a new topic left empty goes away', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Links').click();
  const before = await count(page);
  await page.keyboard.press('Tab');
  await page.keyboard.type('Child');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Sibling');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await count(page), before + 2);
  assert.equal(await level(page, 'Child'), '3');
  assert.equal(await level(page, 'Sibling'), '3');
  assert.deepEqual(await selected(page), ['Sibling']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a title typed quickly and ended at once with Enter stays in view however it grew', async () => {
  const { page, errors } = await openSample({ clock: true });
  await node(page, 'Links').click();
  for (let i = 0; i < 7; i++) await page.keyboard.press('Control+=');
  await settle(page);
  await page.keyboard.press('Tab');
  await page.keyboard.type('A title long enough');
  await settle(page);
  // The last keys and the Enter arrive between two frames: editing has ended when the grown title is first laid out.
  await page.keyboard.type(' to reach far past the right edge of the view at this scale');
  await page.keyboard.press('Enter');
  await settle(page);
  const view = await page.locator('.qv-map').boundingBox();
  const box = await node(page, 'A title long enough to reach far past the right edge of the view at this scale').boundingBox();
  assert.ok(box.x >= view.x && box.x + box.width <= view.x + view.width, `the topic ${JSON.stringify(box)} lies inside the view ${JSON.stringify(view)}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('an input method composes into the selected title and its Enter adds no topic', async () => {
  const { page, errors } = await openSample();
  await node(page, 'Links').click();
  const before = await count(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'にほん', selectionStart: 3, selectionEnd: 3 });
  assert.equal(await page.locator('.qv-node.is-editing').count(), 1);
  // The Enter that confirms the conversion belongs to the input method.
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
  await cdp.send('Input.insertText', { text: '日本' });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  assert.equal(await count(page), before);
  assert.equal(await node(page, 'Links日本').count(), 1);
  assert.equal(await page.locator('.qv-node.is-editing').count(), 1);
  // The next Enter ends editing, still without a new topic.
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.qv-node.is-editing').count(), 0);
  assert.equal(await count(page), before);
  assert.equal(await node(page, 'Links日本').count(), 1);
  await page.keyboard.press('Control+z');
  assert.equal(await node(page, 'Links').count(), 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('on a large map seen whole, the title typed right after Tab goes to the new topic', async () => {
  // Most of the map has no elements at this scale: the new topic's comes only once the view follows it.
  const { page, errors } = await openSample({ fixture: 'big1000' });
  await page.locator('.qv-node-slot > .qv-node--l0').click();
  await page.keyboard.press('Tab');
  await page.keyboard.type('Quick');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Quicker');
  await page.keyboard.press('Enter');
  const titles = () => page.evaluate(() => window.__qvTest.topics().map((t) => t.title).filter((t) => t.startsWith('Quick')).sort());
  await page.waitForFunction(() => window.__qvTest.topics().some((t) => t.title === 'Quicker'), null, { timeout: 20_000 }).catch(() => undefined);
  assert.deepEqual(await titles(), ['Quick', 'Quicker']);
  assert.deepEqual(errors, []);
  await page.close();
});
