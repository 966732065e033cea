// The map/outline switch in Chromium on generated maps of 1,011 and about 10,000 topics: the p95 of
// frame intervals from the key press until the switch has ended, over several switches each way,
// beside the p95 of idle frame intervals of the same page measured in the same run.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';
import { recordFrames } from './frameTimes.mjs';
import { p95 } from './inputLatency.mjs';

const LIMIT_MS = 600_000;
const ROUNDS = 4;
const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-test-dist');
if (!existsSync(path.join(dist, 'index.html'))) {
  process.stderr.write(`switch bench: ${dist}/index.html is missing; build the page first\n`);
  process.exit(1);
}

const server = await servePage(dist);
const browser = await launchBrowser();
const stop = async () => {
  await browser.close().catch(() => undefined);
  await server.close();
};
const limit = setTimeout(async () => {
  process.stderr.write(`switch bench: no result within ${LIMIT_MS / 1000} s\n`);
  await stop();
  process.exit(1);
}, LIMIT_MS);

async function measure(n) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(`${server.origin}/index.html?fixture=${n === 1011 ? 'big1000' : `big${n}`}`);
    await page.waitForSelector('[data-status="ready"] .qv-map .qv-node', { timeout: 300_000 });
    await page.waitForTimeout(1000);
    await page.evaluate(recordFrames);
    await page.waitForFunction(() => window.__frames.length > 120, null, { timeout: 120_000 });
    const idle = await page.evaluate(() => window.__stopFrames());
    const switching = [];
    for (let i = 0; i < 2 * ROUNDS; i++) {
      const to = i % 2 === 0 ? 'outline' : 'map';
      await page.evaluate(recordFrames);
      await page.keyboard.press(to === 'outline' ? 'Control+2' : 'Control+1');
      await page.waitForSelector(`.qv-main:not([data-transitioning]) .qv-${to}`, { timeout: 120_000 });
      switching.push(...(await page.evaluate(() => window.__stopFrames())));
      await page.waitForTimeout(500);
    }
    if (errors.length > 0) throw new Error(errors.join('\n'));
    return [
      [`view.switch_baseline_frame_p95_ms.${n}`, p95(idle)],
      [`view.switch_frame_p95_ms.${n}`, p95(switching)],
      [`view.switch_frame_max_ms.${n}`, Math.max(...switching)],
    ];
  } finally {
    await page.close();
  }
}

let status = 0;
try {
  for (const n of [1011, 10000]) {
    try {
      for (const [name, ms] of await measure(n)) console.log(`BENCH ${name} ${ms.toFixed(2)} ms`);
    } catch (e) {
      process.stderr.write(`switch bench ${n}: ${e instanceof Error ? e.stack : e}\n`);
      status = 1;
    }
  }
} finally {
  clearTimeout(limit);
  await stop();
}
process.exit(status);
