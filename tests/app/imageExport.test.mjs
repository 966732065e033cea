// The real application: a map with every kind of element exported as PNG, SVG and PDF, and drawn by
// the fallback renderer too, looks like the same map on screen. Each file is checked by the tools that read it (xmllint, qpdf, pdftoppm,
// pdfimages), drawn at the screen's size and compared pixel by pixel with a screenshot of the map.
//
// The comparisons take the files from the export's own rendering in the page, the code the export
// chooser runs after the save panel; one export goes the whole way a person takes: the chooser, GTK's
// save panel (a name typed on the virtual screen's keyboard, then Enter) and the file on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { unzipSync } from 'fflate';
import { launchApp, makeHome, waitForBoot, waitForStill, waitForValue } from './harness.mjs';

/**
 * A pixel differs when one of its channels is more than 64 apart in the two images (anti-aliased
 * edges drawn at another scale stay below that); at most 1.5 % of the map's pixels may differ.
 */
const CHANNEL_TOLERANCE = 64;
const MAX_DIFFERING = 0.015;

function topic(id, parentId, childIds, title, more = {}) {
  return { id, parentId, childIds, title, tags: [], collapsed: false, ...more };
}

/** Topics with notes, a link, a task, a priority and tags, a collapsed branch, and each cross-branch element. */
function richMap() {
  const nodes = {
    r: topic('r', null, ['a', 'b', 'c', 'd'], 'Trip plan'),
    a: topic('a', 'r', ['a1', 'a2'], 'Travel', { notes: 'Book early' }),
    a1: topic('a1', 'a', [], 'Train', { task: { checked: true } }),
    a2: topic('a2', 'a', [], 'Ferry', { priority: 1 }),
    b: topic('b', 'r', ['b1', 'b2'], 'Stay', { href: 'https://example.org/' }),
    b1: topic('b1', 'b', [], 'Hotel', { tags: ['booked'] }),
    b2: topic('b2', 'b', [], 'Camping'),
    c: topic('c', 'r', ['c1'], 'Food', { collapsed: true }),
    c1: topic('c1', 'c', [], 'Market'),
    d: topic('d', 'r', [], 'Budget'),
  };
  const document = {
    id: 'rich',
    rootId: 'r',
    nodes,
    summaries: { s1: { id: 's1', parentId: 'a', fromId: 'a1', toId: 'a2', title: 'Transport' } },
    boundaries: { x1: { id: 'x1', nodeId: 'b', label: 'Sleep' } },
    relationships: { l1: { id: 'l1', fromId: 'a2', toId: 'd', bend: 60, label: 'costs' } },
    layout: 'balanced',
  };
  return JSON.stringify({ format: 'trellune', version: 1, app: 'Trellune 0.8.0', document, viewHints: {} }, null, 1);
}

/**
 * Compares an image (a data URL) with the screenshot inside the page: the image is drawn at
 * `scale` of its size so that one of its pixels is one CSS pixel, placed so that the root topic
 * falls where it is on screen, and compared over the part of the map the screen shows below the toolbar.
 */
const COMPARE = `
  const [shot, image, scale, rootInImage, done] = arguments;
  (async () => {
    const load = async (src) => { const i = new Image(); i.src = src; await i.decode(); return i; };
    const [a, b] = await Promise.all([load(shot), load(image)]);
    const root = document.querySelector('.qv-nodes .qv-node--l0').getBoundingClientRect();
    const mapBox = document.querySelector('.qv-map').getBoundingClientRect();
    const dx = root.left - rootInImage.x, dy = root.top - rootInImage.y;
    const w = b.naturalWidth * scale, h = b.naturalHeight * scale;
    // The image less its 40 px margins (the screen's dots are there), inside the map below its toolbar.
    const left = Math.max(Math.ceil(dx + 40), Math.ceil(mapBox.left));
    const top = Math.max(Math.ceil(dy + 40), Math.ceil(mapBox.top + 60));
    const right = Math.min(Math.floor(dx + w - 40), Math.floor(mapBox.right));
    const bottom = Math.min(Math.floor(dy + h - 40), Math.floor(mapBox.bottom));
    const cw = right - left, ch = bottom - top;
    const draw = (img, x, y, iw, ih) => {
      const c = document.createElement('canvas'); c.width = cw; c.height = ch;
      const g = c.getContext('2d');
      g.fillStyle = '#fff'; g.fillRect(0, 0, cw, ch);
      g.drawImage(img, x - left, y - top, iw, ih);
      return g.getImageData(0, 0, cw, ch).data;
    };
    const p = draw(a, 0, 0, a.naturalWidth, a.naturalHeight);
    const q = draw(b, dx, dy, w, h);
    let differing = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2])) > ${CHANNEL_TOLERANCE}) differing++;
    }
    return { width: cw, height: ch, share: differing / (cw * ch) };
  })().then(done, (e) => done({ error: String(e) }));`;

