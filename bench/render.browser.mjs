// Map rendering speed in Chromium on a generated 10,000-topic map: from a title change to the next
// painted frame, the cost of frames while panning and zooming, and of the frame that starts a pan
// (the map element changes its cursor then), each beside an empty frame.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';

const N = 10000;
const RUNS = 60;

const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-dist');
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
    const channel = new MessageChannel();
    let painted = null;
    channel.port1.onmessage = () => painted?.();
    /** Runs `work` inside the next frame and resolves with the time until that frame is painted. */
    const frameWith = (work) =>
      new Promise((resolve) => {
        requestAnimationFrame(() => {
          const t0 = performance.now();
          work();
          painted = () => resolve(performance.now() - t0);
          // A message posted from the frame is handled after the frame's rendering.
          channel.port2.postMessage(0);
        });
      });
    /** From a change made now (as an input event would) to the end of the next painted frame. */
    const untilPainted = (work) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        work();
        requestAnimationFrame(() => {
          painted = () => resolve(performance.now() - t0);
          channel.port2.postMessage(0);
        });
      });
    const settle = async () => {
      while (renderer.busy) await new Promise((r) => requestAnimationFrame(r));
    };
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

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
} finally {
  await browser.close();
  await server.close();
}
