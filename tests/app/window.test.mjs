// The real application's whole window on the virtual screen: the map and the outline in light and
// dark, English and Chinese, each kept as a screenshot under test-artifacts/app; the shell keeps the
// system's window decorations on Linux, so the page draws no title area of its own.
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { chord, launchApp, makeHome, waitForBoot, waitForValue } from './harness.mjs';
import { windowScreenshot } from './screenshots.mjs';

const looks = [
  ['light', 'en', '1 topic'],
  ['dark', 'en', '1 topic'],
  ['light', 'zh-Hans', '1 个主题'],
  ['dark', 'zh-Hans', '1 个主题'],
];

for (const [theme, locale, count] of looks) {
  test(`the window in ${theme} ${locale}: map and outline`, async () => {
    const home = makeHome();
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(path.join(home.dataDir, 'settings.json'), JSON.stringify({ settings: { theme, locale, onboarded: true } }));
    const app = await launchApp(home);
    try {
      const d = app.driver;
      await waitForBoot(d);
      const shell = await waitForValue(
        d,
        (drv) =>
          drv.executeScript(`const app = document.querySelector('.qv-app');
            return { ready: app?.dataset.status === 'ready' && document.querySelector('.qv-map .qv-node') !== null,
              theme: document.documentElement.dataset.theme, native: app?.hasAttribute('data-native'),
              corner: document.querySelector('.qv-corner button') !== null,
              status: [...document.querySelectorAll('.qv-statusbar > .qv-label')].map((e) => e.textContent) };`),
        (s) => s.ready,
      );
      assert.deepEqual({ ...shell, status: shell.status[1] }, { ready: true, theme, native: false, corner: true, status: count });
      const shots = [await windowScreenshot(d, `window-map-${theme}-${locale}`)];
      await chord(d, ['\uE009'], '2');
      await waitForValue(
        d,
        (drv) => drv.executeScript("return document.querySelector('.qv-main:not([data-transitioning]) .qv-outline .qv-row') !== null"),
        (shown) => shown === true,
      );
      shots.push(await windowScreenshot(d, `window-outline-${theme}-${locale}`));
      for (const file of shots) assert.ok(statSync(file).size > 10_000, `${file} holds a picture`);
    } finally {
      await app.quit();
    }
  });
}
