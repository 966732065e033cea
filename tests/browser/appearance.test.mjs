// The editor in light and dark, English and Chinese: the look follows the system and the "lang"
// parameter, and the screenshots are kept as test artefacts to look at.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, useBrowser } from './harness.mjs';

const env = useBrowser();

const cases = [
  { scheme: 'light', lang: 'en' },
  { scheme: 'dark', lang: 'en' },
  { scheme: 'light', lang: 'zh-Hans' },
  { scheme: 'dark', lang: 'zh-Hans' },
];

test('the editor in light and dark, English and Chinese', async () => {
  const looks = [];
  for (const { scheme, lang } of cases) {
    const page = await env.browser.newPage({ viewport: { width: 1120, height: 720 }, colorScheme: scheme });
    await page.goto(`${env.server.origin}/index.html?fixture=sample&lang=${lang}`);
    await page.waitForSelector('[data-status="ready"] .qv-node');
    await page.evaluate(() => document.fonts.ready);
    const look = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      paper: getComputedStyle(document.body).backgroundColor,
      fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
      status: document.querySelector('.qv-statusbar')?.textContent ?? '',
    }));
    assert.equal(look.lang, lang);
    looks.push(look);
    await page.screenshot({ path: `${artifacts}/editor-${scheme}-${lang}.png` });
    await page.close();
  }
  assert.notEqual(looks[0].paper, looks[1].paper, 'dark differs from light');
  assert.equal(looks[0].paper, looks[2].paper);
  assert.notEqual(looks[0].status, looks[2].status, 'the status row is translated');
  // The interface face is the one shipped inside the page, never a network font.
  assert.ok(looks[0].fonts.some((f) => /Inter/.test(f)), JSON.stringify(looks[0].fonts));
});
