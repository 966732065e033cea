// The release build of the page, the one packed into the executable, as a plain browser that no
// test drives sees it: no demonstration page and no test hook.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { launchBrowser, releaseDist, servePage } from './harness.mjs';

test('the release page carries no demonstration page and shows no test hook', async () => {
  const assets = readdirSync(path.join(releaseDist, 'assets')).filter((f) => f.endsWith('.js'));
  const marked = assets.filter((f) => /__mapDemo|mountOverlaysDemo|mountMapDemo/.test(readFileSync(path.join(releaseDist, 'assets', f), 'utf8')));
  assert.deepEqual(marked, []);
  const server = await servePage(releaseDist);
  // Without the automation switch the browser does not report itself as driven by WebDriver.
  const browser = await launchBrowser(['--disable-blink-features=AutomationControlled']);
  try {
    const page = await browser.newPage();
    assert.equal((await fetch(`${server.origin}/mapdemo.html`)).status, 404);
    await page.goto(`${server.origin}/index.html?fixture=overlays`);
    await page.waitForSelector('[data-status="ready"]');
    const seen = await page.evaluate(() => ({
      webdriver: navigator.webdriver,
      hook: 'window.__qvTest' in window || '__qvTest' in window,
      app: document.querySelector('.qv-app') !== null,
    }));
    assert.deepEqual(seen, { webdriver: false, hook: false, app: true });
  } finally {
    await browser.close();
    await server.close();
  }
});
