// Topic sizes from the text measurer against the same topics laid out on the page, in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from './harness.mjs';

const env = useBrowser();

const TITLES = [
  '',
  'Plan',
  'Budget review for the second quarter',
  'A title long enough to wrap over more than one line inside the widest box a topic may take, and then some more words',
  'Supercalifragilisticexpialidociousandevenlongerwithoutanyspaceatallsoitmustbreakinsideaword',
  'Two\nlines',
  'Trailing line break\n',
  'Spaces   inside    and at the end   ',
  '市场调研与产品规划',
  '这是一个很长的中文标题，它会在主题框的最大宽度处换行，并且继续写下去直到换行为止好几次才结束',
  'Emoji 🚀🎉 party',
  '👩‍👩‍👧‍👦👍🏽🇫🇷 family, thumbs and flag',
  'Ünïcödé àccents and ligatures ffi fl',
  'Numbers 1234567890 and symbols @#%&*()',
  'Topic number 11 1717 7474 90210 41107 2024',
  'Quarterly (Q3) results: revenue +12%, costs −4%; "margin" up — see notes, appendix [A], and the 2024/2025 comparison, 100%!',
  '「引用」と（括弧）、句読点。それから長い文章が続いて、主題の枠の幅で折り返すまで書き続けます！',
];

/**
 * Titles the page lays out wider than the canvas measures them, with the slack allowed in ems: a
 * space right after Japanese text widens the characters before it on the page (about 0.056 em
 * each), which canvas text metrics do not show.
 */
const WIDER_ON_PAGE = [['日本語のタイトルと English mixed', 0.35]];

/** Extras a topic shows beside its title. */
const EXTRAS = [
  {},
  { task: { checked: false, progress: 40 }, priority: 2 },
  { tags: ['alpha', 'beta', 'a much longer tag name', 'gamma', 'delta', 'epsilon'] },
  { href: 'https://example.com/', notes: 'some notes', task: { checked: true } },
  { image: { src: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', w: 300, h: 120 } },
];

test('the measured size of a topic is the size its element takes, within a pixel', async () => {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/mapdemo.html?n=1`);
  await page.waitForSelector('.qv-node-slot > .qv-node');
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
