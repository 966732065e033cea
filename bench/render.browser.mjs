// Map rendering speed in Chromium on a generated 10,000-topic map: from a title change to the next
// painted frame, the cost of frames while panning and zooming, and of the frame that starts a pan
// (the map element changes its cursor then), each beside an empty frame. Then maps of 1,011, 20,000
// and 100,000 topics opened to their first painted frame beside building and laying out the same
// document alone; a title typed until it grows and moves its neighbours, from the key to the end of
// the commit of the frame that shows it in the browser's trace (as the outline and editing
// benchmarks time a key), beside a key that recolours one small box; and after opening 100,000 topics, the page's elements and heap beside
// those of the page before, and the frames of a pan beside empty frames.
//
// The same again (figures named `.real.`) on maps of 1,000, 20,000 and 100,000 topics with titles
// like people's (bench/bigMaps.mjs), shown as the application shows a map, with its title editor and
// pointer handling: the open of the document as the application opens a map from the library (its
// titles measured in the title worker, laid out ahead in short tasks), to the first frame of the
// shown map, beside the same document laid out with its topics' sizes given; the growing title; and
// a topic added (as Tab adds one) with the whole map fitted into the view, from the key to the frame
// that shows it.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';
import { frameTools } from './frameTools.mjs';
import { median, traceInput } from './inputLatency.mjs';

const N = 10000;
const RUNS = 60;

const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-test-dist');
if (!existsSync(path.join(dist, 'mapdemo.html'))) {
  process.stderr.write(`render bench: ${dist}/mapdemo.html is missing; build the page first\n`);
  process.exit(1);
}

