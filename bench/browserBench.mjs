// What every Chromium benchmark shares: the built page served on 127.0.0.1, one browser, pages that
// record their errors, a time limit, each named measure run apart so that one failing does not stop
// the others, the figures printed as BENCH lines and a failure reported by name — and everything it
// started closed, however it ends.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, servePage } from '../tests/browser/harness.mjs';

/**
 * Runs `measures` ([name, async (ctx) => [[figure, value, unit?], …]] pairs) against the page in
 * `dist` (which must hold `entry`), closes it all (`cleanup` too), then exits: 0 when every measure
 * gave its figures, 1 otherwise. `ctx.open(query, setup?)` opens a page at `entry?query` with
 * `setup` as its init script and answers `{ page, errors }`.
 */
export async function browserBench(name, measures, { dist = 'build/ui-dist', entry = 'index.html', limitMs = 600_000, cleanup = () => undefined } = {}) {
  const root = path.resolve(process.env.TRELLUNE_UI_DIST ?? dist);
  if (!existsSync(path.join(root, entry))) {
    process.stderr.write(`${name} bench: ${root}/${entry} is missing; build the page first\n`);
    process.exit(1);
  }
  const server = await servePage(root);
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close().catch(() => undefined);
    await server.close();
    await cleanup();
  };
  const limit = setTimeout(async () => {
    process.stderr.write(`${name} bench: no result within ${limitMs / 1000} s\n`);
    await close();
    process.exit(1);
  }, limitMs);
  const ctx = {
    browser,
    server,
    async open(query, setup) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      if (setup) await page.addInitScript(setup);
      await page.goto(`${server.origin}/${entry}${query ? `?${query}` : ''}`);
      return { page, errors };
    },
  };
  const failed = [];
  try {
    for (const [measure, run] of measures) {
      try {
        for (const [figure, value, unit = 'ms'] of await run(ctx)) process.stdout.write(`BENCH ${figure} ${value.toFixed(2)} ${unit}\n`);
      } catch (e) {
        failed.push(`${measure}: ${e instanceof Error ? e.stack : e}`);
      }
    }
  } finally {
    clearTimeout(limit);
    await close();
  }
  if (failed.length > 0) process.stderr.write(`${name} bench failed:\n${failed.join('\n')}\n`);
  process.exit(failed.length > 0 ? 1 : 0);
}
