// The outline in Chromium on the sample map: typing, splitting and merging titles with Enter and
// Backspace, indenting with Tab, dragging a row by its handle, the task box, a map large enough
// that only the rows near the viewport have elements, and the map kept waiting behind the outline.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, useBrowser } from './harness.mjs';

const env = useBrowser();

async function openOutline(fixture = 'sample') {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html?fixture=${fixture}`);
  await page.waitForSelector('[data-status="ready"]');
  await page.keyboard.press('Control+2');
  // Keys wait while the switch plays.
  await page.waitForSelector('.qv-main:not([data-transitioning]) .qv-outline .qv-row');
  return { page, errors };
}

/** The rows with elements, top to bottom, as "level title" with " *" for the selected and " ✎" for the edited one. */
const rows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.qv-outline__col > .qv-row')]
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((e) => {
        const title = e.querySelector('.qv-row__title').textContent.replace(/\u200b/g, '');
        const mark = e.classList.contains('is-editing') ? ' ✎' : e.classList.contains('is-selected') ? ' *' : '';
        return `${e.getAttribute('aria-level')} ${title}${mark}`;
      }),
  );

/** Waits until the rows read as wanted; fails with what they read last. */
async function rowsBecome(page, want) {
  let last;
  for (const deadline = Date.now() + 20_000; Date.now() < deadline; ) {
    last = await rows(page);
    if (JSON.stringify(last) === JSON.stringify(want)) return;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  assert.deepEqual(last, want);
}

const row = (page, title) => page.locator('.qv-outline__col > .qv-row', { has: page.locator(`.qv-row__title:text-is("${title}")`) });

test('typing, Enter and Backspace write the outline like text; Tab indents', async () => {
  const { page, errors } = await openOutline();
  // A press right of a title selects its row; Enter edits it at the end.
  const links = await row(page, 'Links').boundingBox();
  await page.mouse.click(links.x + links.width - 40, links.y + links.height / 2);
  await page.keyboard.press('Enter');
  await page.keyboard.type(' page');
  await page.keyboard.press('Enter');
  await page.keyboard.type('abcdef');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '2 abc', '2 def ✎', '2 Collapsed branch']);
  // Backspace at the start merges the row into the one above, the caret at the join.
  await page.keyboard.press('Backspace');
  await page.keyboard.type('X');
  await page.keyboard.press('Tab');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '3 abcXdef ✎', '2 Collapsed branch']);
  // The caret stayed where it was: typing goes on at the same place.
  await page.keyboard.type('Y');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('!');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links! page ✎', '2 abcXYdef', '2 Collapsed branch']);
  await page.screenshot({ path: `${artifacts}/outline-typing.png` });
  // Escape ends editing; undo takes back the steps one by one (how many runs of typing there were
  // depends on the typing speed), the merge and the split each on its own.
  await page.keyboard.press('Escape');
  const split = ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '2 abc', '2 def *', '2 Collapsed branch'];
  for (let i = 0; i < 12 && JSON.stringify(await rows(page)) !== JSON.stringify(split); i++) await page.keyboard.press('Control+z');
  await rowsBecome(page, split);
  await page.keyboard.press('Control+z');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '2 abcdef *', '2 Collapsed branch']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Enter adds one row element and moves no other; the new title takes the caret once shown', async () => {
  const { page, errors } = await openOutline();
  await row(page, 'Links').click({ position: { x: 300, y: 10 } });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.closest('.qv-row')?.classList.contains('is-editing') === true);
  await page.evaluate(() => {
    window.__rowMoves = { added: 0, removed: 0 };
    new MutationObserver((records) => {
      for (const r of records) {
        window.__rowMoves.added += r.addedNodes.length;
        window.__rowMoves.removed += r.removedNodes.length;
      }
    }).observe(document.querySelector('.qv-outline__col'), { childList: true });
  });
  await page.keyboard.press('Enter');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links', '2  ✎', '2 Collapsed branch']);
  assert.deepEqual(await page.evaluate(() => window.__rowMoves), { added: 1, removed: 0 });
  // Rows sit where the row order puts them, one under the other.
  const tops = await page.evaluate(() => [...document.querySelectorAll('.qv-outline__col > .qv-row')].map((e) => e.getBoundingClientRect().top));
  assert.ok(tops.every((t, i) => i === 0 || t > tops[i - 1]), `rows in order on screen: ${tops}`);
  await page.waitForFunction(() => document.activeElement?.closest('.qv-row')?.classList.contains('is-editing') === true);
  // The old title is a plain title again once the new one holds the caret.
  assert.equal(await row(page, 'Links').locator('[contenteditable]').count(), 0);
  // A key typed before the new title is shown still goes into it.
  await page.keyboard.type('New');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Next');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links', '2 New', '2 Next ✎', '2 Collapsed branch']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('dragging a row by its handle moves its branch; a task box toggles without selecting', async () => {
  const { page, errors } = await openOutline();
  const dot = await row(page, 'Tasks').locator('.qv-row__dot').boundingBox();
  const links = await row(page, 'Links').boundingBox();
  await page.mouse.move(dot.x + dot.width / 2, dot.y + dot.height / 2);
  await page.mouse.down();
  // Below "Links", far to the right: the branch becomes its child.
  await page.mouse.move(links.x + 400, links.y + links.height - 4, { steps: 6 });
  assert.equal(await page.locator('.qv-row--ghost').count(), 1);
  assert.equal(await page.locator('.qv-outline__drop:not([hidden])').count(), 1);
  await page.mouse.up();
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Links', '3 Tasks *', '4 Done', '4 Half way', '2 Collapsed branch']);
  assert.equal(await page.locator('.qv-row--ghost, .qv-outline__drop, [data-dragging]').count(), 0);

  await row(page, 'Topics').locator('.qv-row__body').click({ position: { x: 200, y: 10 } });
  await row(page, 'Half way').locator('.qv-row__task').click();
  await page.waitForFunction(() => document.querySelectorAll('.qv-row__task[data-checked="true"]').length === 2);
  assert.deepEqual((await rows(page)).filter((r) => r.endsWith('*')), ['2 Topics *']);
  // Escape during a drag cancels it.
  const tags = await row(page, 'Tags').locator('.qv-row__dot').boundingBox();
  await page.mouse.move(tags.x + 5, tags.y + 5);
  await page.mouse.down();
  await page.mouse.move(tags.x + 300, tags.y + 120, { steps: 5 });
  await page.keyboard.press('Escape');
  await page.mouse.up();
  assert.equal(await page.locator('.qv-row--ghost').count(), 0);
  assert.equal((await rows(page))[3], '3 Tags *');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a large map gives elements only to the rows near the viewport, and the keys still walk every row', async () => {
  const { page, errors } = await openOutline('big1000');
  const total = await page.evaluate(() => document.querySelector('.qv-outline__col').getBoundingClientRect().height);
  assert.ok(total > 1011 * 27, `the column is as tall as all rows (${total})`);
  const shown = await page.locator('.qv-row').count();
  assert.ok(shown < 100, `only rows near the viewport have elements (${shown})`);
  // Scrolled to the end, the last rows get elements.
  await page.evaluate(() => {
    const o = document.querySelector('.qv-outline');
    o.scrollTop = o.scrollHeight;
  });
  await row(page, 'Topic 10.100').waitFor();
  await row(page, 'Topic 10.100').click({ position: { x: 300, y: 10 } });
  // Up and down step through the row order, which holds rows that have no element.
  await page.keyboard.press('ArrowUp');
  await page.waitForSelector('.qv-row.is-selected:has(.qv-row__title:text-is("Topic 10.99"))');
  // Switching views keeps the selection, and the outline opens with the selected row in view.
  await page.keyboard.press('Control+1');
  await page.waitForSelector('.qv-main:not([data-transitioning]) .qv-node.is-selected[aria-label="Topic 10.99"]', { state: 'attached' });
  await page.keyboard.press('Control+2');
  await page.waitForSelector('.qv-row.is-selected:has(.qv-row__title:text-is("Topic 10.99"))');
  assert.deepEqual(errors, []);
  await page.close();
});

test('rows of several heights, depths and marks keep their own topic and height while the outline scrolls', async () => {
  const { page, errors } = await openOutline('big1000');
  // Every fifth topic of the first branches gets a title of three lines and every seventh a task:
  // rows come and go among neighbours of other heights, depths and marks, each measured as it comes.
  await page.evaluate(() => {
    const t = window.__qvTest;
    const ops = [];
    for (const topic of t.topics()) {
      const m = /^Topic ([1-3])\.(\d+)$/.exec(topic.title);
      if (!m) continue;
      if (Number(m[2]) % 5 === 0) ops.push({ type: 'node.setTitle', id: topic.id, title: `${topic.title}\nsecond line\nthird line` });
      if (Number(m[2]) % 7 === 0) ops.push({ type: 'node.patch', id: topic.id, patch: { task: { checked: false } } });
    }
    t.batch('Marks', ops);
  });
  /** Each row element against its topic: title, depth, task box; and where rows overlap or leave a gap. */
  const check = () =>
    page.evaluate(() => {
      const topics = new Map(window.__qvTest.topics().map((t) => [t.id, t]));
      const depth = (id) => {
        let d = 0;
        for (let t = topics.get(id); t.parentId !== null; t = topics.get(t.parentId)) d++;
        return d;
      };
      const rows = [...document.querySelectorAll('.qv-row')].map((el) => ({ el, box: el.getBoundingClientRect() }));
      const wrong = [];
      for (const { el } of rows) {
        const id = el.getAttribute('data-row');
        const topic = topics.get(id);
        const title = el.querySelector('.qv-row__title');
        const seen = [el.id, title.getAttribute('data-title'), title.textContent, el.getAttribute('aria-level'), el.querySelector('.qv-row__task')?.getAttribute('data-task') ?? null];
        const want = [`qv-r-${id}`, id, topic.title, String(depth(id) + 1), topic.task ? id : null];
        if (JSON.stringify(seen) !== JSON.stringify(want)) wrong.push({ seen, want });
      }
      // The rows around the viewport follow each other; the selected row keeps its element anywhere.
      const near = rows.filter(({ el }) => !el.classList.contains('is-selected')).sort((a, b) => a.box.top - b.box.top);
      for (let i = 1; i < near.length; i++) {
        if (Math.abs(near[i].box.top - near[i - 1].box.bottom) > 0.5) wrong.push({ gap: [near[i - 1].el.textContent, near[i].el.textContent] });
      }
      return wrong;
    });
  const outline = await page.locator('.qv-outline').boundingBox();
  await page.mouse.move(outline.x + outline.width / 2, outline.y + outline.height / 2);
  for (const dy of [...Array(12).fill(300), ...Array(6).fill(-450)]) {
    const before = await page.evaluate(() => document.querySelector('.qv-outline').scrollTop);
    await page.mouse.wheel(0, dy);
    await page.waitForFunction((y) => document.querySelector('.qv-outline').scrollTop !== y, before);
    // Heights are measured and the rows placed once their frame is laid out.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await check(), []);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the map waits behind the outline untouched, with its services withdrawn, and shows the edits once back; the outline goes while the map shows', async () => {
  const { page, errors } = await openOutline();
  /** Services that some action waits for. */
  const missing = () => page.evaluate(() => [...new Set(window.__qvTest.unprovidedActions().flatMap((a) => a.missing))]);
  const kept = await page.evaluate(() => {
    const map = document.querySelector('.qv-map');
    map.dataset.testKept = '';
    window.__mapChanges = 0;
    new MutationObserver((records) => (window.__mapChanges += records.length)).observe(map, { subtree: true, childList: true, attributes: true, characterData: true });
    return { hidden: map.hidden, contents: getComputedStyle(map).contentVisibility, tabIndex: map.tabIndex, covered: document.elementFromPoint(500, 400)?.closest('.qv-outline') !== null };
  });
  assert.deepEqual(kept, { hidden: true, contents: 'hidden', tabIndex: -1, covered: true });
  assert.ok((await missing()).includes('zoom') && (await missing()).includes('spatial'), 'no zoom or spatial moves reach the hidden map');
  // Editing in the outline: a title typed, a new row, selection moved. The hidden map follows none of it.
  await row(page, 'Links').click({ position: { x: 300, y: 10 } });
  await page.keyboard.press('Enter');
  await page.keyboard.type(' page');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Fresh');
  await page.keyboard.press('Escape');
  await rowsBecome(page, ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '3 Tags', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '2 Fresh *', '2 Collapsed branch']);
  assert.equal(await page.evaluate(() => window.__mapChanges), 0, 'the hidden map is not written to');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('.qv-map') ?? null), null, 'the hidden map never takes the focus');
  // Back on the map: the same element, shown, with the edits and the selection.
  await page.keyboard.press('Control+1');
  await page.waitForSelector('.qv-main:not([data-transitioning]) .qv-map:not([hidden])');
  assert.ok(await page.evaluate(() => document.querySelector('.qv-map').hasAttribute('data-test-kept')), 'the map shown is the one kept');
  await page.waitForSelector('.qv-map .qv-node.is-selected .qv-node__title:text-is("Fresh")');
  await page.waitForSelector('.qv-map .qv-node__title:text-is("Links page")');
  assert.ok(!(await missing()).includes('zoom'), 'the zoom actions work again');
  // The outline is gone while the map shows, its keys with it; it comes back, made anew, with the
  // map's edits and selection.
  assert.equal(await page.locator('.qv-outline').count(), 0, 'no outline behind the map');
  assert.ok((await missing()).includes('outline'), 'the outline keys wait while the map shows');
  await page.evaluate(() => window.__qvTest.selectTitles(['Tags']));
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => ![...document.querySelectorAll('.qv-map .qv-node__title')].some((e) => e.textContent === 'Tags'));
  const selectedOnMap = await page.evaluate(() => document.querySelector('.qv-map .qv-node.is-selected .qv-node__title')?.textContent);
  await page.keyboard.press('Control+2');
  await page.waitForSelector('.qv-main:not([data-transitioning]) .qv-outline');
  const after = ['1 Trellune', '2 Topics', '3 Titles can hold\nseveral lines', '2 Tasks', '3 Done', '3 Half way', '2 Links page', '2 Fresh', '2 Collapsed branch'];
  await rowsBecome(page, after.map((r) => (r.slice(2) === selectedOnMap ? `${r} *` : r)));
  // The map waits behind it again: the same element as before.
  assert.ok(await page.evaluate(() => document.querySelector('.qv-map').hasAttribute('data-test-kept')), 'the map behind is the one kept');
  assert.deepEqual(errors, []);
  await page.close();
});
