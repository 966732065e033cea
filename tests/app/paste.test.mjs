// Pasting what another program put on the system clipboard of the virtual screen (through xclip):
// a copied image and files copied in a file manager, which the web view leaves out of its paste
// event, reach a selected topic, a title being edited and the assistant's composer. And a branch
// copied with the keys goes onto that clipboard as its outline and its payload, whole.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { chord, makeHome, useApp, waitForBoot, waitForValue } from './harness.mjs';

/** A small opaque PNG, made by the page's own canvas. */
const pngFromPage = (d, w, h) => d.executeScript(`const c = document.createElement('canvas'); c.width = arguments[0]; c.height = arguments[1];
  const g = c.getContext('2d'); g.fillStyle = '#c03030'; g.fillRect(0, 0, c.width, c.height);
  return c.toDataURL('image/png').split(',')[1];`, w, h).then((b64) => Buffer.from(b64, 'base64'));

describe('pasting from the system clipboard', () => {
  const app = useApp(makeHome());
  const dir = mkdtempSync(path.join(os.tmpdir(), 'trellune-paste-'));
  let owner = null;
  /** Puts `bytes` on the clipboard as `type`; xclip serves it until the next call. */
  const offer = async (type, bytes) => {
    owner?.kill();
    owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(bytes);
    // Pasted once xclip owns the clipboard with this type.
    const targets = () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { timeout: 5_000 }).toString();
      } catch {
        return '';
      }
    };
    const until = Date.now() + 30_000;
    while (!targets().split('\n').includes(type)) {
      if (Date.now() > until) throw new Error(`xclip never offered ${type}`);
      await new Promise((resolve) => setImmediate(resolve));
    }
  };
  after(() => owner?.kill());
  const topicImage = (d, id) => d.executeScript('return window.__qvTest.topics().find((t) => t.id === arguments[0])?.image?.w ?? null', id);

  test('a copied image goes onto the selected topic, and a copied file onto a title being edited', async () => {
    const d = app.driver;
    await waitForBoot(d);
    const rootId = await d.executeScript('return window.__qvTest.rootId');
    for (const id of ['first', 'second']) {
      await d.executeScript("window.__qvTest.dispatch({ type: 'node.insert', parentId: arguments[0], node: arguments[1] })", rootId,
        { id, parentId: rootId, childIds: [], title: id, tags: [], collapsed: false });
    }
    await offer('image/png', await pngFromPage(d, 400, 300));
    await d.executeScript("window.__qvTest.selectTitles(['first'])");
    await chord(d, [Key.CONTROL], 'v');
    await d.wait(async () => (await topicImage(d, 'first')) !== null, 30_000);
    assert.equal(await topicImage(d, 'first'), 240, 'shown at most 240 px wide');

    const file = path.join(dir, 'photo.png');
    writeFileSync(file, await pngFromPage(d, 120, 90));
    await offer('text/uri-list', `file://${file}\r\n`);
    await d.executeScript("window.__qvTest.selectTitles(['second'])");
    await d.executeScript("window.__qvTest.runAction('node.edit')");
    await chord(d, [Key.CONTROL], 'v');
    await d.wait(async () => (await topicImage(d, 'second')) !== null, 30_000);
    assert.equal(await topicImage(d, 'second'), 120);
    const title = await d.executeScript("return window.__qvTest.topics().find((t) => t.id === 'second').title");
    assert.equal(title, 'second', 'the file did not become text in the title');
  });

  test('the composer attaches a copied image with its thumbnail, and copied files as chips', async () => {
    const d = app.driver;
    await d.executeScript("window.__qvTest.runAction('edit.commit'); window.__qvTest.runAction('view.chat')");
    const field = await d.wait(async () => (await d.findElements(By.css('textarea.qv-chat__field')))[0], 30_000);
    await offer('image/png', await pngFromPage(d, 64, 48));
    // The panel slides in; the field takes the focus once it can.
    await d.wait(async () => {
      await d.executeScript('arguments[0].focus()', field);
      return d.executeScript('return document.activeElement === arguments[0]', field);
    }, 30_000);
    const attachments = () => d.executeScript('return window.__qvTest.assistant.state().attachments.map((a) => a.name + ":" + a.kind)');
    await chord(d, [Key.CONTROL], 'v');
    await d.wait(async () => (await attachments()).length > 0, 30_000);
    assert.deepEqual(await attachments(), ['image.png:image']);
    await waitForValue(d, () => d.executeScript('return document.querySelectorAll(".qv-chat__chipthumb").length'), (n) => n === 1);

    const notes = path.join(dir, 'notes.md');
    writeFileSync(notes, '# Notes\n');
    await offer('text/uri-list', `file://${path.join(dir, 'photo.png')}\r\nfile://${notes}\r\nfile://${dir}\r\n`);
    await chord(d, [Key.CONTROL], 'v');
    await d.wait(async () => (await attachments()).length > 1, 30_000);
    // The folder is left out; the draft keeps no address text.
    assert.deepEqual(await attachments(), ['image.png:image', 'photo.png:image', 'notes.md:text']);
    assert.equal(await field.getAttribute('value'), '');
  });
});

