// The real application: outline files of every format given on the command line become library
// maps, and a branch copied in one map pastes into another, also to and from the X clipboard.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { strToU8, zipSync } from 'fflate';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, waitForStill } from './harness.mjs';

const state = (driver) =>
  driver.executeScript(`const t = window.__qvTest; return t && {
    status: document.querySelector('[data-status]')?.dataset.status,
    docId: t.docId, title: t.title, mapIds: t.mapIds };`);

async function waitFor(driver, read, what, ms = 30_000) {
  let last;
  try {
    await driver.wait(async () => what((last = await read(driver)) ?? {}), ms);
  } catch (e) {
    throw new Error(`${e.message}; last ${JSON.stringify(last)}`);
  }
  return last;
}

/** The shown topics as [level, title], in the order of their elements. */
const topics = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.qv-node-slot > .qv-node')]
    .map((e) => [Number(e.getAttribute('aria-level')), e.getAttribute('aria-label')]);`);

/** The open map as [level, title] in the map's order, read from the document. */
const outline = (driver) =>
  driver.executeScript(`const t = window.__qvTest;
    const byId = new Map(t.topics().map((n) => [n.id, n]));
    const out = [];
    const stack = [[t.rootId, 1]];
    while (stack.length > 0) {
      const [id, level] = stack.pop();
      const n = byId.get(id);
      out.push([level, n.title]);
      for (let i = n.childIds.length - 1; i >= 0; i--) stack.push([n.childIds[i], level + 1]);
    }
    return out;`);

/** The titles of the selected topics. */
const selectedTitles = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.qv-node-slot > .qv-node.is-selected')].map((e) => e.getAttribute('aria-label'))");

/** Where a paste went: the map's outline, the selected titles and the shown topics. */
const pasted = async (driver) => ({ outline: await outline(driver), selected: await selectedTitles(driver), shown: await topics(driver) });

/** The map holds `want` in this order, selected is what the paste brought, and the map shows every topic. */
const holds = (want, selectedTitle) => (p) =>
  JSON.stringify(p.outline) === JSON.stringify(want) &&
  JSON.stringify(p.selected) === JSON.stringify([selectedTitle]) &&
  // A slot that holds the keyboard focus keeps its place among the others, so the elements are
  // compared as a set: their order is the outline's only once the focus moves on.
  JSON.stringify([...p.shown].sort()) === JSON.stringify([...want].sort());

/** Root title and topic count of a stored library map. */
function stored(home, id) {
  const file = JSON.parse(readFileSync(path.join(home.dataDir, 'Library', 'Maps', `${id}.trellune`), 'utf8'));
  const nodes = file.document.nodes;
  return [nodes[file.document.rootId].title, Object.keys(nodes).length];
}

describe('file exchange', () => {
  test('one file of each outline format given at start becomes a map in the library', async () => {
    const home = makeHome();
    const xmind = zipSync({
      'content.json': strToU8(JSON.stringify([{ id: 's', class: 'sheet', rootTopic: { id: 'r', title: 'From XMind', children: { attached: [{ id: 'a', title: 'A' }, { id: 'b', title: 'B' }] } } }])),
    });
    const files = [
      ['list.opml', '<?xml version="1.0"?><opml version="2.0"><head><title>From OPML</title></head><body><outline text="a"/><outline text="b"><outline text="c"/></outline></body></opml>', 4],
      ['map.mm', '<map version="1.0.1"><node TEXT="From FreeMind"><node TEXT="x"/></node></map>', 2],
      ['book.xmind', xmind, 3],
      ['notes.md', '# From Markdown\n\n- one\n  - two\n- three\n', 4],
      ['plain.txt', 'From text\nsecond line\n', 1],
    ].map(([name, content, count]) => {
      const p = path.join(home.home, name);
      writeFileSync(p, content);
      return { p, count };
    });
    const app = await launchApp(home, files.map((f) => f.p));
    try {
      const s = await waitFor(app.driver, state, (x) => x.status === 'ready' && x.mapIds?.length === files.length && x.title === 'From text');
      assert.deepEqual(
        s.mapIds.map((id) => stored(home, id)),
        [['From OPML', 4], ['From FreeMind', 2], ['From XMind', 3], ['From Markdown', 4], ['From text', 1]],
      );
      assert.equal(readdirSync(path.join(home.dataDir, 'Library', 'Maps')).length, files.length);
    } finally {
      await app.quit();
    }
  });

  test('a file that cannot be imported says why in the user\'s language, and adds no map', async () => {
    const home = makeHome();
    writeFileSync(path.join(home.dataDir, 'settings.json'), JSON.stringify({ settings: { onboarded: true, locale: 'zh-Hans' } }));
    // One byte over the import limit, without taking the disk space: the size alone refuses it.
    const big = path.join(home.home, 'big.opml');
    writeFileSync(big, '');
    truncateSync(big, 100 * 1024 * 1024 + 1);
    const app = await launchApp(home, [big]);
    const { driver } = app;
    const dialog = () => driver.executeScript("return document.querySelector('.qv-dialog')?.textContent ?? ''");
    try {
      const first = await waitFor(driver, dialog, (text) => text.includes('big.opml'));
      assert.match(first, /无法导入“big\.opml”/);
      assert.match(first, /文件太大，无法导入（超过 100 MB）。/);
      const mapsDir = path.join(home.dataDir, 'Library', 'Maps');
      const mapCount = () => (existsSync(mapsDir) ? readdirSync(mapsDir).length : 0);
      const maps = mapCount();
      // An archive whose header understates its one entry's size, read in the import worker.
      const archive = zipSync({ 'content.json': strToU8(JSON.stringify([{ rootTopic: { title: 'R' } }])) });
      const v = new DataView(archive.buffer);
      for (let i = archive.length - 46; i >= 0; i--) if (v.getUint32(i, true) === 0x02014b50) v.setUint32(i + 24, 4, true);
      await driver.executeScript("document.querySelector('.qv-dialog button').click()");
      const imported = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
        window.__qvTest.importFile('lying.xmind', new Uint8Array(arguments[0])).then(done, (e) => done(String(e)));`,
        [...archive],
      );
      assert.equal(imported, null);
      const second = await waitFor(driver, dialog, (text) => text.includes('lying.xmind'));
      assert.match(second, /压缩包已损坏：其中“content\.json”的大小记录有误。/);
      assert.equal(mapCount(), maps);
    } finally {
      await app.quit();
    }
  });

  test('a branch copied in one map pastes into another; text from another program pastes as topics', async () => {
    const home = makeHome();
    const source = path.join(home.home, 'source.md');
    const target = path.join(home.home, 'target.md');
    writeFileSync(source, '# Source\n\n## Branch\n\n- Leaf\n');
    writeFileSync(target, '# Target\n');
    const app = await launchApp(home, [source, target]);
    const { driver } = app;
    const chord = (key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    // The click lands where it was aimed only on a map that stopped moving (topics just pasted
    // enter from their parent's place, over it), and a paste goes under the topic selected then:
    // the selection is checked before the keys, not taken for granted.
    const select = async (title) => {
      await waitFor(driver, topics, (t) => t.some((x) => x[1] === title));
      await waitForStill(driver);
      const el = await driver.findElement({ css: `.qv-node-slot > .qv-node[aria-label="${title}"]` });
      await driver.actions().move({ origin: el }).click().perform();
      await waitFor(driver, selectedTitles, (titles) => JSON.stringify(titles) === JSON.stringify([title]));
    };
    const env = { ...process.env };
    const clipboardText = () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5_000 }).toString();
      } catch {
        return '';
      }
    };
    let xclip;
    try {
      const s = await waitFor(driver, state, (x) => x.status === 'ready' && x.title === 'Target' && x.mapIds?.length === 2);
      await driver.executeScript('return window.__qvTest.openMap(arguments[0])', s.mapIds[0]);
      await select('Branch');
      await chord('c');
      // The system clipboard holds the text outline for other programs.
      await waitFor(driver, clipboardText, (text) => text === '- Branch\n  - Leaf');

      await driver.executeScript('return window.__qvTest.openMap(arguments[0])', s.mapIds[1]);
      await select('Target');
      await chord('v');
      const branch = [[1, 'Target'], [2, 'Branch'], [3, 'Leaf']];
      await waitFor(driver, pasted, holds(branch, 'Branch'));

      // Text put on the clipboard by another program, pasted once that program owns the clipboard.
      xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      xclip.stdin.end('Outer\n  Inner');
      await waitFor(driver, clipboardText, (text) => text === 'Outer\n  Inner');
      await select('Target');
      await chord('v');
      await waitFor(driver, pasted, holds([...branch, [2, 'Outer'], [3, 'Inner']], 'Outer'));
    } finally {
      xclip?.kill();
      await app.quit();
    }
  });
});