const server = await servePage();
const browser = await launchBrowser();
const failed = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(frameTools);
  await page.goto(`${server.origin}/mapdemo.html?n=${N}&layout=balanced`);
  await page.waitForSelector('.qv-node-slot > .qv-node');
  // Let the fonts arrive and every move settle.
  await page.waitForFunction(() => document.fonts.status === 'loaded' && !window.__mapDemo.renderer.busy, null, {
    timeout: 60_000,
  });
  await page.waitForTimeout(500);

  // RENDER_REAL_ONLY=1 leaves out everything but the maps of people's titles, while working on them.
  const realOnly = process.env.RENDER_REAL_ONLY === '1';
  const figures = realOnly ? null : await page.evaluate(async ({ runs }) => {
    const { store, renderer } = window.__mapDemo;
    const map = document.querySelector('.qv-map');
    const { frameWith, untilPainted, settle, median, p95 } = window.__frames;
    const baseline = [];
    const keystroke = [];
    // A leaf deep in the map: typing into it re-measures one topic and lays the map out again.
    const id = [...renderer.layout.order].reverse().find((x) => store.doc.nodes.get(x).childIds.length === 0);
    const title = store.doc.nodes.get(id).title;
    for (let i = 0; i < runs; i++) {
      baseline.push(await untilPainted(() => {}));
      keystroke.push(
        await untilPainted(() => store.dispatch({ type: 'node.setTitle', id, title: `${title} ${'x'.repeat(i % 7)}` }, { coalesceKey: `title:${id}` })),
      );
      await settle();
    }

    const wheel = (init) => map.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: 640, clientY: 400, ...init }));
    const emptyFrames = [];
    for (let i = 0; i < runs * 2; i++) emptyFrames.push(await frameWith(() => {}));
    /** Frames that each pan by a wheel step, every fourth one zooming in or out instead. */
    const gesture = async () => {
      const frames = [];
      for (let i = 0; i < runs * 2; i++) {
        const zoom = i % 4 === 3;
        frames.push(await frameWith(() => (zoom ? wheel({ deltaY: i % 8 === 3 ? -20 : 20, ctrlKey: true }) : wheel({ deltaX: 9, deltaY: 7 }))));
      }
      return frames;
    };
    // At 100 % around the root, as while editing; then the whole map fitted into the view.
    renderer.zoomActual(store.doc.rootId);
    await settle();
    const actualFrames = await gesture();
    renderer.fit(false);
    await settle();
    const fittedFrames = await gesture();
    // The first wheel step after the wheel was still: the pan starts.
    const startFrames = [];
    for (let i = 0; i < 12; i++) {
      await new Promise((r) => setTimeout(r, 250));
      startFrames.push(await frameWith(() => wheel({ deltaX: 9, deltaY: 7 })));
    }
    return {
      baseline: median(baseline),
      keystroke: median(keystroke),
      keystrokeP95: p95(keystroke),
      emptyP95: p95(emptyFrames),
      actualP95: p95(actualFrames),
      fittedP95: p95(fittedFrames),
      start: median(startFrames),
    };
  }, { runs: RUNS });

  if (errors.length > 0) throw new Error(errors.join('\n'));
  const line = (name, ms) => process.stdout.write(`BENCH ${name} ${ms.toFixed(2)} ms\n`);
  if (figures !== null) {
    line('render.frame_baseline_ms', figures.baseline);
    line(`render.keystroke_frame_ms.${N}`, figures.keystroke);
    line(`render.keystroke_frame_p95_ms.${N}`, figures.keystrokeP95);
    line('render.empty_frame_p95_ms', figures.emptyP95);
    line(`render.pan_frame_p95_ms.${N}`, figures.actualP95);
    line(`render.pan_frame_fitted_p95_ms.${N}`, figures.fittedP95);
    line(`render.pan_start_frame_ms.${N}`, figures.start);
  }

  for (const n of (realOnly ? '' : process.env.RENDER_OPEN_N ?? "1011,20000,100000").split(",").filter(Boolean).map(Number)) {
    try {
      await openFigures(n);
    } catch (e) {
      failed.push(`render.open.${n}`);
      process.stdout.write(`BENCH-FAILED render.open.${n}: ${e.message.split('\n')[0]}\n`);
    }
  }
  for (const n of (process.env.RENDER_OPEN_REAL_N ?? '1000,20000,100000').split(',').filter(Boolean).map(Number)) {
    try {
      await realFigures(n);
    } catch (e) {
      failed.push(`render.open.real.${n}`);
      process.stdout.write(`BENCH-FAILED render.open.real.${n}: ${e.message.split('\n')[0]}\n`);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
if (failed.length > 0) {
  process.stderr.write(`render bench: no figures for ${failed.join(', ')}\n`);
  process.exitCode = 1;
}

/** Opens a map of `n` topics in a fresh page and prints its figures. */
async function openFigures(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(frameTools);
  try {
    await page.goto(`${server.origin}/mapdemo.html?n=1&layout=balanced`);
    await page.waitForFunction(() => document.fonts.status === 'loaded' && window.__mapDemo?.binding, null, { timeout: 60_000 });
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
    };
    const heapBefore = await heap();
    const elementsBefore = await page.evaluate(() => document.getElementsByTagName('*').length);
    const runs = n > 50000 ? 2 : 4;
    const opened = await page.evaluate(
      async ({ n, runs }) => {
        const demo = window.__mapDemo;
        const { untilPainted, median } = window.__frames;
        const baseline = [];
        const open = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          demo.buildAndLayOut(n);
          baseline.push(performance.now() - t0);
          open.push(await untilPainted(() => demo.open(n)));
        }
        return { baseline: median(baseline), open: median(open) };
      },
      { n, runs },
    );
    const line = (name, v, unit = 'ms') => process.stdout.write(`BENCH ${name} ${v.toFixed(2)} ${unit}\n`);
    line(`render.open_baseline_ms.${n}`, opened.baseline);
    line(`render.open_ms.${n}`, opened.open);
    if (n >= 100000) {
      line('render.dom_elements_baseline', elementsBefore, 'elements');
      line(`render.dom_elements.${n}`, await page.evaluate(() => document.getElementsByTagName('*').length), 'elements');
      line('render.heap_baseline_mb', heapBefore, 'MB');
      line(`render.heap_mb.${n}`, await heap(), 'MB');
    }
    if (n < 20000) return;
    const grown = await growEdit(page);
    line(`render.grow_edit_baseline_ms.${n}`, grown.baseline);
    line(`render.grow_edit_frame_ms.${n}`, grown.changed);
    if (n >= 100000) {
      const pan = await page.evaluate(async () => {
        const map = document.querySelector('.qv-map');
        const { frameWith, p95 } = window.__frames;
        const wheel = (init) => map.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: 640, clientY: 400, ...init }));
        const emptyFrames = [];
        const panFrames = [];
        for (let i = 0; i < 240; i++) emptyFrames.push(await frameWith(() => {}));
        for (let i = 0; i < 240; i++) panFrames.push(await frameWith(() => wheel({ deltaX: 24, deltaY: 18 })));
        return { emptyP95: p95(emptyFrames), panP95: p95(panFrames) };
      });
      line(`render.pan_empty_frame_p95_ms.${n}`, pan.emptyP95);
      line(`render.pan_frame_p95_ms.${n}`, pan.panP95);
    }
    if (errors.length > 0) throw new Error(errors.join('\n'));
  } finally {
    await page.close();
  }
}

