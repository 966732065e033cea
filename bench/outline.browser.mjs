// Speed of the outline in Chromium on generated maps of about 10,000 and 100,000 topics: switching
// from the map to the outline until its first frame is painted, a keystroke in a row's title and
// Enter making a new row until the frame that shows them, and the frames of a wheel scroll; each
// beside a baseline from the same run. Key times come from the browser's trace (the end of the
// commit of the frame that shows the key's effect, as in the editing benchmark; the baseline is
// Shift recolouring one small box). The switch and the scroll frames are timed in the page, from
// the event to the end of the frame after it; the switch's baseline is the same timing of the Shift
// key, the scroll's baseline a plain scrolling box of the same height with nothing on it.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';
import { median, p95, traceInput } from './inputLatency.mjs';

const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-dist');
if (!existsSync(path.join(dist, 'index.html'))) {
  process.stderr.write(`outline bench: ${dist}/index.html is missing; build the page first\n`);
  process.exit(1);
}

/**
 * In the page: Shift recolours a small box (the baseline); `__frames` receives, per label, the time
 * from a key-down or scroll event to the end of the next frame.
 */
function installProbe() {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none;z-index:99';
  document.body.append(box);
  const channel = new MessageChannel();
  const waiting = [];
  window.__frames = {};
  channel.port1.onmessage = () => {
    const [label, t0] = waiting.shift();
    (window.__frames[label] ??= []).push(performance.now() - t0);
  };
  /** Times the frame after an event of `label` that happened at `t0`. */
  window.__timeFrame = (label, t0) => {
    requestAnimationFrame(() => {
      waiting.push([label, t0]);
      // A message posted from the frame is handled once the frame is rendered.
      channel.port2.postMessage(0);
    });
  };
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Shift') {
        box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000';
        window.__timeFrame('shift', e.timeStamp);
      } else if (e.key === '2' && e.ctrlKey) window.__timeFrame('open', e.timeStamp);
    },
    true,
  );
  window.__onScroll = (label) => (e) => window.__timeFrame(label, e.timeStamp);
}

const server = await servePage();
const browser = await launchBrowser();
const lines = [];
const failed = [];
try {
  for (const n of [10000, 100000]) {
    try {
      lines.push(...(await measure(n)));
    } catch (e) {
      failed.push(`outline ${n}: ${e.message}`);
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

async function measure(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(`${server.origin}/index.html?fixture=big${n}`);
    await page.waitForSelector('[data-status="ready"]', { timeout: 300_000 });
    await page.waitForSelector('.qv-map', { timeout: 300_000 });
    await page.evaluate(installProbe);
    const idle = () => page.waitForTimeout(350);
    const step = (what) => process.stderr.write(`outline bench ${n}: ${what}\n`);
    step('opened');
    const frames = (label) => page.evaluate((l) => window.__frames[l] ?? [], label);

    // The switch, from the map each time.
    const rounds = n >= 100000 ? 2 : 4;
    // A switch asked for while another plays is ignored.
    const switched = () => page.waitForFunction(() => document.querySelector('[data-transitioning]') === null, null, { timeout: 120_000 });
    for (let i = 0; i < rounds; i++) {
      await switched();
      await page.keyboard.press('Control+2');
      await page.waitForSelector('.qv-outline .qv-row', { timeout: 120_000 });
      await page.waitForFunction((k) => (window.__frames.open ?? []).length > k, i, { timeout: 120_000 });
      await idle();
      await page.keyboard.press('Shift');
      await idle();
      if (i < rounds - 1) {
        await page.keyboard.press('Control+1');
        await page.waitForSelector('.qv-map', { timeout: 120_000 });
        await switched();
        await page.waitForTimeout(1000);
      }
    }
    const open = await frames('open');
    step('switched');
    const shiftFrames = await frames('shift');

    // A leaf row in the middle of the viewport.
    const leaf = await page.evaluate(() => {
      const o = document.querySelector('.qv-outline').getBoundingClientRect();
      const mid = o.top + o.height / 2;
      const rows = [...document.querySelectorAll('.qv-row:not([aria-expanded])')];
      rows.sort((a, b) => Math.abs(a.getBoundingClientRect().top - mid) - Math.abs(b.getBoundingClientRect().top - mid));
      return rows[0].getAttribute('data-row');
    });
    const editLeaf = async () => {
      const box = await page.locator(`.qv-row[data-row="${leaf}"]`).boundingBox();
      await page.mouse.click(box.x + box.width - 60, box.y + box.height / 2);
      await page.keyboard.press('Enter');
    };
    const round = async (mark) => {
      await mark('setup');
      await editLeaf();
      await idle();
      await mark('type');
      await page.keyboard.type('abcd', { delay: 60 });
      await idle();
      await mark('enter');
      await page.keyboard.press('Enter');
      await idle();
      // The new empty row goes when its editing ends; the typing is taken back.
      await mark('setup');
      await page.keyboard.press('Escape');
      await idle();
      await page.keyboard.press('Control+z');
      await idle();
      await mark('baseline');
      await page.keyboard.press('Shift');
      await idle();
    };
    await round(async () => undefined);
    const trace = await traceInput(browser, page);
    for (let i = 0; i < 8; i++) await round(trace.mark);
    const records = await trace.stop();
    step('typed');
    const keys = (label) => records.filter((r) => r.label === label && r.type.startsWith('KEY_PRESSED') && r.commitMs !== null).map((r) => r.commitMs);
    for (const label of ['type', 'enter', 'baseline']) if (keys(label).length === 0) throw new Error(`no ${label} key made a frame`);

    // Wheel scrolling, one step a frame, over the outline and over a plain box of the same height.
    const scroll = async (selector, label) => {
      await page.evaluate(
        ([sel, l]) => document.querySelector(sel).addEventListener('scroll', window.__onScroll(l), { passive: true }),
        [selector, label],
      );
      const box = await page.locator(selector).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let k = 0; k < 60; k++) {
        await page.mouse.wheel(0, k < 45 ? 240 : -240);
        await page.waitForTimeout(17);
      }
      await idle();
      return frames(label);
    };
    await page.keyboard.press('Escape');
    const scrolled = await scroll('.qv-outline', 'scroll');
    await page.evaluate((h) => {
      const plain = document.createElement('div');
      plain.id = 'qv-bench-plain';
      plain.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:98;background:#fff';
      const inner = document.createElement('div');
      inner.style.height = `${h}px`;
      plain.append(inner);
      document.body.append(plain);
    }, await page.evaluate(() => document.querySelector('.qv-outline').scrollHeight));
    const plain = await scroll('#qv-bench-plain', 'plain');
    if (scrolled.length === 0 || plain.length === 0) throw new Error('no scroll frame was timed');
    if (errors.length > 0) throw new Error(errors.join('\n'));
    return [
      [`outline.baseline_frame_ms.${n}`, median(keys('baseline'))],
      [`outline.switch_baseline_ms.${n}`, median(shiftFrames)],
      [`outline.open_ms.${n}`, median(open)],
      [`outline.type_frame_ms.${n}`, median(keys('type'))],
      [`outline.enter_frame_ms.${n}`, median(keys('enter'))],
      [`outline.scroll_baseline_p95_ms.${n}`, p95(plain)],
      [`outline.scroll_frame_p95_ms.${n}`, p95(scrolled)],
    ];
  } finally {
    await page.close();
  }
}
