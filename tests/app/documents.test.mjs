// The real application: autosave that survives a crash, documents handed over at start, library
// maps read by the page's reader (whole, damaged or with a byte-order mark) and a library that
// cannot be listed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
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

  test('library maps open through the reader: every topic and unknown key arrives, a damaged one is refused with its reason', async () => {
    const home = makeHome();
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    mkdirSync(maps, { recursive: true });
    // A map larger than one message of the reader, with a byte-order mark and text outside ASCII.
    const nodes = { root: { id: 'root', parentId: null, childIds: [], title: 'Grand map 中心', tags: [], collapsed: false } };
    for (let i = 0; i < 5000; i++) {
      nodes[`n${i}`] = { id: `n${i}`, parentId: 'root', childIds: [], title: `Topic ${i} — ü😀`, tags: [], collapsed: false, shade: i };
      nodes.root.childIds.push(`n${i}`);
    }
    const big = { mine: { kept: true }, format: 'trellune', version: 1, document: { id: 'big', rootId: 'root', nodes } };
    writeFileSync(path.join(maps, 'bigmap.trellune'), `\uFEFF${JSON.stringify(big, null, 1)}`);
    const broken = JSON.parse(mapFile('broken', 'Broken map'));
    broken.document.nodes.kid.title = 7;
    writeFileSync(path.join(maps, 'broken.trellune'), JSON.stringify(broken, null, 1));
    // Read after the large map, whose bytes the reader keeps for the next read: only its own may count.
    writeFileSync(path.join(maps, 'small.trellune'), mapFile('small', 'Small map'));
    const app = await launchApp(home);
    try {
      await waitFor(app.driver, (s) => ready(s) && s.docId);
      const opened = await app.driver.executeAsyncScript(`const done = arguments[0];
        (async () => {
          const t = window.__qvTest;
          // The page yields between the slices of an open by messages to itself, which reach none of its listeners.
          const heard = [];
          const listen = (e) => heard.push(e.data);
          window.addEventListener('message', listen);
          const ok = await t.openMap('bigmap');
          window.removeEventListener('message', listen);
          const topics = t.topics();
          const summary = { ok, heard, docId: t.docId, title: t.title, count: topics.length, last: topics.find((x) => x.id === 'n4999') };
          t.dispatch({ type: 'node.setTitle', id: 'root', title: 'Grand map saved' });
          done({ ...summary, saved: await t.saveNow() });
        })().catch((e) => done(String(e)));`);
      assert.equal(opened.ok, true);
      assert.deepEqual(opened.heard, []);
      assert.equal(opened.docId, 'bigmap');
      assert.equal(opened.title, 'Grand map 中心');
      assert.equal(opened.count, 5001);
      assert.equal(opened.last.title, 'Topic 4999 — ü😀');
      assert.deepEqual(opened.last.extra, { shade: 4999 });
      assert.equal(opened.saved, true);
      const written = JSON.parse(readFileSync(path.join(maps, 'bigmap.trellune'), 'utf8'));
      assert.equal(Object.keys(written)[0], 'mine');
      assert.equal(written.document.nodes.root.title, 'Grand map saved');
      assert.equal(written.document.nodes.n4999.shade, 4999);
      const refused = await app.driver.executeAsyncScript(`const done = arguments[0];
        window.__qvTest.openMap('broken').then((ok) => done({ ok, docId: window.__qvTest.docId }), (e) => done(String(e)));`);
      assert.deepEqual(refused, { ok: false, docId: 'bigmap' });
      const dialog = await app.driver.wait(async () => {
        const text = await app.driver.executeScript("return document.querySelector('.qv-dialog')?.textContent ?? ''");
        return text || null;
      }, 60_000);
      assert.match(dialog, /Couldn’t open “Broken map”/);
      assert.match(dialog, /The file is damaged \(document › nodes › kid › title: /);
      const small = await app.driver.executeAsyncScript(`const done = arguments[0];
        (async () => {
          const t = window.__qvTest;
          document.querySelector('.qv-dialog button')?.click();
          const ok = await t.openMap('small');
          done({ ok, docId: t.docId, titles: t.topics().map((x) => x.title) });
        })().catch((e) => done(String(e)));`);
      assert.deepEqual(small, { ok: true, docId: 'small', titles: ['Small map', 'Small map child'] });
    } finally {
      await app.quit();
    }
  });

  test('a read that fails, at the bridge or in the reader, leaves the reader able to read the maps after it', async () => {
    const home = makeHome();
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    mkdirSync(maps, { recursive: true });
    // Large enough that their bytes cross as a memory file; each read after the first is answered
    // into the buffer of the read before it when they fit there.
    const large = (id, title, count) => {
      const nodes = { root: { id: 'root', parentId: null, childIds: [], title, tags: [], collapsed: false } };
      for (let i = 0; i < count; i++) {
        nodes[`n${i}`] = { id: `n${i}`, parentId: 'root', childIds: [], title: `${title} ${i}`, tags: [], collapsed: false };
        nodes.root.childIds.push(`n${i}`);
      }
      return JSON.stringify({ format: 'trellune', version: 1, document: { id, rootId: 'root', nodes } }, null, 1);
    };
    writeFileSync(path.join(maps, 'first.trellune'), large('first', 'First', 3000));
    writeFileSync(path.join(maps, 'gone.trellune'), large('gone', 'Gone', 3000));
    // Cut off in the middle: the reader refuses it after the bridge answered it whole.
    writeFileSync(path.join(maps, 'cut.trellune'), large('cut', 'Cut', 3000).slice(0, 150_000));
    writeFileSync(path.join(maps, 'second.trellune'), large('second', 'Second', 2000));
    writeFileSync(path.join(maps, 'third.trellune'), large('third', 'Third', 4000));
    writeFileSync(path.join(maps, 'fourth.trellune'), large('fourth', 'Fourth', 2500));
    writeFileSync(path.join(maps, 'tiny.trellune'), mapFile('tiny', 'Tiny map'));
    const app = await launchApp(home);
    try {
      await waitFor(app.driver, (s) => ready(s) && s.mapIds?.includes('gone'));
      rmSync(path.join(maps, 'gone.trellune'));
      const opens = [
        { id: 'first', ok: true, count: 3001 },
        { id: 'gone', ok: false },
        { id: 'second', ok: true, count: 2001 },
        { id: 'cut', ok: false },
        { id: 'tiny', ok: true, count: 2 },
        { id: 'third', ok: true, count: 4001 },
        { id: 'fourth', ok: true, count: 2501 },
      ];
      const got = [];
      for (const { id } of opens) {
        const r = await app.driver.executeAsyncScript(`const [id, done] = arguments;
          (async () => {
            const t = window.__qvTest;
            const ok = await t.openMap(id);
            const topics = t.topics();
            const last = topics.find((x) => x.id === 'n' + (topics.length - 2));
            done({ ok, docId: t.docId, count: topics.length, root: t.title, last: last?.title ?? null });
          })().catch((e) => done(String(e)));`, id);
        if (!r.ok) {
          // Each failure is told, and its dialog closed before the next open.
          await app.driver.wait(() => app.driver.executeScript("return !!document.querySelector('.qv-dialog')"), 60_000);
          await app.driver.executeScript("document.querySelector('.qv-dialog button').click()");
          await app.driver.wait(() => app.driver.executeScript("return !document.querySelector('.qv-dialog')"), 60_000);
        }
        got.push(r.ok ? { id: r.docId, ok: true, count: r.count, root: r.root, last: r.last } : { id, ok: false });
      }
      const title = { first: 'First', second: 'Second', third: 'Third', fourth: 'Fourth', tiny: 'Tiny map' };
      assert.deepEqual(
        got,
        opens.map((o) =>
          o.ok ? { ...o, root: title[o.id], last: o.id === 'tiny' ? null : `${title[o.id]} ${o.count - 2}` } : o,
        ),
      );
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