/**
 * Opens a map of `n` topics with people's titles in a fresh page, shown with its title editor and
 * pointer handling, and prints its figures. Every open starts from no measured sizes and no words
 * known, as the application's does; what it knows of the fonts' characters stays, as it does in the
 * application once a map was opened. One more open forgets that too (`open_cold_ms`).
 */
async function realFigures(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(frameTools);
  try {
    await page.goto(`${server.origin}/mapdemo.html?n=1&layout=balanced&interactive`);
    await page.waitForFunction(() => document.fonts.status === 'loaded' && window.__mapDemo?.binding, null, { timeout: 60_000 });
    // The faces of every script the titles use are loaded before anything is timed, as the
    // application's page has them once it has shown any such title.
    await page.evaluate(async () => {
      await window.__mapDemo.peopleMap(1000).open();
      await window.__frames.settle();
      await document.fonts.ready;
    });
    // The median of three opens at the largest size, where the median of two would be the slower
    // one: the first, whose engine has not met a map of that size yet.
    const runs = n > 50000 ? 3 : n > 5000 ? 4 : 8;
    const opened = await page.evaluate(
      async ({ n, runs }) => {
        const demo = window.__mapDemo;
        const { untilPainted, settle, median } = window.__frames;
        const baseline = [];
        const open = [];
        const map = demo.peopleMap(n);
        map.measure();
        /**
         * An open to its first painted frame; `cold` forgets the fonts' metrics as well, as if no map
         * had been opened before. Each starts with the map left at rest, as a user opens a map: the
         * map opened before brings its root into view, which moves and renders the view for a few
         * frames after its first, and renders the margin around its first view in a task after
         * that frame: those tasks and frames are its own, not the next open's.
         */
        const opened = async (cold) => {
          await settle();
          while (demo.renderer.showingFirstView) await new Promise((r) => requestAnimationFrame(r));
          await untilPainted(() => {});
          if (cold) demo.renderer.clearSizes();
          else demo.renderer.forgetSizes();
          const t1 = performance.now();
          await map.open();
          await untilPainted(() => {});
          return performance.now() - t1;
        };
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          map.layOut();
          baseline.push(performance.now() - t0);
          open.push(await opened(false));
        }
        return { baseline: median(baseline), open: median(open), cold: await opened(true) };
      },
      { n, runs },
    );
    const line = (name, v, unit = 'ms') => process.stdout.write(`BENCH ${name} ${v.toFixed(2)} ${unit}\n`);
    line(`render.open_baseline_ms.real.${n}`, opened.baseline);
    line(`render.open_ms.real.${n}`, opened.open);
    line(`render.open_cold_ms.real.${n}`, opened.cold);
    if (n >= 20000) {
      const grown = await growEdit(page);
      line(`render.grow_edit_baseline_ms.real.${n}`, grown.baseline);
      line(`render.grow_edit_frame_ms.real.${n}`, grown.changed);
      const added = await fittedAdd(page);
      line(`render.fitted_add_baseline_ms.real.${n}`, added.baseline);
      line(`render.fitted_add_frame_ms.real.${n}`, added.changed);
      line(`render.fitted_add_elements.real.${n}`, added.elements, 'elements');
    }
    if (errors.length > 0) throw new Error(errors.join('\n'));
  } finally {
    await page.close();
  }
}

/**
 * Times the frames of a change made by a key (F8: `window.__keyed.change()`, which `install` sets)
 * from the key event to the end of the commit of the frame that shows it, in the browser's trace,
 * as the editing and outline benchmarks time a key; beside Shift recolouring one small box, timed
 * the same way. `window.__keyed.done()` says whether the layout shows the change, and
 * `window.__keyed.reset`, when set, is run between two changes, untimed.
 */