/** The root topic's top-left corner in the SVG's pixels: the world layer's translation plus the topic's place. */
function rootInSvg(svg) {
  const world = /class="qv-world"[^>]*style="[^"]*translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(svg);
  const node = /class="qv-node qv-node--l0[^"]*"[^>]*style="position: ?absolute; ?left: ?([-\d.]+)px; ?top: ?([-\d.]+)px/.exec(svg);
  assert.ok(world && node, 'the SVG has a world layer and a root topic');
  return { x: Number(world[1]) + Number(node[1]), y: Number(world[2]) + Number(node[2]) };
}

function svgSize(svg) {
  const m = /<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svg);
  return { width: Number(m[1]), height: Number(m[2]) };
}

/** Width and height of a PNG file. */
function pngSize(bytes) {
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** A tall map of `leaves` topics under ten branches: many bands of rows when it is drawn. */
function tallMap(leaves) {
  const nodes = { r: topic('r', null, [], 'Tall map') };
  for (let b = 0; b < 10; b++) {
    const id = `b${b}`;
    nodes.r.childIds.push(id);
    nodes[id] = topic(id, 'r', [], `Branch ${b}`);
    for (let i = 0; i < leaves / 10; i++) {
      nodes[id].childIds.push(`${id}-${i}`);
      nodes[`${id}-${i}`] = topic(`${id}-${i}`, id, [], `Leaf ${b}.${i}`);
    }
  }
  const document = { id: 'tall', rootId: 'r', nodes, layout: 'balanced' };
  return JSON.stringify({ format: 'trellune', version: 1, app: 'Trellune 0.8.0', document, viewHints: {} }, null, 1);
}

/**
 * Draws the SVG (a data URL) whole in one go at the size of the PNGs (data URLs) and compares each
 * with it: the share of pixels differing by more than the tolerance in a channel, and how many
 * blocks of 200 rows hold ink (dark, opaque pixels) in the whole drawing but none in the PNG.
 */
const COMPARE_WHOLE = `
  const [svg, pngs, done] = arguments;
  (async () => {
    const load = async (src) => { const i = new Image(); i.src = src; await i.decode(); return i; };
    const [whole, ...images] = await Promise.all([load(svg), ...pngs.map(load)]);
    const w = images[0].naturalWidth, h = images[0].naturalHeight;
    const pixels = (img) => {
      const c = document.createElement('canvas'); c.width = w; c.height = h;
      const g = c.getContext('2d', { willReadFrequently: true });
      g.drawImage(img, 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    };
    const ink = (d, i) => d[i + 3] > 200 && d[i] + d[i + 1] + d[i + 2] < 3 * 128;
    const p = pixels(whole);
    const results = images.map((img) => {
      const q = pixels(img);
      let differing = 0, inkless = 0;
      for (let top = 0; top < h; top += 200) {
        let inkP = 0, inkQ = 0;
        for (let i = top * w * 4; i < Math.min(h, top + 200) * w * 4; i += 4) {
          if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2]), Math.abs(p[i + 3] - q[i + 3])) > ${CHANNEL_TOLERANCE}) differing++;
          if (ink(p, i)) inkP++;
          if (ink(q, i)) inkQ++;
        }
        if (inkP > 0 && inkQ === 0) inkless++;
      }
      return { share: differing / (w * h), inkless };
    });
    return { width: w, height: h, results };
  })().then(done, (e) => done({ error: String(e) }));`;

/** The application's visible windows on the virtual screen, by their X identifiers. */
function appWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'trellune'], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    // xdotool reports finding none as a failure.
    return [];
  }
}

/** The application started on a home whose library holds one map, `text` under the identifier `id`, with that map open. */
async function appWithMap(id, text, scriptMs) {
  const home = makeHome();
  const maps = path.join(home.dataDir, 'Library', 'Maps');
  mkdirSync(maps, { recursive: true });
  writeFileSync(path.join(maps, `${id}.trellune`), text);
  const app = await launchApp(home);
  try {
    await waitForBoot(app.driver);
    await app.driver.manage().setTimeouts({ script: scriptMs });
    await waitForValue(app.driver, (d) => d.executeScript('return window.__qvTest.docId'), (open) => open === id);
  } catch (e) {
    await app.quit();
    throw e;
  }
  return app;
}

