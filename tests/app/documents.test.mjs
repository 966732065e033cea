// The real application: autosave that survives a crash, documents handed over at start and a
// library that cannot be listed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { appBinary, launchApp, makeHome, waitForValue } from './harness.mjs';

const state = (driver) =>
  driver.executeScript(`const t = window.__qvTest; return t && {
    status: document.querySelector('[data-status]')?.dataset.status,
    docId: t.docId, title: t.title, dirty: t.dirty, rootId: t.rootId, mapIds: t.mapIds };`);

const waitFor = (driver, what, ms = 60_000) => waitForValue(driver, state, what, ms);

const ready = (s) => s.status === 'ready';

function mapFile(id, title) {
  const root = { id: 'root', parentId: null, childIds: ['kid'], title, tags: [], collapsed: false };
  const kid = { id: 'kid', parentId: 'root', childIds: [], title: `${title} child`, tags: [], collapsed: false, shade: 'kept' };
  return JSON.stringify({ mine: true, format: 'trellune', version: 1, document: { id, rootId: 'root', nodes: { root, kid } } }, null, 1);
}

/** Kills the application process itself, as a crash would. */
function crash(app) {
  const pids = execFileSync('pgrep', ['-P', String(app.driverProc.pid)]).toString().trim().split(/\s+/);
  for (const pid of pids) process.kill(Number(pid), 'SIGKILL');
}

describe('documents', () => {
  test('an autosaved change survives the process being killed', async () => {
    const home = makeHome();
    let app = await launchApp(home);
    try {
      const first = await waitFor(app.driver, (s) => ready(s) && s.docId);
      const changed = await app.driver.executeScript(
        `return window.__qvTest.dispatch({ type: 'node.setTitle', id: arguments[0], title: 'Survives a crash' })`,
        first.rootId,
      );
      assert.equal(changed, true);
      await waitFor(app.driver, (s) => s.title === 'Survives a crash' && s.dirty === false);
      crash(app);
    } finally {
      await app.quit();
    }
    app = await launchApp(home);
    try {
      const again = await waitFor(app.driver, (s) => ready(s) && s.docId);
      assert.equal(again.title, 'Survives a crash');
      assert.equal(await app.driver.getTitle(), 'Survives a crash');
    } finally {
      await app.quit();
    }
  });

  test('two map files given at start are imported in order and the second is open', async () => {
    const home = makeHome();
    const files = [['one.trellune', 'd1', 'First file'], ['two.trellune', 'd2', 'Second file']].map(([name, id, title]) => {
      const p = path.join(home.home, name);
      writeFileSync(p, mapFile(id, title));
      return p;
    });
    const app = await launchApp(home, files);
    try {
      const s = await waitFor(app.driver, (x) => ready(x) && x.docId);
      assert.equal(s.title, 'Second file');
      assert.equal(s.mapIds.length, 2);
      assert.equal(s.mapIds[1], s.docId);
      const maps = path.join(home.dataDir, 'Library', 'Maps');
      // The library copies are the files as given, unknown keys included; the originals are untouched.
      assert.equal(readFileSync(path.join(maps, `${s.mapIds[0]}.trellune`), 'utf8'), mapFile('d1', 'First file'));
      assert.equal(readFileSync(path.join(maps, `${s.mapIds[1]}.trellune`), 'utf8'), mapFile('d2', 'Second file'));
      assert.equal(readFileSync(files[0], 'utf8'), mapFile('d1', 'First file'));
      assert.deepEqual(readdirSync(maps).length, 2);
    } finally {
      await app.quit();
    }
  });

  test('a second launch hands its document to the running instance, which opens it', async () => {
    const home = makeHome();
    home.env.TRELLUNE_UNIQUE = '1';
    const app = await launchApp(home);
    try {
      await waitFor(app.driver, (x) => ready(x) && x.docId);
      const file = path.join(home.home, 'later.trellune');
      writeFileSync(file, mapFile('d3', 'Opened later'));
      // The second launch finds the first on the session bus, passes the file over and ends.
      execFileSync(appBinary, [file], { env: { ...process.env, ...home.env }, timeout: 15_000 });
      const s = await waitFor(app.driver, (x) => x.title === 'Opened later');
      // The untouched new map it replaced is dropped; the imported copy is the open map.
      assert.deepEqual(s.mapIds, [s.docId]);
    } finally {
      await app.quit();
    }
  });

  test('a library that cannot be listed is reported, its index is left alone and the boot still ends', async () => {
    const home = makeHome();
    const library = path.join(home.dataDir, 'Library');
    mkdirSync(library, { recursive: true });
    const index = Buffer.from([0x7b, 0xff, 0xfe, 0x7d]); // not UTF-8: the listing fails
    writeFileSync(path.join(library, 'library.json'), index);
    const app = await launchApp(home);
    try {
      const dialog = await app.driver.wait(async () => {
        const text = await app.driver.executeScript("return document.querySelector('.qv-dialog')?.textContent ?? ''");
        return text || null;
      }, 15_000);
      assert.match(dialog, /Couldn’t open the maps/);
      assert.match(dialog, /stream did not contain valid UTF-8/);
      await app.driver.executeScript("document.querySelector('.qv-dialog .qv-btn--solid').click()");
      const s = await waitFor(app.driver, (x) => ready(x) && x.docId);
      assert.ok(s.docId);
      assert.deepEqual(readFileSync(path.join(library, 'library.json')), index);
    } finally {
      await app.quit();
    }
  });
});
