// Relationships and boundaries in Chromium on the sample map: a relationship drawn by pointer,
// bent by its handle and deleted with its key; a pick ended by a press outside the map; a boundary
// labelled in place.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, becomes, openSampleMap, useBrowser } from './harness.mjs';

const env = useBrowser();

const topic = (page, title) => page.locator('.qv-map .qv-node', { has: page.locator(`.qv-node__title:text-is("${title}")`) });
const selectedTitles = (page) => () =>
  page.evaluate(() => [...document.querySelectorAll('.qv-map .qv-node.is-selected')].map((e) => e.querySelector('.qv-node__title').textContent));

test('a relationship drawn by pointer is bent by its handle and deleted with the Delete key', async () => {
  const { page, errors } = await openSampleMap(env);
  await topic(page, 'Tasks').click();
  await page.keyboard.press('Control+Shift+r');
  await page.waitForSelector('.qv-map[data-connecting]');
  await topic(page, 'Links').click();
  await page.waitForSelector('.qv-rel:not(.qv-rel--pending)[data-selected]');
  assert.equal(await page.locator('.qv-map[data-connecting]').count(), 0);
  const curve = () => page.locator('.qv-rel:not(.qv-rel--pending)').getAttribute('d');
  const before = await curve();
  assert.doesNotMatch(before, /NaN/);

  const handle = await page.locator('.qv-rel__handle').boundingBox();
  const hx = handle.x + handle.width / 2;
  const hy = handle.y + handle.height / 2;
  await page.mouse.move(hx, hy);
  await page.mouse.down();
  await page.mouse.move(hx + 10, hy + 40, { steps: 4 });
  await page.mouse.up();
  await becomes(page, async () => (await curve()) !== before, true);
  await page.waitForSelector('.qv-rel__handle');
  await page.screenshot({ path: `${artifacts}/relationship.png` });
  // One undo step takes the bend back.
  const bent = await curve();
  await page.keyboard.press('Control+z');
  await becomes(page, curve, before);
  await page.keyboard.press('Control+Shift+z');
  await becomes(page, curve, bent);

  // A press on the empty map clears the relationship's selection; a press on its line selects it again.
  await page.locator('.qv-map').click({ position: { x: 5, y: 300 } });
  await becomes(page, () => page.locator('.qv-rel[data-selected]').count(), 0);
  const hit = await page.evaluate(() => {
    const p = document.querySelector('.qv-hit--stroke[data-extra]');
    const m = p.getPointAtLength(p.getTotalLength() / 4);
    const r = p.getScreenCTM();
    return { x: r.a * m.x + r.c * m.y + r.e, y: r.b * m.x + r.d * m.y + r.f };
  });
  await page.mouse.click(hit.x, hit.y);
  await page.waitForSelector('.qv-rel[data-selected]');
  await page.keyboard.press('Delete');
  await becomes(page, () => page.locator('.qv-rel').count(), 0);
  await becomes(page, selectedTitles(page), ['Tasks']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the next press anywhere ends a relationship pick: on the toolbar, the sidebar or a panel it adds nothing', async () => {
  const { page, errors } = await openSampleMap(env);
  await page.keyboard.press('Control+i');
  await page.waitForSelector('.qv-right[data-open="true"] .qv-insp .qv-panelhead');
  const places = [
    ['the toolbar', '.qv-floatbar .qv-floatbar__title'],
    ['the sidebar', '#qv-library .qv-lib__head'],
    ['a panel', '.qv-right .qv-insp .qv-panelhead'],
  ];
  for (const [where, css] of places) {
    await topic(page, 'Tasks').click();
    // Started from the action: a field of the inspector may hold the keys.
    await page.evaluate(() => window.__qvTest.runAction('extra.relationship'));
    await page.waitForSelector('.qv-map[data-connecting] .qv-rel--pending', { state: 'attached' });
    await page.locator(css).click();
    await becomes(page, () => page.evaluate(() => document.querySelectorAll('.qv-map[data-connecting], .qv-rel--pending').length), 0);
    // The pick is over: a press on another topic selects it and connects nothing.
    await topic(page, 'Links').click();
    await becomes(page, selectedTitles(page), ['Links']);
    assert.equal(await page.locator('.qv-rel').count(), 0, where);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('a boundary is labelled in place; Escape keeps the label it had', async () => {
  const { page, errors } = await openSampleMap(env);
  await topic(page, 'Topics').click();
  await page.keyboard.press('Control+b');
  const frame = await page.waitForSelector('.qv-boundary');
  const box = await frame.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + 1);
  await page.waitForSelector('.qv-boundary[data-selected]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.qv-xlabel--boundary.is-editing');
  await page.keyboard.type('<b>Group</b>');
  await page.keyboard.press('Enter');
  await becomes(page, () => page.locator('.qv-xlabel--boundary').textContent(), '<b>Group</b>');
  assert.equal(await page.locator('.qv-xlabel--boundary b').count(), 0);
  // The drawn label and the field it is edited in show the text at the same place on the same paper.
  const drawn = await page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    };
    return { paper: box(document.querySelector('.qv-xlabel--boundary .qv-xlabel__back')), text: box(document.querySelector('.qv-xlabel--boundary text')) };
  });
  // Editing again and leaving with Escape changes nothing.
  await page.locator('.qv-xlabel--boundary').dblclick();
  await page.waitForSelector('.qv-xlabel--boundary.is-editing');
  const field = await page.evaluate(() => {
    const box = (r) => [r.left, r.top, r.width, r.height];
    const el = document.querySelector('.qv-xlabel--boundary.is-editing');
    const range = document.createRange();
    range.selectNodeContents(el);
    return { paper: box(el.getBoundingClientRect()), text: box(range.getBoundingClientRect()) };
  });
  for (const part of ['paper', 'text']) {
    for (let i = 0; i < 4; i++) assert.ok(Math.abs(drawn[part][i] - field[part][i]) <= 1, `${part}: drawn ${drawn[part]}, edited ${field[part]}`);
  }
  await page.keyboard.type('xyz');
  await page.keyboard.press('Escape');
  await becomes(page, () => page.locator('.qv-xlabel--boundary').textContent(), '<b>Group</b>');
  await page.screenshot({ path: `${artifacts}/boundary.png` });
  assert.deepEqual(errors, []);
  await page.close();
});

