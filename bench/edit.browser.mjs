// Editing speed of the application page in Chromium, on the 1,011-topic fixture and on a generated
// 10,000-topic map: from a key or pointer event to the painted frame that shows its effect, while
// typing a title, adding a child with Tab, stepping with the arrow keys and dragging a topic across
// the map; each beside a baseline (an event that changes nothing) from the same run.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';

const RUNS = 30;
const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-dist');
if (!existsSync(path.join(dist, 'index.html'))) {
  process.stderr.write(`edit bench: ${dist}/index.html is missing; build the page first\n`);
  process.exit(1);
}

/** Records, for every event of the given types, the time from the event to the end of the next painted frame. */
function installRecorder() {
  const channel = new MessageChannel();
  const waiting = [];
  window.__latency = [];
  channel.port1.onmessage = () => {
    const t0 = waiting.shift();
    if (t0 !== undefined) window.__latency.push(performance.now() - t0);
  };
  const record = (event) => {
    const t0 = event.timeStamp;
    requestAnimationFrame(() => {
      waiting.push(t0);
      // A message posted from the frame is handled after the frame has been rendered.
      channel.port2.postMessage(0);
    });
  };
  for (const type of ['keydown', 'pointermove']) window.addEventListener(type, record, true);
}

/** Grows the open map to `total` topics: ten branches of ten groups of leaves under the root. */
function growMap(total) {
  const t = window.__qvTest;
  let made = 1;
  const topic = (id, parentId) => ({ id, parentId, childIds: [], title: `Topic ${id}`, tags: [], collapsed: false });
  const branches = [];
  for (let b = 0; b < 10 && made < total; b++, made++) {
    t.dispatch({ type: 'node.insert', parentId: t.rootId, node: topic(`b${b}`, t.rootId) });
    branches.push(`b${b}`);
  }
  const groups = [];
  for (const b of branches) for (let g = 0; g < 10 && made < total; g++, made++) {
    t.dispatch({ type: 'node.insert', parentId: b, node: topic(`${b}g${g}`, b) });
    groups.push(`${b}g${g}`);
  }
  for (let i = 0; made < total; i++, made++) {
    const g = groups[i % groups.length];
    t.dispatch({ type: 'node.insert', parentId: g, node: topic(`${g}l${i}`, g) });
  }
}

const server = await servePage();
const browser = await launchBrowser();
const lines = [];
try {
  for (const n of [1011, 10000]) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${server.origin}/index.html?fixture=${n === 1011 ? 'big1000' : 'sample'}`);
    await page.waitForSelector('[data-status="ready"]');
    if (n !== 1011) {
      // The sample map's topics count towards the total.
      await page.evaluate(`(${growMap.toString()})(${n} - document.querySelectorAll('.qv-node-slot > .qv-node').length + 1)`);
    }
    await page.waitForFunction((want) => document.querySelectorAll('.qv-node-slot > .qv-node').length >= want, n, { timeout: 120_000 });
    await page.evaluate(installRecorder);
    const idle = () => page.waitForTimeout(350);
    await page.waitForTimeout(1000);

    /** Runs `act` and answers the latencies it recorded. */
    const measure = async (act) => {
      await page.evaluate(() => (window.__latency = []));
      await act();
      await page.waitForTimeout(100);
      return page.evaluate(() => window.__latency.slice());
    };
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

    // A leaf well inside the view.
    const leaf = await page.evaluate(() => {
      const map = document.querySelector('.qv-map').getBoundingClientRect();
      const el = [...document.querySelectorAll('.qv-node-slot > .qv-node')].find((e) => {
        const r = e.getBoundingClientRect();
        return !e.hasAttribute('aria-expanded') && r.left > map.left + 200 && r.right < map.right - 200 && r.top > map.top + 100 && r.bottom < map.bottom - 100;
      });
      return el.getAttribute('data-id');
    });
    const clickLeaf = async () => {
      const box = await page.locator(`.qv-node[data-id="${leaf}"]`).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    };
    await clickLeaf();
    await idle();

    const baseline = [];
    const type = [];
    const tab = [];
    const arrow = [];
    for (let i = 0; i < RUNS; i++) {
      await clickLeaf();
      await idle();
      baseline.push(...(await measure(() => page.keyboard.press('Shift'))));
      type.push(...(await measure(() => page.keyboard.type('abcd', { delay: 60 }))));
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+z');
      await idle();
      tab.push(...(await measure(() => page.keyboard.press('Tab'))));
      await page.keyboard.press('Escape');
      await idle();
      arrow.push(...(await measure(() => page.keyboard.press(i % 2 === 0 ? 'ArrowUp' : 'ArrowDown'))));
      await idle();
    }

    // A drag from the leaf across the map and back, released where it started.
    const drag = [];
    const moveBaseline = [];
    for (let i = 0; i < 3; i++) {
      await idle();
      const box = await page.locator(`.qv-node[data-id="${leaf}"]`).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      moveBaseline.push(...(await measure(() => page.mouse.move(x - 300, y + 200, { steps: 20 }))));
      await page.mouse.move(x, y);
      await page.mouse.down();
      drag.push(...(await measure(async () => {
        await page.mouse.move(x - 500, y - 250, { steps: 40 });
        await page.mouse.move(x + 300, y + 250, { steps: 40 });
      })));
      await page.keyboard.press('Escape');
      await page.mouse.up();
    }
    if (errors.length > 0) throw new Error(errors.join('\n'));
    lines.push([`edit.baseline_frame_ms.${n}`, median(baseline)]);
    lines.push([`edit.type_frame_ms.${n}`, median(type)]);
    lines.push([`edit.tab_frame_ms.${n}`, median(tab)]);
    lines.push([`edit.arrow_ms.${n}`, median(arrow)]);
    lines.push([`edit.move_baseline_p95_ms.${n}`, p95(moveBaseline)]);
    lines.push([`edit.drag_frame_p95_ms.${n}`, p95(drag)]);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
for (const [name, ms] of lines) process.stdout.write(`BENCH ${name} ${ms.toFixed(2)} ms\n`);
