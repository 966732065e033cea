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

test('the stored theme and language show from the first paint', async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(() => {
    localStorage.setItem('qv:appearance', JSON.stringify({ theme: 'dark', locale: 'zh-Hans', reducedMotion: 'system' }));
    // The look of the page when the shell first goes into it, before anything else can run.
    new MutationObserver((_, observer) => {
      const root = document.getElementById('root');
      if (!root || root.childElementCount === 0) return;
      observer.disconnect();
      window.__firstRender = {
        theme: document.documentElement.getAttribute('data-theme'),
        lang: document.documentElement.lang,
      };
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForSelector('[data-status="ready"] .qv-node');
  assert.deepEqual(await page.evaluate(() => window.__firstRender), { theme: 'dark', lang: 'zh-Hans' });
  assert.equal(await page.title(), '中心主题');
  assert.equal(await page.locator('.qv-node').count(), 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a frame of the background in the stored theme comes before the shell, and the shell is painted before the first map opens', async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(() => {
    localStorage.setItem('qv:appearance', JSON.stringify({ theme: 'dark', locale: 'system', reducedMotion: 'system' }));
    // What each frame paints, as it begins: a callback asked for first runs before any of the page's.
    const frames = (window.__frames = []);
    const frame = () => {
      const map = document.querySelector('.qv-node') !== null;
      frames.push({ theme: document.documentElement.getAttribute('data-theme'), shell: document.querySelector('#root > *') !== null, map });
      if (!map) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForFunction(() => window.__frames.at(-1)?.map === true);
  const frames = await page.evaluate(() => window.__frames);
  // A frame may come before any of the page's code has run; the application's waits for one of the
  // page's background in the stored theme.
  const shown = JSON.stringify(frames);
  assert.ok(frames.some((f) => f.theme === 'dark' && !f.shell), shown);
  assert.ok(frames.some((f) => f.shell && !f.map), shown);
  assert.ok(frames.filter((f) => f.shell).every((f) => f.theme === 'dark'), shown);
  assert.deepEqual(errors, []);
  await page.close();
});
