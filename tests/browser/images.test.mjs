// Topic images in Chromium on the sample map: files dropped on a topic, between topics and together
// with a document, pasted and picked; what is stored (size, type) and shown; undecodable files.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { becomes, fileChoosers, openSampleMap, useBrowser } from './harness.mjs';

const env = useBrowser();

/** Installs `window.__file(kind, name)`: image files of every kind the tests need, made in the page. */
async function addFileMaker(page) {
  await page.evaluate(() => {
    const canvasBlob = async (w, h, type) => {
      const c = new OffscreenCanvas(w, h);
      const g = c.getContext('2d');
      g.fillStyle = '#3a7';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#e52';
      g.fillRect(0, 0, w / 2, h / 2);
      return c.convertToBlob({ type, quality: 0.9 });
    };
    // A 2 × 2 24-bit BMP, written out by hand.
    const bmp = () => {
      const b = new DataView(new ArrayBuffer(70));
      b.setUint16(0, 0x424d);
      b.setUint32(2, 70, true);
      b.setUint32(10, 54, true);
      b.setUint32(14, 40, true);
      b.setInt32(18, 2, true);
      b.setInt32(22, 2, true);
      b.setUint16(26, 1, true);
      b.setUint16(28, 24, true);
      b.setUint32(34, 16, true);
      for (let i = 54; i < 70; i++) b.setUint8(i, 0x80);
      return new Blob([b.buffer], { type: 'image/bmp' });
    };
    const gif = () => new Blob([Uint8Array.from(atob('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='), (c) => c.charCodeAt(0))], { type: 'image/gif' });
    // An HEIF container's opening: what a phone's photo starts with, which this browser cannot decode.
    const heic = () => new Blob([new Uint8Array([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63, 0, 0, 0, 0, 0x6d, 0x69, 0x66, 0x31, 0x68, 0x65, 0x69, 0x63])], { type: 'image/heic' });
    const makers = {
      photo: () => canvasBlob(4000, 3000, 'image/jpeg'),
      png: () => canvasBlob(100, 50, 'image/png'),
      webp: () => canvasBlob(300, 100, 'image/webp'),
      gif,
      bmp,
      heic,
      markdown: async () => new Blob(['# Dropped notes\n\n- one\n- two\n'], { type: 'text/markdown' }),
    };
    window.__file = async (kind, name) => {
      const blob = await makers[kind]();
      return new File([blob], name, { type: blob.type });
    };
  });
}

/** Fires a browser drag event carrying the files at a point of the window. */
async function fire(page, type, files, x, y) {
  await page.evaluate(
    async ({ type, files, x, y }) => {
      const dt = new DataTransfer();
      for (const [kind, name] of files) dt.items.add(await window.__file(kind, name));
      const target = document.elementFromPoint(x, y) ?? document.body;
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: y }));
    },
    { type, files, x, y },
  );
}

