// The page in a plain browser: it boots without the native side.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from './harness.mjs';

const env = useBrowser();

test('the page boots in a plain browser and knows it has no native side', async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForSelector('[data-status="ready"]');
  assert.equal(await page.evaluate(() => '__TRELLUNE_IPC__' in window), false);
  // The browser's stand-in library starts empty: a new map is created and opened.
  assert.equal(await page.title(), 'Central Topic');
  assert.deepEqual(errors, []);
  await page.close();
});
