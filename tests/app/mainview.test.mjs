// The real application's main area through what a user does between maps and views, by keyboard and
// pointer: outline visits, search, presentation, focus, the settings page, new maps, a map chosen in
// the sidebar, an import through the open panel, the open map trashed, undo after switching. After
// every step exactly one map view or one outline shows, inside the window, showing the open map;
// titles typed into a map are that map's, on screen and on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { mainViewState } from '../support/mainView.mjs';
import { chord, makeHome, useApp, waitForTitleEditing, waitForValue } from './harness.mjs';

function mapFile(id, title) {
  const root = { id: 'root', parentId: null, childIds: ['kid'], title, tags: [], collapsed: false };
  const kid = { id: 'kid', parentId: 'root', childIds: [], title: `${title} child`, tags: [], collapsed: false };
  return JSON.stringify({ format: 'trellune', version: 1, document: { id, rootId: 'root', nodes: { root, kid } } }, null, 1);
}

/** The application's visible windows on the virtual screen, by their X identifiers. */
function appWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'trellune'], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    // xdotool reports finding none as a failure.
    return [];
  }
}

/** Every map file of the library, as [identifier, text]. */
function mapsOnDisk(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) out.push(...mapsOnDisk(file));
    else if (name.endsWith('.trellune')) out.push([name.slice(0, -'.trellune'.length), readFileSync(file, 'utf8')]);
  }
  return out;
}