async function centreOf(page, label) {
  const box = await page.locator(`.qv-node[aria-label="${label}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** A point in the gap beyond a topic, on its branch's outer side (past its fold button): its children's slot. */
async function beyond(page, label) {
  const box = await page.locator(`.qv-node[aria-label="${label}"]`).boundingBox();
  const root = await page.locator('.qv-node--l0').boundingBox();
  const left = box.x + box.width / 2 < root.x + root.width / 2;
  const at = { x: left ? box.x - 70 : box.x + box.width + 70, y: box.y + box.height / 2 };
  const map = await page.locator('.qv-map').boundingBox();
  assert.ok(at.x > map.x && at.x < map.x + map.width, 'the gap lies outside the map view');
  return at;
}

const topicByTitle = (page, title) => page.evaluate((t) => window.__qvTest.topics().find((n) => n.title === t) ?? null, title);

/** The stored image's media type and pixel size. */
async function stored(page, src) {
  return page.evaluate(async (s) => {
    const img = new Image();
    img.src = s;
    await img.decode();
    return { type: /^data:([^;,]+)/.exec(s)[1], width: img.naturalWidth, height: img.naturalHeight };
  }, src);
}

async function dialogText(page) {
  const dialog = page.getByRole('alertdialog').or(page.getByRole('dialog'));
  await dialog.waitFor();
  return dialog.innerText();
}

async function dismiss(page) {
  await page.keyboard.press('Enter');
  await page.getByRole('alertdialog').or(page.getByRole('dialog')).waitFor({ state: 'detached' });
}

test('an image dropped on a topic becomes its image: only the first, scaled and shown small', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await addFileMaker(page);
  const at = await centreOf(page, 'Links');
  // While dragging, the topic under the pointer is marked as the target.
  await fire(page, 'dragover', [['photo', 'photo.jpg']], at.x, at.y);
  assert.equal(await page.locator('.qv-node.is-drop-target').getAttribute('aria-label'), 'Links');
  await fire(page, 'drop', [['photo', 'photo.jpg'], ['png', 'small.png']], at.x, at.y);
  assert.equal(await page.locator('.qv-node.is-drop-target').count(), 0);
  await page.locator('.qv-node[aria-label="Links"] .qv-node__img').waitFor();
  const links = await topicByTitle(page, 'Links');
  assert.deepEqual([links.image.w, links.image.h], [240, 180]);
  assert.deepEqual(await stored(page, links.image.src), { type: 'image/jpeg', width: 1600, height: 1200 });
  const shown = await page.locator('.qv-node[aria-label="Links"] .qv-node__img').boundingBox();
  assert.deepEqual([Math.round(shown.width), Math.round(shown.height)], [240, 180]);
  assert.deepEqual(await page.evaluate(() => window.__qvTest.runAction('edit.undo')), true);
  await becomes(page, async () => (await topicByTitle(page, 'Links')).image ?? null, null);
  assert.deepEqual(errors, []);
  await page.close();
});

test('images dropped beside a collapsed topic become new topics under it in one step', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await addFileMaker(page);
  const { x, y } = await beyond(page, 'Collapsed branch');
  await fire(page, 'dragover', [['png', 'a.png']], x, y);
  assert.equal(await page.locator('.qv-overlay .qv-drop-indicator[data-file-drop]').count(), 1);
  await fire(page, 'dragleave', [], x, y);
  assert.equal(await page.locator('.qv-drop-indicator[data-file-drop]').count(), 0);
  await fire(page, 'drop', [['png', 'a.png'], ['gif', 'b.gif'], ['webp', 'c.webp'], ['bmp', 'd.bmp']], x, y);
  await becomes(page, async () => (await topicByTitle(page, 'Collapsed branch')).childIds.length, 5);
  const branch = await topicByTitle(page, 'Collapsed branch');
  assert.equal(branch.collapsed, false);
  const all = await page.evaluate(() => window.__qvTest.topics());
  const added = branch.childIds.slice(1).map((id) => all.find((n) => n.id === id));
  assert.deepEqual(added.map((n) => n.title), ['', '', '', '']);
  const kinds = [];
  for (const n of added) kinds.push({ ...(await stored(page, n.image.src)), w: n.image.w, h: n.image.h });
  assert.deepEqual(kinds, [
    { type: 'image/png', width: 100, height: 50, w: 100, h: 50 },
    { type: 'image/png', width: 1, height: 1, w: 1, h: 1 },
    { type: 'image/png', width: 300, height: 100, w: 240, h: 80 },
    { type: 'image/png', width: 2, height: 2, w: 2, h: 2 },
  ]);
  assert.equal(await page.locator('.qv-node.is-selected').count(), 4);
  // One undo takes all four away and folds the branch again.
  await page.evaluate(() => window.__qvTest.runAction('edit.undo'));
  const after = await topicByTitle(page, 'Collapsed branch');
  assert.deepEqual([after.childIds.length, after.collapsed], [1, true]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a document dropped with images is imported and the images are ignored', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await addFileMaker(page);
  const before = await page.evaluate(() => window.__qvTest.docId);
  const at = await centreOf(page, 'Links');
  // A drag that carries a document shows no target.
  await fire(page, 'drop', [['png', 'a.png'], ['markdown', 'notes.md'], ['png', 'b.png']], at.x, at.y);
  await becomes(page, () => page.evaluate(() => window.__qvTest.title), 'Dropped notes');
  assert.notEqual(await page.evaluate(() => window.__qvTest.docId), before);
  assert.equal((await page.evaluate(() => window.__qvTest.topics())).some((n) => n.image), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test('undecodable images get a message naming them and never become topics', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await addFileMaker(page);
  const at = await centreOf(page, 'Links');
  await fire(page, 'drop', [['heic', 'IMG_0001.HEIC']], at.x, at.y);
  assert.match(await dialogText(page), /Couldn’t insert the image[\s\S]*“IMG_0001.HEIC” is not an image this computer can read\./);
  await dismiss(page);
  assert.equal((await topicByTitle(page, 'Links')).image, undefined);

  const count = (await page.evaluate(() => window.__qvTest.topics())).length;
  const gap = await beyond(page, 'Collapsed branch');
  await fire(page, 'drop', [['heic', 'a.heic'], ['png', 'ok.png'], ['heic', 'b.heic']], gap.x, gap.y);
  assert.match(await dialogText(page), /“a\.heic, b\.heic” is not an image/);
  await dismiss(page);
  const now = await page.evaluate(() => window.__qvTest.topics());
  assert.equal(now.length, count + 1);
  assert.equal(now.filter((n) => n.image).length, 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a pasted image goes onto the selected topic; the image action picks a file', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  const choosers = fileChoosers(page);
  await addFileMaker(page);
  await page.evaluate(() => window.__qvTest.selectTitles(['Tags']));
  await page.evaluate(async () => {
    const dt = new DataTransfer();
    dt.items.add(await window.__file('png', 'clip.png'));
    document.body.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: dt }));
  });
  await becomes(page, async () => (await topicByTitle(page, 'Tags')).image?.w ?? null, 100);

  await page.evaluate(() => window.__qvTest.selectTitles(['Tasks']));
  const chooser = choosers.next();
  assert.equal(await page.evaluate(() => window.__qvTest.runAction('node.insertImage')), true);
  const bytes = await page.evaluate(async () => [...new Uint8Array(await (await window.__file('webp', 'x.webp')).arrayBuffer())]);
  await (await chooser).setFiles({ name: 'banner.webp', mimeType: 'image/webp', buffer: Buffer.from(bytes) });
  await becomes(page, async () => {
    const t = await topicByTitle(page, 'Tasks');
    return t.image ? [t.image.w, t.image.h] : null;
  }, [240, 80]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('in the outline, an image dropped on a row goes onto its topic and one between rows makes a topic there', async () => {
  const { page, errors } = await openSampleMap(env, { width: 1400, height: 800 });
  await addFileMaker(page);
  await page.evaluate(() => window.__qvTest.runAction('view.outline'));
  const row = page.locator('.qv-row', { hasText: 'Done' });
  await row.waitFor();
  const box = await row.boundingBox();
  await fire(page, 'dragover', [['png', 'a.png']], box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await page.locator('.qv-row.is-drop-target').count(), 1);
  await fire(page, 'drop', [['png', 'a.png']], box.x + box.width / 2, box.y + box.height / 2);
  await becomes(page, async () => (await topicByTitle(page, 'Done')).image?.w ?? null, 100);
  assert.equal(await page.locator('.is-drop-target').count(), 0);

  // Below the last row: a new topic at the end of the shown root's children.
  const column = await page.locator('.qv-outline__col').boundingBox();
  const x = column.x + 60;
  const y = column.y + column.height + 40;
  await fire(page, 'dragover', [['gif', 'b.gif']], x, y);
  assert.equal(await page.locator('.qv-outline__drop[data-file-drop]').count(), 1);
  const root = await page.evaluate(() => window.__qvTest.topics().find((t) => t.parentId === null));
  await fire(page, 'drop', [['gif', 'b.gif']], x, y);
  await becomes(page, async () => (await page.evaluate(() => window.__qvTest.topics().find((t) => t.parentId === null))).childIds.length, root.childIds.length + 1);
  assert.equal(await page.locator('.qv-outline__drop[data-file-drop]').count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});
