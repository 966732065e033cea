// Editing speed of the application page in Chromium, on the 1,011-topic fixture and on a generated
// 10,000-topic map: from a key or pointer event to the frame that shows its effect, while typing a
// title, adding a child with Tab, stepping with the arrow keys and dragging a topic across the map;
// each beside a baseline from the same run (Shift, and the pointer moving with no button down,
// recolouring one small box: the cheapest frame an input can cause). Key times come from the
// browser's trace: `_frame_ms` and `_ms` figures end when the frame's commit ends (the page's work
// is done), `_present_ms` when it reaches the screen through this headless browser's software
// compositor. The browser's trace times only some of the moves of a drag, so pointer times are
// taken in the page: from the event to the end of the next frame (nothing else animates then).
// The 10,000-topic map is measured twice: titled by number, and (figures named `.real.`) with
// people's titles and notes (bench/bigMaps.mjs), whose titles wrap as people's do.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';
import { median, p95, traceInput } from './inputLatency.mjs';
import { peopleTitles } from './bigMaps.mjs';

const RUNS = 30;
const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-test-dist');
if (!existsSync(path.join(dist, 'index.html'))) {
  process.stderr.write(`edit bench: ${dist}/index.html is missing; build the page first\n`);
  process.exit(1);
}

/**
 * The baselines (Shift, and the pointer moving with no button down, recolour one small box), and
 * the pointer recorder: while `__recordPointer` is set, the time from each pointer move to the end
 * of the next frame goes to `__move` (no button down) or `__drag`.
 */
