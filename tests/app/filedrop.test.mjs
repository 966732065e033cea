// The real application: an image file dragged from another X client onto a topic becomes the topic's
// image. The drag is a real one (tests/app/xdnd_drop.py: a GTK drag source moved by XTest), so the
// window's own drag-and-drop, the file scope and the page's drop handling are all on the path.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, useApp, waitForStill, waitForValue } from './harness.mjs';

const home = makeHome();
const app = useApp(home);
const helper = path.resolve('tests/app/xdnd_drop.py');
// Debian's own Python, the one its GTK bindings (python3-gi) belong to.
const python = '/usr/bin/python3';

/** The application window's place on the screen: the largest top-level window of class "trellune". */
function appWindow() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const ids = [...tree.matchAll(/(0x[0-9a-f]+) "[^"]*": \("trellune" /g)].map((m) => m[1]);
  const boxes = ids.map((id) => {
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), w: n('Width'), h: n('Height') };
  });
  assert.ok(boxes.length > 0, 'no application window on the screen');
  return boxes.sort((a, b) => b.w * b.h - a.w * a.h)[0];
}

test('an image dropped from outside onto a topic becomes its image', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready' && window.__qvTest.docId !== null"), 60_000);
  const rootId = await driver.executeScript('return window.__qvTest.rootId');
  const kid = { id: 'dropTarget', parentId: rootId, childIds: [], title: 'Photo goes here', tags: [], collapsed: false };
  await driver.executeScript("window.__qvTest.dispatch({ type: 'node.insert', parentId: arguments[0], node: arguments[1] })", rootId, kid);
  await driver.executeScript("document.activeElement?.blur(); window.__qvTest.runAction('edit.commit')");
  await waitForStill(driver);

  // A 400 × 300 photo, made by the page's own encoder and written where a user keeps pictures.
  const b64 = await driver.executeScript(`const c = document.createElement('canvas'); c.width = 400; c.height = 300;
    const g = c.getContext('2d'); g.fillStyle = '#2a6'; g.fillRect(0, 0, 400, 300);
    return c.toDataURL('image/jpeg', 0.9).split(',')[1];`);
  const photo = path.join(home.home, 'holiday photo.jpg');
  writeFileSync(photo, Buffer.from(b64, 'base64'));

  // Where the page sits on the screen: the pointer moved to a known point reports its page position.
  const win = appWindow();
  await driver.executeScript("window.__seen = null; document.addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; })");
  const probe = { x: win.x + Math.round(win.w / 2), y: win.y + Math.round(win.h / 2) };
  execFileSync(python, [helper, 'move', String(probe.x - 5), String(probe.y)]);
  execFileSync(python, [helper, 'move', String(probe.x), String(probe.y)]);
  const seen = await waitForValue(driver, (d) => d.executeScript('return window.__seen'), (v) => Array.isArray(v));
  const origin = { x: probe.x - seen[0], y: probe.y - seen[1] };

  const box = await driver.executeScript("const r = document.querySelector('.qv-node[data-id=\"dropTarget\"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
  const at = { x: Math.round(origin.x + box[0]), y: Math.round(origin.y + box[1]) };
  // While the drag passes over the topic, the topic is marked as the target.
  await driver.executeScript(`window.__marked = false;
    new MutationObserver(() => { if (document.querySelector('.qv-node[data-id="dropTarget"].is-drop-target')) window.__marked = true; })
      .observe(document.querySelector('.qv-nodes'), { subtree: true, attributes: true, attributeFilter: ['class'] });`);
  // The button is let go once the page shows the topic as the target, as a user drops when it lights
  // up: on a busy machine the page may still be answering positions the pointer has left behind.
  const release = path.join(home.home, 'release-now');
  const dragging = spawn(python, [helper, 'drop', String(at.x), String(at.y), photo], { env: { ...process.env, XDND_RELEASE_WHEN: release } });
  let stderr = '';
  dragging.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) => dragging.on('close', (code) => resolve(code)));
  await waitForValue(driver, (d) => d.executeScript('return document.querySelector(\'.qv-node[data-id="dropTarget"].is-drop-target\') !== null'), (v) => v === true, 60_000);
  writeFileSync(release, '');
  const status = await ended;
  assert.equal(status, 0, `the drop was not accepted (${status}): ${stderr}`);

  // Whichever topic the picture lands on (a miss would make a new image topic), the wait ends and
  // says where; reading and scaling the photo can take long on a busy machine.
  const landed = await waitForValue(
    driver,
    (d) => d.executeScript('return window.__qvTest.topics().filter((t) => t.image).map((t) => ({ id: t.id, title: t.title, image: t.image }))'),
    (v) => Array.isArray(v) && v.length > 0,
    90_000,
  );
  assert.deepEqual(landed.map((t) => t.id), ['dropTarget'], `the picture landed elsewhere: ${JSON.stringify(landed.map((t) => t.title))}`);
  const image = landed[0].image;
  assert.deepEqual([image.w, image.h], [240, 180]);
  assert.equal(await driver.executeScript('return window.__marked'), true);
  assert.match(image.src, /^data:image\/jpeg;base64,/);
  assert.equal(await driver.executeScript("return document.querySelectorAll('.qv-node[data-id=\"dropTarget\"] .qv-node__img').length"), 1);
  assert.equal(await driver.executeScript("return document.querySelectorAll('.is-drop-target, [data-file-drop]').length"), 0);
  // One step, named for what it did.
  assert.equal(await driver.executeScript("return window.__qvTest.runAction('edit.undo')"), true);
  await waitForValue(driver, (d) => d.executeScript("return window.__qvTest.topics().find((t) => t.id === 'dropTarget')?.image ?? null"), (v) => v.src === undefined);
});
