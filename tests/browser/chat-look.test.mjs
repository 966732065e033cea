// The chat panel in the middle of a streamed answer, after a change that has its card, in light and
// dark, English and Chinese, against the fake provider on 127.0.0.1 (which holds the answer half
// sent until the picture is taken); the screenshots are kept as test artefacts to look at.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startFakeProvider } from '../support/start-fake-provider.mjs';
import { artifacts, useBrowser } from './harness.mjs';

const env = useBrowser();
let fake;
before(async () => {
  fake = await startFakeProvider();
});
after(() => fake?.stop());

const cases = [
  { scheme: 'light', lang: 'en', card: 'Changed' },
  { scheme: 'dark', lang: 'en', card: 'Changed' },
  { scheme: 'light', lang: 'zh-Hans' },
  { scheme: 'dark', lang: 'zh-Hans' },
];

test('the chat panel streaming an answer after a change card in light and dark, English and Chinese', async () => {
  for (const { scheme, lang, card } of cases) {
    const page = await env.browser.newPage({ viewport: { width: 1120, height: 720 }, colorScheme: scheme });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.server.origin}/index.html?fixture=sample&lang=${lang}`);
    await page.waitForSelector('[data-status="ready"] .qv-node');
    await page.evaluate((base) => window.__qvTest.assistant.saveKey('custom', 'sk-look-key', base,
      [{ id: 'model-a', label: 'Model A' }, { id: 'model-b', label: 'Model B' }]), `http://127.0.0.1:${fake.http}/held`);
    await page.evaluate(() => window.__qvTest.runAction('view.chat'));
    await page.fill('textarea.qv-chat__field', lang === 'en' ? 'Add an idea' : '加一个想法');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.qv-card[data-call="call_a"]', { timeout: 60_000 });
    await page.waitForFunction(() => document.querySelector('.qv-chat__scroll')?.textContent.includes('under the root'), null, { timeout: 60_000 });
    assert.equal(await page.evaluate(() => window.__qvTest.assistant.state().status), 'streaming');
    if (card) assert.match(await page.textContent('.qv-card'), new RegExp(card));
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: `${artifacts}/chat-${scheme}-${lang}.png` });
    await fetch(`http://127.0.0.1:${fake.http}/__release`);
    await page.waitForFunction(() => window.__qvTest.assistant.state().status === 'idle', null, { timeout: 60_000 });
    assert.match(await page.textContent('.qv-chat__scroll'), /undo it from its card/);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
