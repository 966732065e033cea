// The map view in Chromium, on the generated map of "mapdemo.html": first layout, motion, wheel.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, pauseClock, useBrowser } from './harness.mjs';

const env = useBrowser();

/** Opens the demonstration; with `clock`, the page runs on a clock the test advances. */
async function openMap({ n = 60, layout = 'balanced', clock = false } = {}) {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (clock) await page.clock.install();
  // Counts the animation frames the page asks for.
  await page.addInitScript(() => {
    window.__frames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.__frames++;
      return request(callback);
    };
  });
  await page.goto(`${env.server.origin}/mapdemo.html?n=${n}&layout=${layout}`);
  await page.waitForSelector('.qv-node-slot > .qv-node');
  // From here on the page's time moves only when the test runs it, however busy the machine is.
  if (clock) await pauseClock(page);
  return { page, errors };
}

const transform = (page) => page.evaluate(() => window.__mapDemo.renderer.zoom.get());

test('the first layout is placed at once and fitted into the view', async () => {
  const { page, errors } = await openMap();
  const state = await page.evaluate(() => {
    const { renderer, view } = window.__mapDemo;
    const map = document.querySelector('.qv-map').getBoundingClientRect();
    const nodes = [...document.querySelectorAll('.qv-node-slot > .qv-node')];
    const outside = nodes.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.left < map.left || r.top < map.top || r.right > map.right || r.bottom > map.bottom;
    });
    return {
      // Nothing grows in: a later move (the page's fonts arriving) only shifts boxes.
      grown: nodes.filter((el) => el.style.transform.includes('scale')).length,
      fitted: view.getState().hasFitted,
      count: nodes.length,
      faded: nodes.filter((el) => el.style.opacity !== '').length,
      outside: outside.length,
      k: renderer.zoom.get().k,
    };
  });
  assert.deepEqual(state, { grown: 0, fitted: true, count: 60, faded: 0, outside: 0, k: state.k });
  assert.ok(state.k > 0.1 && state.k <= 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a large map's first frame renders the topics in the view alone, and the margin around it once that frame is painted", async () => {
  const { page, errors } = await openMap({ n: 1 });
  const outside = () => {
    const map = document.querySelector('.qv-map').getBoundingClientRect();
    // The selected topic keeps its element wherever its box is.
    const nodes = [...document.querySelectorAll('.qv-node-slot > .qv-node:not(.is-selected)')];
    const out = nodes.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.right < map.left || r.bottom < map.top || r.left > map.right || r.top > map.bottom;
    });
    return { count: nodes.length, outside: out.length };
  };
  // The second map opens in place of the first, whose fitted view and margin the map element had.
  for (const opening of ['first', 'second']) {
    const first = await page.evaluate(async (outside) => {
      const count = new Function(`return (${outside})()`);
      window.__mapDemo.open(3000);
      // What the first frame paints.
      await new Promise((r) => requestAnimationFrame(r));
      return { ...count(), k: window.__mapDemo.renderer.zoom.get().k };
    }, outside.toString());
    // Fitted at the smallest zoom, the view shows only part of the map.
    assert.equal(first.k, 0.1);
    assert.ok(first.count > 0);
    assert.equal(first.outside, 0, `only topics in the view have elements in the ${opening} map's first frame`);
    await page.waitForFunction((outside) => new Function(`return (${outside})()`)().outside > 0 && !window.__mapDemo.renderer.showingFirstView, outside.toString(), { timeout: 60_000 });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('a new topic grows out of its parent over 240 ms, then no more frames are asked for', async () => {
  const { page, errors } = await openMap({ clock: true });
  // Fonts that finish loading lay the map out again and restart its motion at a moment the test
  // clock does not govern: on a busy machine that can fall inside the growth measured below.
  await page.evaluate(() => document.fonts.ready.then(() => null));
  await page.clock.runFor(500);
  const frame = () =>
    page.evaluate(() => {
      const el = document.querySelector('.qv-node[data-id="fresh"]');
      const track = window.__mapDemo.renderer.tracks.get('fresh');
      return { o: el?.style.opacity ?? null, s: track?.cur.s ?? null, busy: window.__mapDemo.renderer.busy };
    });
  await page.evaluate(() => {
    window.__mapDemo.store.dispatch({
      type: 'node.insert',
      parentId: 't1',
      node: { id: 'fresh', parentId: 't1', childIds: [], title: 'Fresh topic', tags: [], collapsed: false },
    });
  });
  await page.clock.runFor(20);
  const early = await frame();
  assert.ok(early.busy && early.s < 1 && Number(early.o) < 1, `early frame ${JSON.stringify(early)}`);
  await page.clock.runFor(100);
  const middle = await frame();
  assert.ok(middle.busy && middle.s > early.s && middle.s < 1, `middle frame ${JSON.stringify(middle)}`);
  await page.clock.runFor(160);
  assert.deepEqual(await frame(), { o: '', s: 1, busy: false });
  const frames = await page.evaluate(() => window.__frames);
  await page.clock.runFor(2000);
  assert.equal(await page.evaluate(() => window.__frames), frames, 'an idle map asks for no frames');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a deleted topic shrinks into its parent as a ghost that goes at the end', async () => {
  const { page, errors } = await openMap({ clock: true });
  await page.clock.runFor(500);
  await page.evaluate(() => window.__mapDemo.store.dispatch({ type: 'node.delete', id: 't1' }));
  await page.clock.runFor(60);
  const during = await page.evaluate(() => ({
    live: document.querySelectorAll('.qv-node[data-id="t1"]:not([aria-hidden])').length,
    ghosts: document.querySelectorAll('.qv-nodes > .qv-node[aria-hidden="true"]').length,
  }));
  assert.equal(during.live, 0);
  assert.ok(during.ghosts > 1, 'the topic and its children leave as ghosts');
  await page.clock.runFor(300);
  const left = await page.evaluate(() => document.querySelectorAll('.qv-nodes > .qv-node[aria-hidden="true"]').length);
  assert.equal(left, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

/** Sends a wheel event to the map at a client point; answers whether its default was prevented. */
function wheel(page, init) {
  return page.evaluate((init) => {
    const map = document.querySelector('.qv-map');
    const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
    map.dispatchEvent(event);
    return event.defaultPrevented;
  }, init);
}

test('a plain wheel pans, a line-mode step of 3 lines pans 48 px, a page step one view height', async () => {
  const { page, errors } = await openMap();
  const t0 = await transform(page);
  assert.equal(await wheel(page, { deltaX: 30, deltaY: 40, clientX: 300, clientY: 300 }), true);
  const t1 = await transform(page);
  assert.deepEqual([t1.x - t0.x, t1.y - t0.y, t1.k], [-30, -40, t0.k]);
  await wheel(page, { deltaY: 3, deltaMode: 1, clientX: 300, clientY: 300 });
  const t2 = await transform(page);
  assert.ok(Math.abs(t2.y - t1.y + 48) < 1e-9 && t2.k === t0.k);
  const height = await page.evaluate(() => document.querySelector('.qv-map').clientHeight);
  await wheel(page, { deltaY: -1, deltaMode: 2, clientX: 300, clientY: 300 });
  assert.ok(Math.abs((await transform(page)).y - t2.y - height) < 1e-9);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Ctrl with the wheel zooms about the pointer and stops at 400 %; a double-click does not zoom', async () => {
  const { page, errors } = await openMap();
  const box = await page.evaluate(() => {
    const r = document.querySelector('.qv-map').getBoundingClientRect();
    return { left: r.left, top: r.top };
  });
  const t0 = await transform(page);
  const at = { clientX: box.left + 300, clientY: box.top + 200 };
  // 2^(50 × 0.002 × 10): the scale doubles.
  assert.equal(await wheel(page, { ...at, deltaY: -50, ctrlKey: true }), true);
  const t1 = await transform(page);
  assert.ok(Math.abs(t1.k - 2 * t0.k) < 1e-9, `scale ${t0.k} → ${t1.k}`);
  const world = (t) => [(300 - t.x) / t.k, (200 - t.y) / t.k];
  const [a, b] = [world(t0), world(t1)];
  assert.ok(Math.abs(a[0] - b[0]) < 1e-6 && Math.abs(a[1] - b[1]) < 1e-6, 'the point under the pointer stays');
  for (let i = 0; i < 8; i++) await wheel(page, { ...at, deltaY: -200, ctrlKey: true });
  assert.equal((await transform(page)).k, 4);
  assert.equal(await wheel(page, { ...at, deltaY: -200, ctrlKey: true }), true, 'the page itself never zooms');
  await page.mouse.dblclick(box.left + 5, box.top + 5);
  assert.equal((await transform(page)).k, 4);
  assert.deepEqual(errors, []);
  await page.close();
});

test('real input: the wheel pans, Ctrl with the wheel zooms the map and not the page, a drag on the background pans, and nothing scrolls', async () => {
  const { page, errors } = await openMap();
  const box = await page.evaluate(() => {
    const r = document.querySelector('.qv-map').getBoundingClientRect();
    return { left: r.left, top: r.top };
  });
  /** The map's transform and whatever else the page shows at another place or size. */
  const state = () =>
    page.evaluate(() => ({
      ...window.__mapDemo.renderer.zoom.get(),
      pageScale: window.visualViewport.scale,
      scrolled: [document.scrollingElement, ...document.querySelectorAll('*')].filter((e) => e.scrollTop !== 0 || e.scrollLeft !== 0).length,
    }));
  const still = { pageScale: 1, scrolled: 0 };
  const t0 = await state();
  // Over the map but on no topic.
  await page.mouse.move(box.left + 10, box.top + 10);
  const steps = [
    ['wheel', () => page.mouse.wheel(30, 40), (a, b) => [b.x - a.x, b.y - a.y, b.k / a.k], [-30, -40, 1]],
    [
      'Ctrl and the wheel',
      async () => {
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -50);
        await page.keyboard.up('Control');
      },
      (a, b) => [Math.round((b.k / a.k) * 1000) / 1000],
      [2],
    ],
    [
      'drag on the background',
      async () => {
        await page.mouse.down();
        await page.mouse.move(box.left + 70, box.top + 50, { steps: 5 });
        await page.mouse.up();
      },
      (a, b) => [b.x - a.x, b.y - a.y, b.k / a.k],
      [60, 40, 1],
    ],
  ];
  let before = t0;
  for (const [what, act, change, want] of steps) {
    await act();
    // Real input reaches the page in its own time.
    let after = await state();
    for (let i = 0; i < 100 && JSON.stringify(change(before, after)) !== JSON.stringify(want); i++) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      after = await state();
    }
    assert.deepEqual(change(before, after), want, what);
    assert.deepEqual({ pageScale: after.pageScale, scrolled: after.scrolled }, still, what);
    before = after;
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('each of the five layouts draws its branches in its own style', async () => {
  const styles = { 'logic-right': /C/, 'logic-left': /C/, balanced: /C/, org: /C/, directory: /V.*H/ };
  for (const [layout, pattern] of Object.entries(styles)) {
    const { page, errors } = await openMap({ n: 40, layout, clock: true });
    await page.clock.runFor(1000);
    // Each branch line starts with a move, however the paths gather them.
    const ds = await page.evaluate(() => [...document.querySelectorAll('.qv-edges path')].flatMap((p) => p.getAttribute('d').split(/(?=M)/)));
    assert.equal(ds.length, 39, layout);
    assert.ok(ds.every((d) => pattern.test(d)), layout);
    await page.screenshot({ path: `${artifacts}/map-${layout}.png` });
    assert.deepEqual(errors, []);
    await page.close();
  }
});