describe('image export', () => {
  test('a PNG chosen in the export chooser is saved where the save panel is told', async () => {
    const out = mkdtempSync(path.join(os.tmpdir(), 'trellune-saved-'));
    const target = path.join(out, 'trip.png');
    const app = await appWithMap('rich', richMap(), 120_000);
    const { driver } = app;
    try {
      const before = new Set(appWindows());
      await driver.executeScript("window.__qvTest.runAction('file.export')");
      const png = await driver.wait(async () => {
        for (const b of await driver.findElements(By.css('.qv-dialog__choices button'))) if ((await b.getText()) === 'PNG') return b;
        return null;
      }, 30_000);
      await png.click();
      // The panel is a window of its own; with no window manager on the screen it gets the keyboard when asked.
      const panel = await waitForValue(driver, async () => appWindows().find((w) => !before.has(w)) ?? '', (w) => typeof w === 'string' && w !== '');
      execFileSync('xdotool', ['windowfocus', '--sync', panel]);
      // The name field holds the map's name, selected; a full path typed over it chooses the folder too.
      execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
      execFileSync('xdotool', ['type', '--delay', '30', target]);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
      await waitForValue(driver, async () => existsSync(target) && statSync(target).size, (size) => size > 0, 120_000);
      // Written whole, then renamed into place: once there, the file is the image.
      const saved = readFileSync(target);
      assert.deepEqual([...saved.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'the file is a PNG');
      const svg = Buffer.from(await driver.executeAsyncScript("const done = arguments[0]; window.__qvTest.exportFile('svg').then(done, (e) => done('ERROR ' + e))"), 'base64').toString('utf8');
      const { width, height } = svgSize(svg);
      assert.deepEqual(pngSize(saved), { width: width * 2, height: height * 2 });
      assert.ok(!appWindows().includes(panel), 'the panel is gone');
    } finally {
      await app.quit();
    }
  });

  test('a map of many topics is drawn band by band as its whole SVG is, by the engine and by the fallback', async (t) => {
    const app = await appWithMap('tall', tallMap(700), 600_000);
    const { driver } = app;
    try {
      const exported = async (key, fallbackOnly) => {
        const base64 = await driver.executeAsyncScript(
          'const [k, f, done] = arguments; window.__qvTest.exportFile(k, f).then(done, (e) => done("ERROR " + e))',
          key,
          fallbackOnly,
        );
        assert.ok(!base64.startsWith('ERROR'), base64);
        return Buffer.from(base64, 'base64');
      };
      const svg = await exported('svg', false);
      const png = await exported('png', false);
      const fallback = await exported('png', true);
      const { width, height } = svgSize(svg.toString('utf8'));
      // The side limit holds the tall map's raster to 16,000 rows: several bands of the engine's, and of the fallback's.
      assert.ok(height * 2 > 16_000, `the map is ${height} px tall`);
      const size = { width: Math.round((width * 16_000) / height), height: 16_000 };
      assert.deepEqual(pngSize(png), size);
      assert.deepEqual(pngSize(fallback), size);
      const r = await driver.executeAsyncScript(COMPARE_WHOLE, `data:image/svg+xml;base64,${svg.toString('base64')}`, [
        `data:image/png;base64,${png.toString('base64')}`,
        `data:image/png;base64,${fallback.toString('base64')}`,
      ]);
      assert.ok(!r.error, r.error);
      const [engine, html] = r.results;
      t.diagnostic(`engine: ${(engine.share * 100).toFixed(3)} %, fallback: ${(html.share * 100).toFixed(3)} % of ${r.width} × ${r.height} px differ`);
      // The engine's bands meet without a seam.
      assert.ok(engine.share < 0.001, `the engine's bands differ from the whole in ${(engine.share * 100).toFixed(3)} % of the pixels`);
      // The fallback draws the same picture (its paper, its branches' strokes) and every band of it
      // is in place: no part of the map that has ink is left without.
      assert.ok(html.share < MAX_DIFFERING, `the fallback's image differs from the whole in ${(html.share * 100).toFixed(3)} % of the pixels`);
      assert.equal(html.inkless, 0, `${html.inkless} blocks of rows of the fallback's image lack the map's ink`);
    } finally {
      await app.quit();
    }
  });


  test('PNG, SVG and PDF of a map with every kind of element look like the map on screen', async (t) => {
    const out = mkdtempSync(path.join(os.tmpdir(), 'trellune-export-'));
    const app = await appWithMap('rich', richMap(), 120_000);
    const { driver } = app;
    try {
      // Nothing selected and the map at its actual size, fitted: the screen shows what the files show.
      await driver.executeScript("window.__qvTest.selectTitles([]); document.activeElement?.blur(); window.__qvTest.runAction('zoom.fit')");
      await waitForStill(driver);
      const scale = await driver.executeScript("return getComputedStyle(document.querySelector('.qv-world')).transform");
      assert.match(scale, /^matrix\(1, 0, 0, 1,/, 'the small map is fitted at its actual size');

      const files = {};
      // The fallback's PNG is drawn too: it must look like the screen as the engine's does.
      for (const [key, fallbackOnly, name] of [['svg', false, 'map.svg'], ['png', false, 'map.png'], ['pdf', false, 'map.pdf'], ['png', true, 'fallback.png']]) {
        const base64 = await driver.executeAsyncScript(
          'const [k, f, done] = arguments; window.__qvTest.exportFile(k, f).then(done, (e) => done("ERROR " + e))',
          key,
          fallbackOnly,
        );
        assert.ok(!base64.startsWith('ERROR'), base64);
        files[name] = Buffer.from(base64, 'base64');
        writeFileSync(path.join(out, name), files[name]);
      }
      const shot = await driver.takeScreenshot();
      writeFileSync(path.join(out, 'screen.png'), shot, 'base64');

      const svg = files['map.svg'].toString('utf8');
      execFileSync('xmllint', ['--noout', path.join(out, 'map.svg')]);
      assert.ok(svg.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<svg '));
      const { width, height } = svgSize(svg);
      const root = rootInSvg(svg);
      for (const text of ['Trip plan', 'Food', 'Transport', 'Sleep', 'costs']) assert.ok(svg.includes(text), text);
      assert.ok(!svg.includes('Market'), 'the collapsed branch stays folded');
      assert.ok(!/is-selected|qv-rel__handle|contenteditable/.test(svg.slice(svg.indexOf('</style>'))), 'no state marks or handles');

      assert.deepEqual(pngSize(files['map.png']), { width: width * 2, height: height * 2 });
      assert.deepEqual(pngSize(files['fallback.png']), { width: width * 2, height: height * 2 });

      execFileSync('qpdf', ['--check', path.join(out, 'map.pdf')]);
      const images = execFileSync('pdfimages', ['-list', path.join(out, 'map.pdf')], { encoding: 'utf8' }).split('\n')[2].trim().split(/\s+/);
      assert.deepEqual([Number(images[3]), Number(images[4])], [width * 3, height * 3], 'the PDF holds the raster at three times the size');
      // At 96 dots an inch a PDF point of 0.75 is one CSS pixel; at 288 the raster's own pixels are drawn one to one.
      const pdfPage = (dpi) => {
        execFileSync('pdftoppm', ['-r', String(dpi), '-png', '-singlefile', path.join(out, 'map.pdf'), path.join(out, `pdf${dpi}`)]);
        return readFileSync(path.join(out, `pdf${dpi}.png`));
      };
      assert.deepEqual(pngSize(pdfPage(96)), { width, height });
      const pdfPng = pdfPage(288);
      assert.deepEqual(pngSize(pdfPng), { width: width * 3, height: height * 3 });

      const dataUrl = (type, bytes) => `data:${type};base64,${bytes.toString('base64')}`;
      const cases = [
        ['PNG', dataUrl('image/png', files['map.png']), 0.5],
        ['fallback PNG', dataUrl('image/png', files['fallback.png']), 0.5],
        ['SVG', dataUrl('image/svg+xml', files['map.svg']), 1],
        ['PDF', dataUrl('image/png', pdfPng), 1 / 3],
      ];
      for (const [name, image, s] of cases) {
        const r = await driver.executeAsyncScript(COMPARE, `data:image/png;base64,${shot}`, image, s, root);
        assert.ok(!r.error, r.error);
        assert.ok(r.width > 200 && r.height > 100, `${name}: compared ${r.width} × ${r.height} px`);
        t.diagnostic(`${name}: ${(r.share * 100).toFixed(2)} % of ${r.width} × ${r.height} px differ`);
        assert.ok(r.share < MAX_DIFFERING, `${name}: ${(r.share * 100).toFixed(2)} % of the pixels differ (files in ${out})`);
      }

      // The XMind workbook carries the map's picture, at most 800 px on its longest side.
      const xmind = await driver.executeAsyncScript("const done = arguments[0]; window.__qvTest.exportFile('xmind').then(done, (e) => done('ERROR ' + e))");
      const thumbnail = unzipSync(Buffer.from(xmind, 'base64'))['Thumbnails/thumbnail.png'];
      assert.ok(thumbnail, 'the workbook has a thumbnail');
      const k = Math.min(1, 800 / Math.max(width, height));
      assert.deepEqual(pngSize(Buffer.from(thumbnail)), { width: Math.round(width * k), height: Math.round(height * k) });

      // An export started in the outline switches to the map first, even while the switch to the
      // outline still plays (a switch asked for then is ignored).
      const png = await driver.executeAsyncScript(`const done = arguments[0];
        window.__qvTest.runAction('view.outline');
        window.__qvTest.exportFile('png').then(done, (e) => done('ERROR ' + e))`);
      assert.ok(!png.startsWith('ERROR'), png);
      assert.deepEqual(pngSize(Buffer.from(png, 'base64')), { width: width * 2, height: height * 2 });
      assert.ok(await driver.executeScript("return document.querySelector('.qv-map:not([hidden])') !== null"), 'the map view is shown');
    } finally {
      await app.quit();
    }
  });
});
