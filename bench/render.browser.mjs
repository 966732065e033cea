// Map rendering speed in Chromium on a generated 10,000-topic map: from a title change to the next
// painted frame, the cost of frames while panning and zooming, and of the frame that starts a pan
// (the map element changes its cursor then), each beside an empty frame. Then maps of 1,011, 20,000
// and 100,000 topics opened to their first painted frame beside building and laying out the same
// document alone; a title typed until it grows and moves its neighbours, from the key to the end of
// the commit of the frame that shows it in the browser's trace (as the outline and editing
// benchmarks time a key), beside a key that recolours one small box; and after opening 100,000 topics, the page's elements and heap beside
// those of the page before, and the frames of a pan beside empty frames.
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

  const figures = await page.evaluate(async ({ runs }) => {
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
  line('render.frame_baseline_ms', figures.baseline);
  line(`render.keystroke_frame_ms.${N}`, figures.keystroke);
  line(`render.keystroke_frame_p95_ms.${N}`, figures.keystrokeP95);
  line('render.empty_frame_p95_ms', figures.emptyP95);
  line(`render.pan_frame_p95_ms.${N}`, figures.actualP95);
  line(`render.pan_frame_fitted_p95_ms.${N}`, figures.fittedP95);
  line(`render.pan_start_frame_ms.${N}`, figures.start);

  for (const n of (process.env.RENDER_OPEN_N ?? "1011,20000,100000").split(",").map(Number)) {
    try {
      await openFigures(n);
    } catch (e) {
      process.stdout.write(`BENCH-FAILED render.open.${n}: ${e.message.split('\n')[0]}\n`);
    }
  }
} finally {
  await browser.close();
  await server.close();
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
    line(`render.grow_edit_frame_ms.${n}`, grown.grow);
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
 * A main topic in the view typed into until it grows and moves its siblings and its branch, a key
 * at a time, timed as the editing and outline benchmarks time a key: from the key event to the end
 * of the commit of the frame that shows it, from the browser's trace. The baseline is Shift
 * recolouring one small box, timed the same way.
 */
async function growEdit(page) {
  await page.evaluate(async () => {
    const { store, renderer } = window.__mapDemo;
    renderer.zoomActual(store.doc.rootId);
    await window.__frames.settle();
    const id = store.doc.nodes.get(store.doc.rootId).childIds[0];
    const title = store.doc.nodes.get(id).title;
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none;z-index:99';
    document.body.append(box);
    let step = 0;
    window.__grow = { grew: 0 };
    window.addEventListener(
      'keydown',
      (e) => {
        if (e.key === 'Shift') {
          box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000';
        } else if (e.key === 'F8') {
          e.preventDefault();
          const before = renderer.layout.rects.get(id);
          // Each key adds a line (as Shift+Enter and a word would), so the box grows every time.
          step++;
          store.dispatch({ type: 'node.setTitle', id, title: `${title}${'\ngrows'.repeat(step)}` }, { coalesceKey: `title:${id}` });
          window.__mapDemo.binding.flush();
          const after = renderer.layout.rects.get(id);
          if (after.w !== before.w || after.h !== before.h) window.__grow.grew++;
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
    await trace.mark('grow');
    await page.keyboard.press('F8');
    await settled();
    await idle();
    await trace.mark('baseline');
    await page.keyboard.press('Shift');
    await idle();
  }
  const records = await trace.stop();
  const grew = await page.evaluate(() => window.__grow.grew);
  if (grew !== keys) throw new Error(`the title grew on ${grew} of ${keys} keys`);
  const times = (label) => records.filter((r) => r.label === label && r.type.startsWith('KEY_PRESSED') && r.commitMs !== null).map((r) => r.commitMs);
  for (const label of ['grow', 'baseline']) if (times(label).length === 0) throw new Error(`no ${label} key made a frame`);
  return { grow: median(times('grow')), baseline: median(times('baseline')) };
}