function installBaseline() {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none';
  document.body.append(box);
  const flip = () => (box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000');
  window.addEventListener('keydown', (e) => e.key === 'Shift' && flip(), true);
  const channel = new MessageChannel();
  const waiting = [];
  window.__move = [];
  window.__drag = [];
  window.__recordPointer = false;
  channel.port1.onmessage = () => {
    const [t0, into] = waiting.shift();
    into.push(performance.now() - t0);
  };
  window.addEventListener('pointermove', (e) => {
    if (e.buttons === 0) flip();
    if (!window.__recordPointer) return;
    const t0 = e.timeStamp;
    const into = e.buttons === 0 ? window.__move : window.__drag;
    requestAnimationFrame(() => {
      waiting.push([t0, into]);
      // A message posted from the frame is handled once the frame is rendered.
      channel.port2.postMessage(0);
    });
  }, true);
}

/**
 * Grows the open map to `total` topics: ten branches of ten groups of leaves under the root; titled
 * by their identifiers, or with the titles and notes of `people` ({ titles, notes }) when given.
 */
function growMap(total, people) {
  const t = window.__qvTest;
  let made = 1;
  const topic = (id, parentId) => {
    if (!people) return { id, parentId, childIds: [], title: `Topic ${id}`, tags: [], collapsed: false };
    const notes = people.notes[made];
    return { id, parentId, childIds: [], title: people.titles[made], tags: [], collapsed: false, ...(notes ? { notes } : {}) };
  };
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
  for (const [n, people] of [[1011, false], [10000, false], [10000, true]]) {
    const name = people ? `real.${n}` : `${n}`;
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${server.origin}/index.html?fixture=${n === 1011 ? 'big1000' : 'sample'}`);
    await page.waitForSelector('[data-status="ready"]');
    if (n !== 1011) {
      // The sample map's topics count towards the total.
      const real = people ? peopleTitles(n) : null;
      await page.evaluate(`(${growMap.toString()})(${n} - window.__qvTest.topics().length + 1, ${JSON.stringify(real)})`);
    }
    // Only topics near the view have elements: the map's own count says when it is whole.
    await page.waitForFunction((want) => window.__qvTest.topics().length >= want, n, { timeout: 120_000 });
    await page.waitForSelector('.qv-node-slot > .qv-node');
    // A map opens fitted; typing is measured at 100 % around a leaf in the middle of the map.
    await page.evaluate(() => {
      const t = window.__qvTest;
      // The leaf shown nearest the middle of the fitted map, so that 100 % around it keeps it there.
      const map = document.querySelector('.qv-map:not([hidden])').getBoundingClientRect();
      const [cx, cy] = [map.left + map.width / 2, map.top + map.height / 2];
      const distance = (e) => {
        const r = e.getBoundingClientRect();
        return Math.hypot(r.left + r.width / 2 - cx, r.top + r.height / 2 - cy);
      };
      // Selected by its title, so one no other topic has.
      const uses = new Map();
      for (const x of t.topics()) uses.set(x.title, (uses.get(x.title) ?? 0) + 1);
      const titleOf = (e) => t.topics().find((x) => x.id === e.getAttribute('data-id')).title;
      const leaves = [...document.querySelectorAll('.qv-node-slot > .qv-node')].filter(
        (e) => !e.hasAttribute('aria-expanded') && e.getAttribute('data-id') !== t.rootId && uses.get(titleOf(e)) === 1,
      );
      const nearest = leaves.reduce((a, b) => (distance(b) < distance(a) ? b : a));
      t.selectTitles([titleOf(nearest)]);
    });
    // Once the newly selected topic has been brought into view, which would cut the zoom short.
    await page.waitForTimeout(500);
    await page.evaluate(() => window.__qvTest.runAction('zoom.actual'));
    await page.evaluate(installBaseline);
    const idle = () => page.waitForTimeout(350);
    await page.waitForTimeout(1000);

    // A leaf well inside the view, once the zoom has come to rest there.
    const leaf = await (await page.waitForFunction(() => {
      const map = document.querySelector('.qv-map:not([hidden])').getBoundingClientRect();
      const el = [...document.querySelectorAll('.qv-node-slot > .qv-node')].find((e) => {
        const r = e.getBoundingClientRect();
        return !e.hasAttribute('aria-expanded') && r.left > map.left + 80 && r.right < map.right - 80 && r.top > map.top + 100 && r.bottom < map.bottom - 100;
      });
      return el?.getAttribute('data-id') ?? null;
    }, null, { timeout: 120_000 })).jsonValue();
    const clickLeaf = async () => {
      const box = await page.locator(`.qv-node[data-id="${leaf}"]`).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    };
    await clickLeaf();
    await idle();

    /** One round of every gesture; `mark` labels the input events that follow it. */
    const round = async (mark, i) => {
      await mark('setup');
      await clickLeaf();
      await idle();
      await mark('baseline');
      await page.keyboard.press('Shift');
      await idle();
      await mark('type');
      await page.keyboard.type('abcd', { delay: 60 });
      await mark('setup');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+z');
      await idle();
      await mark('tab');
      await page.keyboard.press('Tab');
      await idle();
      await mark('setup');
      await page.keyboard.press('Escape');
      await idle();
      await mark('arrow');
      await page.keyboard.press(i % 2 === 0 ? 'ArrowUp' : 'ArrowDown');
      await idle();
    };
    /**
     * Moves the pointer in 40 steps, one a frame: moves sent faster share frames, and the browser
     * times only one event of each frame.
     */
    const glide = async (x0, y0, x1, y1) => {
      for (let k = 1; k <= 40; k++) {
        await page.mouse.move(x0 + ((x1 - x0) * k) / 40, y0 + ((y1 - y0) * k) / 40);
        await page.waitForTimeout(17);
      }
    };
    /** A drag from the leaf across the map and back, released where it started. */
    const dragRound = async (record) => {
      await idle();
      const box = await page.locator(`.qv-node[data-id="${leaf}"]`).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.evaluate((on) => (window.__recordPointer = on), record);
      await glide(x + 300, y + 200, x, y);
      await page.mouse.down();
      await glide(x, y, x - 500, y - 250);
      await glide(x - 500, y - 250, x + 300, y + 250);
      await page.evaluate(() => (window.__recordPointer = false));
      await page.keyboard.press('Escape');
      await page.mouse.up();
    };
    // One untraced round warms the page's code up.
    const untraced = async () => undefined;
    await round(untraced, 1);
    await dragRound(false);

    const trace = await traceInput(browser, page);
    for (let i = 0; i < RUNS; i++) await round(trace.mark, i);
    const records = await trace.stop();
    for (let i = 0; i < 3; i++) await dragRound(true);
    const [moves, drags] = await page.evaluate(() => [window.__move, window.__drag]);
    /** The records of one label and kind of event that made a frame. */
    const of = (label, type) => records.filter((r) => r.label === label && r.type.startsWith(type) && r.commitMs !== null);
    const keys = (label) => of(label, 'KEY_PRESSED');
    const commits = (rs) => rs.map((r) => r.commitMs);
    const presents = (rs) => rs.map((r) => r.presentMs);
    for (const [what, rs] of [['baseline', keys('baseline')], ['type', keys('type')], ['tab', keys('tab')], ['arrow', keys('arrow')], ['move', moves], ['drag', drags]]) {
      if (rs.length === 0) throw new Error(`no ${what} event made a frame`);
    }
    if (errors.length > 0) throw new Error(errors.join('\n'));
    lines.push([`edit.baseline_frame_ms.${name}`, median(commits(keys('baseline')))]);
    lines.push([`edit.type_frame_ms.${name}`, median(commits(keys('type')))]);
    lines.push([`edit.tab_frame_ms.${name}`, median(commits(keys('tab')))]);
    lines.push([`edit.arrow_ms.${name}`, median(commits(keys('arrow')))]);
    lines.push([`edit.move_baseline_p95_ms.${name}`, p95(moves)]);
    lines.push([`edit.drag_frame_p95_ms.${name}`, p95(drags)]);
    lines.push([`edit.baseline_present_ms.${name}`, median(presents(keys('baseline')))]);
    lines.push([`edit.type_present_ms.${name}`, median(presents(keys('type')))]);
    lines.push([`edit.tab_present_ms.${name}`, median(presents(keys('tab')))]);
    lines.push([`edit.arrow_present_ms.${name}`, median(presents(keys('arrow')))]);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
for (const [name, ms] of lines) process.stdout.write(`BENCH ${name} ${ms.toFixed(2)} ms\n`);
