// Making a 4,000 × 3,000 JPEG photo into a topic image in the real application (decoded, scaled to
// 1,600 px, encoded again), beside decoding the same photo alone; each the median of a few runs.
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const RUNS = 5;
const home = makeHome();
const app = await launchApp(home);
try {
  await waitForBoot(app.driver);
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const result = await app.driver.executeAsyncScript(`
    const [runs, done] = arguments;
    (async () => {
      // A photo-like picture (noise and gradients, so that JPEG has work to do), made once.
      const c = document.createElement('canvas');
      c.width = 4000;
      c.height = 3000;
      const g = c.getContext('2d');
      const grad = g.createLinearGradient(0, 0, 4000, 3000);
      grad.addColorStop(0, '#1d4e89');
      grad.addColorStop(1, '#f6c85f');
      g.fillStyle = grad;
      g.fillRect(0, 0, 4000, 3000);
      for (let i = 0; i < 4000; i++) {
        g.fillStyle = 'hsl(' + ((i * 37) % 360) + ', 60%, 50%)';
        g.fillRect((i * 7919) % 4000, (i * 104729) % 3000, 40, 30);
      }
      const jpeg = await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.9));
      const blob = new Blob([jpeg], { type: 'image/jpeg' });
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const decode = [];
      const ingest = [];
      let image = null;
      for (let i = 0; i < runs; i++) {
        let t0 = performance.now();
        const url = URL.createObjectURL(blob);
        const img = new Image();
        img.src = url;
        await img.decode();
        decode.push(performance.now() - t0);
        URL.revokeObjectURL(url);
        t0 = performance.now();
        image = await window.__qvTest.ingestImage(blob);
        ingest.push(performance.now() - t0);
      }
      done({ decode: median(decode), ingest: median(ingest), w: image.w, h: image.h, bytes: jpeg.size });
    })().catch((e) => done({ error: String(e) }));`, RUNS);
  if (!result || result.error || result.w !== 240 || result.h !== 180) throw new Error(`ingest failed: ${JSON.stringify(result)}`);
  console.log(`BENCH image.ingest_ms ${result.ingest.toFixed(1)} ms`);
  console.log(`BENCH image.decode_baseline_ms ${result.decode.toFixed(1)} ms`);
} finally {
  await app.quit();
}