async function keyedFrames(page, install) {
  await page.evaluate(install);
  await page.evaluate(() => {
    window.__keyed.changed = 0;
    // One listener serves every measure of the page.
    if (window.__keyedListening) return;
    window.__keyedListening = true;
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none;z-index:99';
    document.body.append(box);
    window.addEventListener(
      'keydown',
      (e) => {
        if (e.key === 'Shift') {
          box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000';
        } else if (e.key === 'F8') {
          e.preventDefault();
          window.__keyed.change();
          window.__mapDemo.binding.flush();
          if (window.__keyed.done()) window.__keyed.changed++;
        }
      },
      true,
    );
  });
  const settled = () => page.waitForFunction(() => !window.__mapDemo.renderer.busy, null, { timeout: 120_000 });
  const idle = () => page.waitForTimeout(150);
  const trace = await traceInput(browser, page);
  const keys = 24;
  for (let i = 0; i < keys; i++) {
    await trace.mark('change');
    await page.keyboard.press('F8');
    await settled();
    await idle();
    await trace.mark('setup');
    if (await page.evaluate(() => window.__keyed.reset !== undefined)) {
      await page.evaluate(() => window.__keyed.reset());
      await settled();
      await idle();
    }
    await trace.mark('baseline');
    await page.keyboard.press('Shift');
    await idle();
  }
  const records = await trace.stop();
  const changed = await page.evaluate(() => window.__keyed.changed);
  if (changed !== keys) throw new Error(`the layout showed the change on ${changed} of ${keys} keys`);
  const times = (label) => records.filter((r) => r.label === label && r.type.startsWith('KEY_PRESSED') && r.commitMs !== null).map((r) => r.commitMs);
  for (const label of ['change', 'baseline']) if (times(label).length === 0) throw new Error(`no ${label} key made a frame`);
  const elements = await page.evaluate(() => document.querySelectorAll('.qv-node-slot:not(.is-culled) > .qv-node').length);
  return { changed: median(times('change')), baseline: median(times('baseline')), elements };
}

/**
 * A main topic in the view typed into until it grows and moves its siblings and its branch, a key
 * at a time (each key adds a line, as Shift+Enter and a word would, so the box grows every time).
 */
function growEdit(page) {
  return keyedFrames(page, async () => {
    const { store, renderer } = window.__mapDemo;
    renderer.zoomActual(store.doc.rootId);
    await window.__frames.settle();
    const id = store.doc.nodes.get(store.doc.rootId).childIds[0];
    const title = store.doc.nodes.get(id).title;
    let step = 0;
    let before = null;
    window.__keyed = {
      change: () => {
        before = renderer.layout.rects.get(id);
        step++;
        store.dispatch({ type: 'node.setTitle', id, title: `${title}${'\ngrows'.repeat(step)}` }, { coalesceKey: `title:${id}` });
      },
      done: () => renderer.layout.rects.get(id).h > before.h,
    };
  });
}

/**
 * The whole map fitted into the view, and an empty topic added (as Tab adds one: selected and being
 * edited) to a topic in the middle of the view, a key at a time, each add undone before the next.
 */
function fittedAdd(page) {
  return keyedFrames(page, async () => {
    const { store, renderer } = window.__mapDemo;
    renderer.fit(false);
    await window.__frames.settle();
    // The topic at depth 2 nearest the middle of the view.
    const map = document.querySelector('.qv-map').getBoundingClientRect();
    const [cx, cy] = [map.left + map.width / 2, map.top + map.height / 2];
    let best = null;
    let bestD = Infinity;
    for (const el of document.querySelectorAll('.qv-node-slot > .qv-node.qv-node--ln')) {
      const r = el.getBoundingClientRect();
      const d = Math.hypot(r.left + r.width / 2 - cx, r.top + r.height / 2 - cy);
      if (d < bestD) [best, bestD] = [el.getAttribute('data-id'), d];
    }
    let added = null;
    window.__keyed = {
      change: () => {
        added = window.__mapDemo.addChild(best);
      },
      done: () => added !== null && renderer.layout.rects.has(added),
      reset: () => {
        const { store } = window.__mapDemo;
        store.setEditing(null);
        store.undo();
        store.select([best]);
      },
    };
  });
}
