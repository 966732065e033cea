// The window's menu in the real application: a full rebuild (the page builds the model, the native
// side replaces the bar, the page refreshes it) beside a baseline of the same two calls to the
// native menu that change nothing. The script ends the application it starts.
import { call, launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(3)} ${unit}`);

const app = await launchApp(makeHome());
try {
  await waitForBoot(app.driver);
  const focused = await call(app.driver, 'plugin:window|is_focused');
  // Without the focus a rebuild does nothing, and the figure would measure nothing.
  if (!focused.ok || focused.value !== true) throw new Error('the window does not have the focus');
  const [rebuild, baseline] = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const ipc = window.__TRELLUNE_IPC__;
      const t = window.__qvTest;
      // The page's clock steps in whole milliseconds: each figure is the mean of many runs.
      const runs = 200;
      const meanOf = async (run) => {
        const start = performance.now();
        for (let i = 0; i < runs; i++) await run();
        return (performance.now() - start) / runs;
      };
      const nothing = () => ipc.invoke('plugin:menu|update', '{"items":[]}', {});
      await meanOf(() => t.rebuildMenu());
      const rebuild = await meanOf(() => t.rebuildMenu());
      const baseline = await meanOf(async () => { await nothing(); await nothing(); });
      done([rebuild, baseline]);
    })().catch((e) => done([NaN, String(e)]));`);
  if (!Number.isFinite(rebuild)) throw new Error(`the rebuild failed: ${baseline}`);
  print('menu.rebuild_ms', rebuild);
  print('menu.rebuild_baseline_ms', baseline);
} finally {
  await app.quit();
}
