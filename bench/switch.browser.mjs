// The map/outline switch in Chromium on generated maps of 1,011 and about 10,000 topics: the p95 of
// frame intervals from the key press until the switch has ended, over several switches each way,
// beside the p95 of idle frame intervals of the same page measured in the same run.
import { browserBench } from './browserBench.mjs';
import { recordFrames } from './frameTimes.mjs';
import { p95 } from './inputLatency.mjs';

const ROUNDS = 4;

await browserBench('switch', [1011, 10000].map((n) => [String(n), (ctx) => measure(ctx, n)]), { dist: 'build/ui-test-dist' });

async function measure({ open }, n) {
  const { page, errors } = await open(`fixture=${n === 1011 ? 'big1000' : `big${n}`}`);
  try {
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
