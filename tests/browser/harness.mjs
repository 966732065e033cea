// Serves the built page on 127.0.0.1 and drives Debian's Chromium with playwright-core.
import { createReadStream, existsSync, mkdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';

// The test build of the page (with its demonstration pages); TRELLUNE_UI_DIST points at another.
const dist = path.resolve(process.env.TRELLUNE_UI_DIST ?? 'build/ui-test-dist');
/** The release build of the page, the one packed into the executable. */
export const releaseDist = path.resolve('build/ui-dist');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };

/** Starts a static server of a built page; resolves to its origin and a close function. */
export function servePage(root = dist) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    if (existsSync(file) && statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
    headless: true,
  });
}

/** Where the browser tests keep their screenshots (git-ignored). */
export const artifacts = 'test-artifacts';

/**
 * Registers the suite's hooks: one page server and one browser for the test file.
 * The returned object holds `server` and `browser` once the suite has started.
 */
export function useBrowser() {
  const env = { server: undefined, browser: undefined };
  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    env.server = await servePage();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

/** Opens the sample map in a new page of the suite's browser; page errors are collected. */
export async function openSampleMap(env, { width = 1000, height = 700 } = {}) {
  const page = await env.browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html?fixture=sample`);
  await page.waitForSelector('[data-status="ready"]');
  await page.waitForSelector('.qv-map .qv-node');
  return { page, errors };
}

/**
 * The file choosers a page opens from now on, in order. The browser hands choosers to the test only
 * while a listener exists, and a listener added just before the key that opens one is switched on
 * without being waited for: under load the page may open (and lose) its chooser first. So listen
 * from the start. `next` answers the next chooser, or fails with `what` after 30 s.
 */
export function fileChoosers(page) {
  const opened = [];
  const waiting = [];
  page.on('filechooser', (c) => (waiting.length > 0 ? waiting.shift()(c) : opened.push(c)));
  return {
    next(what = 'a file chooser opens') {
      if (opened.length > 0) return Promise.resolve(opened.shift());
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(take), 1);
          reject(new Error(`${what}: none within 30 s`));
        }, 30_000);
        const take = (c) => {
          clearTimeout(timer);
          resolve(c);
        };
        waiting.push(take);
      });
    },
  };
}

/** Waits, frame by frame, until `read` answers `want`; fails with its last answer. */
export async function becomes(page, read, want) {
  let last;
  for (const deadline = Date.now() + 20_000; Date.now() < deadline; ) {
    last = await read();
    if (JSON.stringify(last) === JSON.stringify(want)) return;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  assert.deepEqual(last, want);
}

/**
 * Stops the page's installed clock a second ahead of its time. The page's time runs on while the
 * request travels, so on a slow machine the chosen moment may have passed: then a later one is asked.
 */
export async function pauseClock(page) {
  for (;;) {
    const at = await page.evaluate(() => Date.now() + 1000);
    try {
      await page.clock.pauseAt(at);
      return;
    } catch (e) {
      if (!/fast-forward to the past/i.test(String(e?.message))) throw e;
    }
  }
}
