// Speed of search, the cross-branch elements and presentation in Chromium, each beside a baseline
// from the same run:
// - search.keystroke_ms.N: a character typed into the search field until the frame that shows the
//   new counter and highlights is committed (from the browser's trace), beside Shift recolouring a
//   small box; maps of about 10,000 and 100,000 topics.
// - extras.pan_frame_p95_ms.1000: the frames of a wheel pan over the 1,011-topic map carrying 1,000
//   relationships, 200 summaries and 200 boundaries, beside the same pan before they were added.
// - present.step_frame_p95_ms.10000: the work of every frame while a presentation steps through the
//   10,000-topic map, beside the frames of a page where only a small box moves.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';
import { addExtras, panFrames } from './extrasPan.mjs';
import { frameTools } from './frameTools.mjs';
import { median, traceInput } from './inputLatency.mjs';

const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-dist');
if (!existsSync(path.join(dist, 'index.html'))) {
  process.stderr.write(`views bench: ${dist}/index.html is missing; build the page first\n`);
  process.exit(1);
}

const server = await servePage();
const browser = await launchBrowser();
const lines = [];
const failed = [];
const step = (what) => process.stderr.write(`views bench: ${what}\n`);
const measures = [
  ['search 10000', () => search(10000)],
  ['search 100000', () => search(100000)],
  ['extras pan', extrasPan],
  ['presentation', presentation],
];
try {
  // `node bench/views.browser.mjs extras` runs only the measures whose names hold "extras".
  const only = process.argv[2];
  for (const [name, run] of measures) {
    if (only && !name.includes(only)) continue;
    try {
      lines.push(...(await run()));
      step(`${name} done`);
    } catch (e) {
      failed.push(`${name}: ${e.message}`);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
for (const [name, ms] of lines) process.stdout.write(`BENCH ${name} ${ms.toFixed(2)} ms\n`);
if (failed.length > 0) {
  process.stderr.write(`${failed.join('\n')}\n`);
  process.exit(1);
}

/** Opens a fixture map in a new page with the frame tools and a Shift-recoloured box. */
async function open(fixture) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(frameTools);
  await page.goto(`${server.origin}/index.html?fixture=${fixture}`);
  await page.waitForSelector('[data-status="ready"] .qv-map .qv-node', { timeout: 300_000 });
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none;z-index:99';
    document.body.append(box);
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Shift') box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000';
    }, true);
  });
  const check = () => {
    if (errors.length > 0) throw new Error(errors.join('\n'));
  };
  return { page, check };
}

async function search(n) {
  const { page, check } = await open(`big${n}`);
  try {
    const idle = () => page.waitForTimeout(600);
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.qv-search input:focus');
    await page.keyboard.type('topic 5', { delay: 30 });
    await page.waitForFunction(() => /^\d+\/\d+$/.test(document.querySelector('.qv-search__count')?.textContent ?? ''));
    await idle();
    const round = async (mark) => {
      await mark('type');
      await page.keyboard.press('7');
      await idle();
      await page.keyboard.press('Backspace');
      await idle();
      await mark('baseline');
      await page.keyboard.press('Shift');
      await idle();
    };
    await round(async () => undefined);
    const trace = await traceInput(browser, page);
    for (let i = 0; i < 8; i++) await round(trace.mark);
    const records = await trace.stop();
    const keys = (label) => records.filter((r) => r.label === label && r.type.startsWith('KEY_PRESSED') && r.commitMs !== null).map((r) => r.commitMs);
    for (const label of ['type', 'baseline']) if (keys(label).length === 0) throw new Error(`no ${label} key made a frame`);
    check();
    return [
      [`search.keystroke_baseline_ms.${n}`, median(keys('baseline'))],
      [`search.keystroke_ms.${n}`, median(keys('type'))],
    ];
  } finally {
    await page.close();
  }
}

async function extrasPan() {
  const { page, check } = await open('big1000');
  try {
    await page.waitForTimeout(1000);
    const baseline = (await page.evaluate(panFrames)).work;
    const added = await page.evaluate(addExtras);
    if (!added) throw new Error('the cross-branch elements were not added');
    await page.waitForTimeout(1000);
    const drawn = await page.evaluate(() => document.querySelectorAll('.qv-rel, .qv-summary, .qv-boundary').length);
    if (drawn === 0) throw new Error('no cross-branch element was drawn');
    const withExtras = (await page.evaluate(panFrames)).work;
    check();
    return [
      ['extras.pan_baseline_p95_ms.1000', baseline],
      ['extras.pan_frame_p95_ms.1000', withExtras],
    ];
  } finally {
    await page.close();
  }
}

async function presentation() {
  const { page, check } = await open('big10000');
  try {
    await page.waitForTimeout(1000);
    // The floor: frames in which only a small box moves.
    const floor = await page.evaluate(async () => {
      const { recordFrameWork, p95 } = window.__frames;
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:0;top:0;width:8px;height:8px;background:#000;z-index:99';
      document.body.append(box);
      const stop = recordFrameWork();
      for (let i = 0; i < 120; i++) {
        box.style.transform = `translateX(${i}px)`;
        await new Promise((r) => requestAnimationFrame(r));
      }
      box.remove();
      return p95(stop());
    });
    await page.keyboard.press('Control+Shift+Enter');
    await page.waitForSelector('.qv-present');
    await page.waitForTimeout(1500);
    await page.evaluate(() => (window.__stopPresentFrames = window.__frames.recordFrameWork()));
    // Each step animates for 520 ms; the frames of all of them are recorded.
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('ArrowRight');
      await page.waitForTimeout(700);
    }
    const stepP95 = await page.evaluate(() => window.__frames.p95(window.__stopPresentFrames()));
    await page.keyboard.press('Escape');
    check();
    return [
      ['present.floor_frame_p95_ms.10000', floor],
      ['present.step_frame_p95_ms.10000', stepP95],
    ];
  } finally {
    await page.close();
  }
}
