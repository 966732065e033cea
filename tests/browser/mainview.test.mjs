// The main area in Chromium under random sequences of what a user does between maps and views:
// switching views, new maps, maps chosen in the sidebar, imports, a map trashed while open, typing,
// search, focus, presentation, the settings page and undo. After every step exactly one map view or
// one outline shows, inside the window, showing the open map, and typed words land in that map.
// A failing run names its seed; TRELLUNE_SEEDS="7,8" replays chosen ones.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { seeded } from '../../bench/bigMaps.mjs';
import { mainViewState } from '../support/mainView.mjs';
import { fileChoosers, useBrowser } from './harness.mjs';

const env = useBrowser();
const SEEDS = (process.env.TRELLUNE_SEEDS ?? '1,2,3').split(',').map(Number);
const STEPS = 30;

/** Waits, frame by frame, until `read` answers something `ok` accepts; fails naming its last answer. */
async function until(page, read, ok, what) {
  let last;
  for (const deadline = Date.now() + 20_000; Date.now() < deadline; ) {
    last = await read();
    if (ok(last)) return last;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  assert.fail(`${what}: last ${JSON.stringify(last)}`);
}

/** Each page's file choosers, listened for from its start. */
const choosersOf = new WeakMap();

const docId = (page) => page.evaluate(() => window.__qvTest.docId);
const quiet = (page) =>
  page.evaluate(() => {
    const app = document.querySelector('.qv-app');
    return app?.dataset.status === 'ready' && document.querySelector('.qv-main[data-transitioning]') === null && !app.hasAttribute('data-presenting') && app.dataset.page === 'doc';
  });

/** The user's steps; each answers a note of what it did, for the failure message. */
const STEPS_BY_NAME = {
  async map(page) {
    await page.keyboard.press('Control+1');
    return { want: 'map' };
  },
  async outline(page) {
    await page.keyboard.press('Control+2');
    return { want: 'outline' };
  },
  async newMap(page) {
    // A new map left untouched is the one a new map would be: it stays open, its title edited again.
    const fresh = () => page.evaluate(() => {
      const t = window.__qvTest;
      const topics = t.topics();
      const editing = document.activeElement?.closest('.is-editing');
      const shown = document.querySelector('.qv-main .is-editing');
      return {
        id: t.docId,
        untouched: topics.length === 1 && topics[0].title === 'Central Topic',
        editing: editing?.getAttribute('data-id') ?? editing?.getAttribute('data-row') ?? null,
        root: t.rootId,
        // For a failure's message: what holds the focus, and which topic shows as edited.
        focus: document.activeElement?.className ?? null,
        shownEditing: shown?.getAttribute('data-id') ?? shown?.getAttribute('data-row') ?? null,
        last: t.lastRun()?.id ?? null,
      };
    });
    const before = await fresh();
    await page.keyboard.press('Control+n');
    await until(page, fresh, (s) => (s.id !== before.id || before.untouched) && s.untouched && s.editing === s.root, 'a new map opens with its title edited');
    return {};
  },
  async sidebar(page, rnd) {
    const open = await docId(page);
    const others = await page.evaluate((id) => [...document.querySelectorAll('#qv-library .qv-librow[data-map]')].map((e) => e.dataset.map).filter((m) => m !== id), open);
    if (others.length === 0) return { skipped: true };
    const id = others[Math.floor(rnd() * others.length)];
    await page.locator(`#qv-library .qv-librow[data-map="${id}"] .qv-librow__main`).click();
    await until(page, () => docId(page), (now) => now === id, `map ${id} opens from the sidebar`);
    return { id };
  },
  async importFile(page, rnd) {
    const before = await docId(page);
    const word = `Imported${Math.floor(rnd() * 1e6)}`;
    const chooser = choosersOf.get(page).next('the open panel shows');
    await page.keyboard.press('Control+o');
    const picker = await chooser.catch(async (e) => {
      const seen = await page.evaluate(() => ({ last: window.__qvTest.lastRun(), focus: document.activeElement?.className ?? null, dialog: document.querySelector('.qv-dialog')?.textContent ?? null }));
      throw new Error(`${e.message}; the page: ${JSON.stringify(seen)}`);
    });
    await picker.setFiles({ name: `${word}.md`, mimeType: 'text/markdown', buffer: Buffer.from(`# ${word}\n\n- First point\n- Second point\n`) });
    await until(page, () => docId(page), (id) => id !== null && id !== before, 'the imported map opens');
    await until(page, () => page.evaluate(() => window.__qvTest.title), (t) => t === word, 'the imported map is the one open');
    return { word };
  },
  async trash(page) {
    const open = await docId(page);
    const more = page.locator(`#qv-library .qv-librow[data-map="${open}"] .qv-librow__more`);
    if ((await more.count()) === 0) return { skipped: true };
    await page.locator(`#qv-library .qv-librow[data-map="${open}"]`).hover();
    await more.click();
    await page.locator('.qv-menu__item:has-text("Delete")').click();
    await until(page, () => docId(page), (id) => id !== null && id !== open, 'another map opens after the open one went to the Trash');
    return { trashed: open };
  },
  async type(page, rnd) {
    // A plain click on a title the view shows, then a word typed into it.
    const word = `W${Math.floor(rnd() * 1e6)}`;
    // Only titles the pointer can reach: inside the main area, below the toolbar, not covered.
    const spots = await page.evaluate(() => {
      const main = document.querySelector('.qv-main').getBoundingClientRect();
      return [...document.querySelectorAll('.qv-main .qv-node .qv-node__title, .qv-main .qv-row .qv-row__title')]
        .map((e) => {
          const r = e.getBoundingClientRect();
          const x = r.left + Math.min(r.width / 2, 20);
          const y = r.top + r.height / 2;
          const inside = x > main.left + 8 && x < main.right - 8 && y > main.top + 64 && y < main.bottom - 40;
          return inside && e.contains(document.elementFromPoint(x, y)) ? { x, y } : null;
        })
        .filter((s) => s !== null);
    });
    if (spots.length === 0) return { skipped: true };
    const spot = spots[Math.floor(rnd() * Math.min(spots.length, 6))];
    await page.mouse.click(spot.x, spot.y);
    await page.keyboard.type(` ${word}`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await until(page, () => page.evaluate((w) => window.__qvTest.topics().filter((t) => t.title.includes(w)).length, word), (k) => k === 1, `"${word}" lands in the open map`);
    return { word };
  },
  async search(page) {
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.qv-search input');
    await page.keyboard.type('o');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.qv-search', { state: 'detached' });
    return {};
  },
  async focus(page) {
    await page.keyboard.press('Control+Shift+f');
    return {};
  },
  async present(page) {
    await page.keyboard.press('Control+Shift+Enter');
    await page.waitForSelector('.qv-app[data-presenting]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.qv-app:not([data-presenting])');
    return {};
  },
  async settings(page) {
    await page.keyboard.press('Control+,');
    await page.waitForSelector('.qv-app[data-page="settings"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.qv-app[data-page="doc"]');
    return {};
  },
  async undo(page) {
    await page.keyboard.press('Control+z');
    return {};
  },
};

/** Switches come up more often than the rest: they are what the sequences are about. */
const WEIGHTED = ['map', 'outline', 'map', 'outline', 'newMap', 'sidebar', 'importFile', 'trash', 'type', 'type', 'search', 'focus', 'present', 'settings', 'undo'];

for (const seed of SEEDS) {
  test(`seed ${seed}: after every step one view shows the open map, inside the window`, async () => {
    const page = await env.browser.newPage({ viewport: { width: 1100, height: 700 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    choosersOf.set(page, fileChoosers(page));
    try {
      await page.goto(`${env.server.origin}/index.html?fixture=library`);
      await page.waitForSelector('[data-status="ready"] .qv-main :is(.qv-map .qv-node, .qv-outline .qv-row)');
      const rnd = seeded(seed);
      const done = [];
      for (let i = 0; i < STEPS; i++) {
        const name = WEIGHTED[Math.floor(rnd() * WEIGHTED.length)];
        let note;
        try {
          note = await STEPS_BY_NAME[name](page, rnd);
        } catch (e) {
          throw new Error(`seed ${seed}, steps ${[...done, name].join(' ')}: ${e.message}`, { cause: e });
        }
        done.push(note.skipped ? `(${name})` : name);
        const trail = `seed ${seed}, steps ${done.join(' ')}`;
        await until(page, () => quiet(page), (q) => q, `the page settles (${trail})`);
        const state = await until(page, () => page.evaluate(mainViewState), (s) => s.problems.length === 0, `the main area (${trail})`);
        if (note.want) assert.deepEqual(state.shown, [note.want], trail);
        if (note.word) assert.ok(await page.evaluate((w) => window.__qvTest.topics().some((t) => t.title.includes(w)), note.word), `${note.word} is still in the open map (${trail})`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
}
