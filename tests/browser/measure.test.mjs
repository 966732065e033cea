// Topic sizes from the text measurer against the same topics laid out on the page, in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { becomes, openSampleMap, useBrowser } from './harness.mjs';
import { TITLES, WIDER_ON_PAGE, randomTitles } from '../support/titles.mjs';

const env = useBrowser();

/** The map demonstration page showing one topic, after `before` has set the page up; with the errors it raises. */
async function openDemo(before = async () => {}) {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await before(page);
  await page.goto(`${env.server.origin}/mapdemo.html?n=1`);
  await page.waitForSelector('.qv-node-slot > .qv-node');
  return { page, errors };
}

/** Extras a topic shows beside its title. */
const EXTRAS = [
  {},
  { task: { checked: false, progress: 40 }, priority: 2 },
  { tags: ['alpha', 'beta', 'a much longer tag name', 'gamma', 'delta', 'epsilon'] },
  { href: 'https://example.com/', notes: 'some notes', task: { checked: true } },
  { image: { src: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', w: 300, h: 120 } },
];

test('the measured size of a topic is the size its element takes, within a pixel', async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(
    async ({ titles, extras, wider }) => {
      const slack = new Map(wider);
      const demo = window.__mapDemo;
      const topics = [];
      titles.forEach((title, i) =>
        extras.forEach((extra, j) => {
          if (i > 6 && j > 0 && j !== 2) return;
          topics.push({ id: `m${i}-${j}`, parentId: null, childIds: [], title, tags: [], collapsed: false, ...extra });
        }),
      );
      topics.push({ id: 'only-image', parentId: null, childIds: [], title: '', tags: [], collapsed: false, image: extras[4].image });
      const out = [];
      for (const theme of ['light', 'dark']) {
        document.documentElement.setAttribute('data-theme', theme);
        // Lay every title out once so that the fonts of every script arrive before anything is compared.
        for (const t of topics) for (const depth of [0, 1, 2]) demo.laidOut(t, depth);
        await document.fonts.ready;
        demo.renderer.clearSizes();
        for (const t of topics) {
          for (const depth of [0, 1, 2]) {
            const dom = demo.laidOut(t, depth);
            const got = demo.measured(t, depth);
            const size = depth === 0 ? 24 : 15;
            const over = Math.max(1, (slack.get(t.title) ?? 0) * size);
            if (!got || got.w - dom.w > 1 || dom.w - got.w > over || Math.abs(got.h - dom.h) > 1) out.push({ theme, id: t.id, title: t.title, depth, dom, got });
          }
        }
      }
      return out;
    },
    { titles: [...TITLES, ...WIDER_ON_PAGE.map(([t]) => t)], extras: EXTRAS, wider: WIDER_ON_PAGE },
  );
  assert.deepEqual(misses.map((m) => `${m.theme} ${m.id} ${m.depth} ${JSON.stringify(m.title)}: page ${m.dom.w}×${m.dom.h}, measured ${m.got?.w}×${m.got?.h}`), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('beside a title that wraps, the priority badge and the progress keep one line', async () => {
  const { page, errors } = await openSampleMap(env);
  const halfWay = page.locator('.qv-map .qv-node', { has: page.locator('.qv-node__title:text-is("Half way")') });
  await halfWay.click();
  // A character typed on a selected topic starts editing it at the end of its title.
  await page.keyboard.type(', then on through a long list of errands that wraps onto several lines of the box');
  await page.keyboard.press('Enter');
  const lines = () =>
    page.evaluate(() => {
      const el = [...document.querySelectorAll('.qv-map .qv-node')].find((e) => e.querySelector('.qv-node__title')?.textContent?.startsWith('Half way, then'));
      if (!el) return null;
      const count = (sel) => {
        const range = document.createRange();
        range.selectNodeContents(el.querySelector(sel));
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      return { title: count('.qv-node__title') > 1, prio: count('.qv-node__prio'), meta: count('.qv-node__meta') };
    });
  await becomes(page, lines, { title: true, prio: 1, meta: 1 });
  assert.deepEqual(errors, []);
  await page.close();
});

test('random titles measure as their elements lay them out: the same lines, within a pixel', { timeout: 300_000 }, async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(async (titles) => {
    const demo = window.__mapDemo;
    const topics = titles.map((title, i) => ({ id: `r${i}`, parentId: null, childIds: [], title, tags: [], collapsed: false }));
    const out = [];
    for (const depth of [0, 1, 2]) demo.laidOutAll(topics, depth);
    await document.fonts.ready;
    demo.renderer.clearSizes();
    for (const depth of [0, 1, 2]) {
      const dom = demo.laidOutAll(topics, depth);
      topics.forEach((t, i) => {
        const got = demo.measured(t, depth);
        if (Math.abs(got.w - dom[i].w) > 1 || Math.abs(got.h - dom[i].h) > 1) out.push(`${depth} ${JSON.stringify(t.title)}: page ${dom[i].w}×${dom[i].h}, measured ${got.w}×${got.h}`);
      });
    }
    return out;
  }, randomTitles(3000, 42));
  assert.deepEqual(misses, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('titles measured in the worker have the sizes the page measures, in both themes and at every level', async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(async (titles) => {
    const demo = window.__mapDemo;
    const out = [];
    for (const theme of ['light', 'dark']) {
      document.documentElement.setAttribute('data-theme', theme);
      for (const title of titles) for (const depth of [0, 1, 2]) demo.laidOut({ id: 'x', parentId: null, childIds: [], title, tags: [], collapsed: false }, depth);
      await document.fonts.ready;
      demo.renderer.clearSizes();
      for (const depth of [0, 1, 2]) {
        const sizes = await demo.titleSizes(titles, depth);
        if (!sizes || !sizes.worker) return [`${theme} ${depth}: no sizes from the worker`];
        titles.forEach((title, i) => {
          const a = sizes.page[i];
          const b = sizes.worker[i];
          if (a.w !== b.w || a.h !== b.h) out.push(`${theme} ${depth} ${JSON.stringify(title)}: page ${a.w}×${a.h}, worker ${b.w}×${b.h}`);
        });
      }
    }
    return out;
  }, [...TITLES, ...WIDER_ON_PAGE.map(([t]) => t)]);
  assert.deepEqual(misses, []);
  assert.deepEqual(errors, []);
  await page.close();
});

// Another map opened keeps what is fixed for the fonts (each character's width, each pair's
// kerning) and forgets the rest: titles measured after it, with words that are new and words met
// before, must still come out as the page lays them out, on the page and in the worker alike.
test('after another map opens, titles measure as their elements lay them out, on the page and in the worker', { timeout: 300_000 }, async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(
    async ({ first, second }) => {
      const demo = window.__mapDemo;
      const topic = (title, i) => ({ id: `f${i}`, parentId: null, childIds: [], title, tags: [], collapsed: false });
      const out = [];
      for (const depth of [0, 1, 2]) demo.laidOutAll([...first, ...second].map(topic), depth);
      await document.fonts.ready;
      demo.renderer.clearSizes();
      // The map left behind: its titles measured on the page and in the worker.
      for (const depth of [0, 1, 2]) {
        for (const [i, t] of first.entries()) demo.measured(topic(t, i), depth);
        await demo.titleSizes(first, depth);
      }
      for (const titles of [second, first]) {
        demo.renderer.forgetSizes();
        for (const depth of [0, 1, 2]) {
          const topics = titles.map(topic);
          const dom = demo.laidOutAll(topics, depth);
          const both = await demo.titleSizes(titles, depth);
          if (!both?.worker) return [`${depth}: no sizes from the worker`];
          topics.forEach((t, i) => {
            const got = demo.measured(t, depth);
            const w = both.worker[i];
            if (Math.abs(got.w - dom[i].w) > 1 || Math.abs(got.h - dom[i].h) > 1 || w.w !== got.w || w.h !== got.h) {
              out.push(`${depth} ${JSON.stringify(t.title)}: page ${dom[i].w}×${dom[i].h}, measured ${got.w}×${got.h}, worker ${w.w}×${w.h}`);
            }
          });
        }
      }
      return out;
    },
    { first: [...TITLES, ...randomTitles(400, 7)], second: [...randomTitles(800, 8), ...TITLES.map((t) => `${t} again`)] },
  );
  assert.deepEqual(misses, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the titles of a map being read, shared out between the page and the workers, measure as their elements lay them out', { timeout: 300_000 }, async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(async (titles) => {
    const demo = window.__mapDemo;
    const topics = titles.map((title, i) => ({ id: `r${i}`, parentId: null, childIds: [], title, tags: [], collapsed: false }));
    demo.laidOutAll(topics, 2);
    await document.fonts.ready;
    demo.renderer.forgetSizes();
    // Handed over as the reader hands them: a few batches, each shared out.
    for (let at = 0; at < titles.length; at += 1500) demo.renderer.measureTitles(titles.slice(at, at + 1500));
    await demo.renderer.prepareAhead(demo.store.doc);
    const dom = demo.laidOutAll(topics, 2);
    const out = [];
    topics.forEach((t, i) => {
      const got = demo.measured(t, 2);
      if (Math.abs(got.w - dom[i].w) > 1 || Math.abs(got.h - dom[i].h) > 1) out.push(`${JSON.stringify(t.title)}: page ${dom[i].w}×${dom[i].h}, measured ${got.w}×${got.h}`);
    });
    return out;
  }, [...randomTitles(3400, 9), ...TITLES.map((t) => `${t} read`)]);
  assert.deepEqual(misses, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a map of people\'s titles opened as the application opens one is laid out at the sizes its topics\' elements take', { timeout: 300_000 }, async () => {
  const { page, errors } = await openDemo();
  const misses = await page.evaluate(async () => {
    const demo = window.__mapDemo;
    // Once to have the faces of every script the titles use, then timed as a user's open is.
    await demo.peopleMap(1000).open();
    await document.fonts.ready;
    const map = demo.peopleMap(1000);
    await map.open();
    const { store, renderer } = demo;
    // Shown in the next task or frame.
    while (renderer.doc !== store.doc) await new Promise((r) => requestAnimationFrame(r));
    const depthOf = (id) => {
      let d = 0;
      for (let t = store.doc.nodes.get(id); t.parentId !== null; t = store.doc.nodes.get(t.parentId)) d++;
      return d;
    };
    // The root and main topics (measured on the page), the topics further down that show more than
    // their title (shared out with the titles), and a sample of those that show their title alone.
    const ids = [...renderer.layout.rects.keys()].filter((id, i) => {
      const t = store.doc.nodes.get(id);
      return depthOf(id) < 2 || t.notes !== undefined || i % 25 === 0;
    });
    const out = [];
    for (const id of ids) {
      const t = store.doc.nodes.get(id);
      const r = renderer.layout.rects.get(id);
      const dom = demo.laidOut(t, depthOf(id));
      if (Math.abs(r.w - dom.w) > 1 || Math.abs(r.h - dom.h) > 1) out.push(`${id} ${JSON.stringify(t.title)}: page ${dom.w}×${dom.h}, laid out ${r.w}×${r.h}`);
    }
    return { out, checked: ids.length, notes: ids.filter((id) => store.doc.nodes.get(id).notes !== undefined).length };
  });
  assert.deepEqual(misses.out, []);
  assert.ok(misses.notes > 20, `only ${misses.notes} topics with notes checked`);
  assert.deepEqual(errors, []);
  await page.close();
});

// A worker that broke down must not leave the map being read waiting for its titles: the limit ends that wait with a failure.
test('where the title worker breaks down, the titles of a map being read are measured on the page', { timeout: 120_000 }, async () => {
  const { page } = await openDemo((page) =>
    page.route(/titleWorker-[^/]*\.js$/, (route) => route.fulfill({ contentType: 'text/javascript', body: 'throw new Error("broken down");' })),
  );
  const result = await page.evaluate(async (titles) => {
    const demo = window.__mapDemo;
    const topic = (title) => ({ id: 'x', parentId: null, childIds: [], title, tags: [], collapsed: false });
    for (const title of titles) demo.laidOut(topic(title), 2);
    await document.fonts.ready;
    demo.renderer.clearSizes();
    const sizes = await demo.titleSizes(titles, 2);
    // A map's titles handed over while it is read, as many as go to the worker: its layout ahead
    // of showing it waits for them.
    const many = Array.from({ length: 1500 }, (_, i) => (i < titles.length ? titles[i] : `${titles[i % titles.length]} ${i}`));
    demo.renderer.measureTitles(many);
    await demo.renderer.prepareAhead(demo.store.doc);
    const misses = titles.filter((title) => {
      const got = demo.measured(topic(title), 2);
      const dom = demo.laidOut(topic(title), 2);
      return Math.abs(got.w - dom.w) > 1 || Math.abs(got.h - dom.h) > 1;
    });
    return { worker: sizes.worker, misses };
  }, TITLES.slice(0, 8));
  assert.deepEqual(result, { worker: null, misses: [] });
  await page.close();
});

test('a map come back to is laid out as it was shown before it was left', async () => {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForSelector('[data-status="ready"]');
  // Branches of titles two levels down: the titles measured ahead of a map's first layout.
  const outline = (root) =>
    `# ${root}\n` +
    [0, 1, 2, 3]
      .map((k) => `- Branch ${k}\n` + TITLES.slice(1 + 4 * k, 5 + 4 * k).map((t) => `  - ${t.replace(/\n/g, ' ').trim() || 'Empty'}`).join('\n'))
      .join('\n') +
    '\n';
  const boxes = await page.evaluate(
    async ([first, second]) => {
      const t = window.__qvTest;
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const read = () =>
        JSON.stringify(
          Object.fromEntries(
            [...document.querySelectorAll('.qv-map .qv-node-slot > .qv-node')].map((e) => [e.getAttribute('aria-label'), `${e.style.marginLeft} ${e.style.marginTop}`]),
          ),
        );
      // Until the fonts are in and the boxes have stopped moving (the fonts arriving lays the map out again).
      const settled = async () => {
        for (let last = ''; ; ) {
          await document.fonts.ready;
          await frames();
          const now = read();
          if (now === last) return;
          last = now;
        }
      };
      const id = await t.importFile('first.md', new TextEncoder().encode(first));
      await settled();
      const before = JSON.parse(read());
      await t.importFile('second.md', new TextEncoder().encode(second));
      await settled();
      await t.openMap(id);
      await settled();
      return { before, after: JSON.parse(read()) };
    },
    [outline('First'), outline('Second')],
  );
  assert.ok(Object.keys(boxes.before).length > 16, JSON.stringify(boxes.before));
  assert.deepEqual(boxes.after, boxes.before);
  assert.deepEqual(errors, []);
  await page.close();
});