test('seen from afar, relationships and boundaries are faint solid lines, dashed again closer up and in the image', async () => {
  const { page, errors } = await openSampleMap(env);
  const added = await page.evaluate(() => {
    const t = window.__qvTest;
    const id = (title) => t.topics().find((n) => n.title === title).id;
    return t.batch('Extras', [
      { type: 'relationship.set', relationship: { id: 'far-r', fromId: id('Tasks'), toId: id('Links'), bend: 0 } },
      { type: 'boundary.set', boundary: { id: 'far-b', nodeId: id('Topics') } },
    ]);
  });
  assert.ok(added);
  await page.waitForSelector('.qv-extras-front .qv-rel');
  /** Zooms with Ctrl and the wheel to scale `k`; answers how the lines are drawn there. */
  const lines = (k) =>
    page.evaluate((k) => {
      const map = document.querySelector('.qv-map');
      const scale = () => Number(/scale\(([^)]+)\)/.exec(document.querySelector('.qv-world').style.transform)[1]);
      // 2^(-deltaY × 0.002 × 10) is the factor of one Ctrl-wheel step.
      const deltaY = -Math.log2(k / scale()) / 0.02;
      map.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, ctrlKey: true, clientX: 400, clientY: 300, deltaY }));
      const look = (el) => {
        const s = getComputedStyle(el);
        return [s.strokeDasharray, s.strokeOpacity];
      };
      return { k: Math.round(scale() * 100) / 100, rel: look(document.querySelector('.qv-extras-front .qv-rel')), boundary: look(document.querySelector('.qv-extras-back .qv-boundary')) };
    }, k);
  const dashed = { rel: ['6px, 4px', '1'], boundary: ['4px, 3px', '1'] };
  const faint = { rel: ['none', '0.6'], boundary: ['none', '0.57'] };
  for (const [k, want] of [[0.1, faint], [0.29, faint], [0.3, dashed], [1, dashed], [4, dashed], [0.2, faint]]) {
    assert.deepEqual(await lines(k), { k, ...want }, `at ${k}`);
  }
  // The image of a map seen from afar keeps its dashes; making it logs no complaint of the engine's.
  const logged = [];
  page.on('console', (m) => m.type() === 'error' && logged.push(m.text()));
  const svg = Buffer.from(await page.evaluate(() => window.__qvTest.exportFile('svg')), 'base64').toString('utf8');
  const image = await env.browser.newPage();
  await image.setContent(svg);
  const inImage = await image.evaluate(() =>
    ['.qv-rel', '.qv-boundary'].map((s) => {
      const st = getComputedStyle(document.querySelector(s));
      return [st.strokeDasharray, st.strokeOpacity];
    }),
  );
  assert.deepEqual(inImage, [dashed.rel, dashed.boundary]);
  await image.close();
  assert.deepEqual(errors, []);
  assert.deepEqual(logged, []);
  await page.close();
});