describe('copying branches to the system clipboard', () => {
  const app = useApp(makeHome());
  const read = (type) => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', type], { timeout: 5_000 }).toString();
    } catch {
      return null;
    }
  };
  const topics = (d) => d.executeScript('return window.__qvTest.topics()');

  test('a copied branch gives other programs its outline and pastes back whole after the page has forgotten it', async () => {
    const d = app.driver;
    await waitForBoot(d);
    const rootId = await d.executeScript('return window.__qvTest.rootId');
    for (const node of [
      { id: 'b1', parentId: rootId, title: 'Branch one', tags: ['t'], notes: 'a note', task: { checked: true } },
      { id: 'l1', parentId: 'b1', title: 'Leaf 中文 🙂', priority: 2 },
      { id: 'tg', parentId: rootId, title: 'Target' },
    ]) {
      await d.executeScript("window.__qvTest.dispatch({ type: 'node.insert', parentId: arguments[0].parentId, node: arguments[0] })",
        { childIds: [], tags: [], collapsed: false, ...node });
    }
    await d.executeScript("window.__qvTest.selectTitles(['Branch one'])");
    await chord(d, [Key.CONTROL], 'c');
    await waitForValue(d, () => read('UTF8_STRING'), (text) => text === '- [x] Branch one\n  - Leaf 中文 🙂');

    // A new page remembers no copy of its own: the paste reads the payload from the system clipboard.
    assert.equal(await d.executeAsyncScript('window.__qvTest.saveNow().then(arguments[0])'), true);
    const count = (await topics(d)).length;
    // The reload is only asked for here: wait for the new page, not the old one that has booted already.
    await d.executeScript('window.__oldPage = true; location.reload()');
    await d.wait(() => d.executeScript('return window.__oldPage === undefined').catch(() => false), 60_000);
    await waitForBoot(d);
    await waitForValue(d, async () => (await topics(d)).length, (n) => n === count);
    await d.executeScript("window.__qvTest.selectTitles(['Target'])");
    await chord(d, [Key.CONTROL], 'v');
    const all = await waitForValue(d, topics, (ts) => ts.find((t) => t.title === 'Target')?.childIds.length === 1);
    const byId = new Map(all.map((t) => [t.id, t]));
    const copy = byId.get(byId.get('tg').childIds[0]);
    assert.notEqual(copy.id, 'b1');
    assert.deepEqual([copy.title, copy.notes, copy.tags, copy.task], ['Branch one', 'a note', ['t'], { checked: true }]);
    const leaf = byId.get(copy.childIds[0]);
    assert.deepEqual([copy.childIds.length, leaf.title, leaf.priority, leaf.parentId], [1, 'Leaf 中文 🙂', 2, copy.id]);
  });
});