describe('the main area shows the open map in one view', () => {
  const home = makeHome();
  const maps = path.join(home.dataDir, 'Library', 'Maps');
  mkdirSync(maps, { recursive: true });
  writeFileSync(path.join(maps, 'seeded1.trellune'), mapFile('seeded1', 'Seeded map'));
  const importDir = mkdtempSync(path.join(os.tmpdir(), 'trellune-import-'));
  const app = useApp(home);
  const d = () => app.driver;
  /** Titles typed as each map's root title, by map: checked on disk at the end of every sequence. */
  const typed = new Map();

  const docId = () => d().executeScript('return window.__qvTest.docId');
  /** Waits until a map other than `than` is open; no map open (between two maps) is not one. */
  const otherMapOpen = (than) =>
    waitForValue(d(), async () => ({ id: await docId() }), ({ id }) => typeof id === 'string' && id !== than).then(({ id }) => id);
  const quiet = () =>
    d().executeScript(`const app = document.querySelector('.qv-app');
      return app?.dataset.status === 'ready' && document.querySelector('.qv-main[data-transitioning]') === null
        && !app.hasAttribute('data-presenting') && app.dataset.page === 'doc';`);
  const rootTitle = () => d().executeScript('return window.__qvTest.title');
  const click = async (css) => (await d().wait(async () => (await d().findElements(By.css(css)))[0], 15_000)).click();

  /** The steps, each by keyboard or pointer as a user would take it. */
  const STEPS = {
    async map() {
      await chord(d(), [Key.CONTROL], '1');
      return 'map';
    },
    async outline() {
      await chord(d(), [Key.CONTROL], '2');
      return 'outline';
    },
    async newMap() {
      const before = await docId();
      await chord(d(), [Key.CONTROL], 'n');
      await otherMapOpen(before);
      await waitForTitleEditing(d(), 30_000);
    },
    /** Types a new map's first words over its selected title. */
    async title(text) {
      await d().actions().sendKeys(text, Key.ESCAPE).perform();
      await waitForValue(d(), rootTitle, (t) => t === text);
      typed.set(await docId(), text);
    },
    /** A child of the selected topic, by keys on the map. */
    async topic(text) {
      await d().actions().sendKeys(Key.ESCAPE, Key.TAB).perform();
      await d().actions().sendKeys(text, Key.ESCAPE).perform();
      await waitForValue(d(), () => d().executeScript('return window.__qvTest.topics().map((t) => t.title)'), (t) => t.includes(text));
    },
    async search() {
      await chord(d(), [Key.CONTROL], 'f');
      await click('.qv-search input');
      await d().actions().sendKeys('e').perform();
      await d().actions().sendKeys(Key.ESCAPE).perform();
      await waitForValue(d(), () => d().executeScript("return document.querySelector('.qv-search') === null"), (gone) => gone);
    },
    async present() {
      await chord(d(), [Key.CONTROL, Key.SHIFT], Key.ENTER);
      await waitForValue(d(), () => d().executeScript("return document.querySelector('.qv-app[data-presenting]') !== null"), (on) => on);
      await d().actions().sendKeys(Key.ARROW_RIGHT, Key.ESCAPE).perform();
    },
    async focus() {
      await chord(d(), [Key.CONTROL, Key.SHIFT], 'f');
    },
    async settings() {
      await chord(d(), [Key.CONTROL], ',');
      await waitForValue(d(), () => d().executeScript("return document.querySelector('.qv-app')?.dataset.page"), (p) => p === 'settings');
      await d().actions().sendKeys(Key.ESCAPE).perform();
    },
    async sidebar(title) {
      await d()
        .findElement(By.xpath(`//*[@id='qv-library']//*[contains(@class,'qv-librow__main')][.//*[contains(@class,'qv-librow__title') and text()='${title}']]`))
        .click();
      await waitForValue(d(), rootTitle, (t) => t === title);
    },
    /** Ctrl+O, and the path typed into the system's open panel. */
    async import(title) {
      const file = path.join(importDir, `${title.replace(/\W+/g, '-')}.md`);
      writeFileSync(file, `# ${title}\n\n- First point\n- Second point\n`);
      const before = new Set(appWindows());
      await chord(d(), [Key.CONTROL], 'o');
      const panel = await waitForValue(d(), async () => appWindows().find((w) => !before.has(w)) ?? '', (w) => w !== '');
      // With no window manager on the screen the panel gets the keyboard when asked. A panel that
      // is still being built may miss the first keys: it is asked again until it goes.
      for (let tries = 0; appWindows().includes(panel); tries++) {
        assert.ok(tries < 5, 'the open panel took the path');
        execFileSync('xdotool', ['windowfocus', '--sync', panel]);
        execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
        execFileSync('xdotool', ['type', '--delay', '30', file]);
        execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
        await d().wait(async () => !appWindows().includes(panel), 5_000).catch(() => undefined);
      }
      await waitForValue(d(), rootTitle, (t) => t === title, 60_000);
    },
    /** The open map to the Trash from its row's menu in the sidebar. */
    async trash() {
      const open = await docId();
      const row = await d().findElement(By.css(`#qv-library .qv-librow[data-map="${open}"]`));
      await d().actions({ async: true }).move({ origin: row }).perform();
      await (await row.findElement(By.css('.qv-librow__more'))).click();
      await (await d().findElement(By.xpath("//*[contains(@class,'qv-menu__item')][.//*[text()='Delete']]"))).click();
      await otherMapOpen(open);
      typed.delete(open);
    },
    async undo() {
      await chord(d(), [Key.CONTROL], 'z');
    },
  };

  /** Runs `step` ("name" or "name:argument") and checks the main area once the page has settled. */
  async function run(step, trail) {
    const [name, arg] = step.split(/:(.*)/s);
    const want = await STEPS[name](arg).catch((e) => {
      throw new Error(`at ${trail}: ${e.message}`);
    });
    await waitForValue(d(), quiet, (q) => q === true);
    const state = await waitForValue(d(), (drv) => drv.executeScript(mainViewState), (s) => s.problems?.length === 0).catch((e) => {
      throw new Error(`after ${trail}: ${e.message}`);
    });
    if (typeof want === 'string' && (state.shown.length !== 1 || state.shown[0] !== want)) {
      const seen = await d().executeScript(`const app = document.querySelector('.qv-app');
        return { status: app?.dataset.status, page: app?.dataset.page, last: window.__qvTest.lastRun(), dialog: document.querySelector('.qv-dialog')?.textContent ?? null }`);
      assert.fail(`after ${trail}: ${JSON.stringify(state)} where ${want} should show; the page: ${JSON.stringify(seen)}`);
    }
  }

  const SEQUENCES = [
    ['a topic, an outline visit, then a new map whose title is typed', ['topic:Alpha', 'outline', 'map', 'newMap', 'title:Gamma Root']],
    ['two rounds of outline visits and new maps', ['outline', 'map', 'newMap', 'title:Round one', 'outline', 'map', 'newMap', 'title:Round two', 'outline']],
    ['a new map made from the outline', ['outline', 'newMap', 'title:Made in outline', 'map']],
    ['search in the outline and on the map', ['outline', 'search', 'map', 'search']],
    ['presentation from the outline and from the map', ['outline', 'present', 'map', 'present']],
    ['focus on a topic across an outline visit', ['map', 'topic:Focus here', 'focus', 'outline', 'map', 'focus']],
    ['the settings page over the outline and the map', ['outline', 'settings', 'map', 'settings']],
    ['a map chosen in the sidebar after an outline visit, and back', ['outline', 'map', 'sidebar:Seeded map', 'outline', 'sidebar:Round two', 'map']],
    ['an import after an outline visit', ['outline', 'map', 'import:Imported plan', 'outline', 'import:Second import']],
    ['the open map trashed after an outline visit', ['outline', 'map', 'trash', 'outline', 'trash']],
    ['Ctrl+Z after switching', ['newMap', 'map', 'topic:Undone soon', 'outline', 'undo', 'map', 'undo', 'outline', 'undo']],
  ];

  for (const [name, steps] of SEQUENCES) {
    test(name, async () => {
      const trail = [];
      for (const step of steps) {
        trail.push(step);
        await run(step, trail.join(', '));
      }
      // Saved now: each typed title is in its own map's file and in no other.
      await d().executeAsyncScript('const done = arguments[0]; window.__qvTest.saveNow().then(() => done(), () => done())');
      const files = mapsOnDisk(maps);
      for (const [id, title] of typed) {
        const holders = files.filter(([, text]) => text.includes(JSON.stringify(title))).map(([fid]) => fid);
        assert.deepEqual(holders, [id], `"${title}" is only in its own map's file`);
        const doc = JSON.parse(files.find(([fid]) => fid === id)[1]).document;
        assert.equal(doc.nodes[doc.rootId].title, title);
      }
    });
  }
});
