// The chat panel and the key dialog in Chromium: the composer's keys and its growing field, the
// error box's actions, and the key dialog's checks that stop before any request.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, useBrowser } from './harness.mjs';

const env = useBrowser();
const FIELD = 'textarea[aria-label="Message the assistant"]';

async function openPanel() {
  const page = await env.browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForSelector('[data-status="ready"]');
  await page.evaluate(() => window.__qvTest.runAction('view.chat'));
  await page.waitForSelector(FIELD);
  return { page, errors };
}

test('the composer: Shift+Enter adds a line, Enter while composing waits, Enter sends; the field grows within its bounds', async () => {
  const { page, errors } = await openPanel();
  const field = page.locator(FIELD);
  await field.click();
  const height = () => field.evaluate((e) => e.getBoundingClientRect().height);
  const oneRow = await height();
  assert.ok(oneRow >= 32 && oneRow < 48, `one row is ${oneRow} px`);
  await page.keyboard.type('first');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('second');
  assert.equal(await field.inputValue(), 'first\nsecond');
  assert.ok((await height()) > oneRow);
  // An Enter that ends an input method's composition is not a send.
  await field.evaluate((e) => {
    e.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    e.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true, cancelable: true }));
  });
  assert.equal(await page.evaluate(() => window.__qvTest.assistant.state().conv.messages.length), 0);
  assert.equal(await page.locator('.qv-chat__error').count(), 0);
  await page.keyboard.type(' more'.repeat(40));
  for (let i = 0; i < 12; i += 1) await page.keyboard.press('Shift+Enter');
  assert.equal(await height(), 160);
  // Without a key the send ends in the error box, whose "Add key" opens the key dialog.
  await page.keyboard.press('Enter');
  await page.waitForSelector('.qv-chat__error[role="alert"]');
  assert.match(await page.textContent('.qv-chat__error'), /Add an API key in Settings\./);
  await page.click('.qv-chat__error >> text=Add key');
  await page.waitForSelector('.qv-keydlg[role="dialog"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-keydlg', { state: 'detached' });
  await page.click('.qv-chat__error >> text=Dismiss');
  await page.waitForSelector('.qv-chat__error', { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the key dialog refuses a malformed key or a plain-http remote server before any request', async () => {
  const { page, errors } = await openPanel();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.fill(FIELD, 'x');
  await page.keyboard.press('Enter');
  await page.click('.qv-chat__error >> text=Add key');
  await page.waitForSelector('.qv-keydlg');
  const before = requests.length;
  const status = () => page.textContent('.qv-keydlg__status');
  const verify = page.locator('.qv-keydlg button', { hasText: 'Verify and continue' });
  assert.equal(await verify.isDisabled(), true);
  // Anthropic is preselected; a 19-character key is malformed.
  await page.fill('input[name="qv-api-key"]', 'sk-ant-0123456789ab');
  await page.keyboard.press('Enter');
  assert.equal(await status(), 'Invalid format');
  assert.equal(await page.getAttribute('input[name="qv-api-key"]', 'aria-invalid'), 'true');
  await page.fill('input[name="qv-api-key"]', 'sk-ant-0123456789abc');
  assert.equal(await status(), '', 'typing clears the error');
  await page.click('.qv-keydlg__provider');
  await page.waitForSelector('[role="menuitemcheckbox"]:has-text("Custom")');
  // The base URL field has the focus as soon as the choice is made, before another key can arrive.
  const focused = await page.evaluate(() => {
    [...document.querySelectorAll('[role="menuitemcheckbox"]')].find((e) => e.textContent.includes('Custom')).click();
    return document.activeElement?.getAttribute('name');
  });
  assert.equal(focused, 'qv-base-url');
  await page.fill('input[name="qv-base-url"]', 'http://far.example.com/v1');
  await page.fill('input[name="qv-api-key"]', 'sk-custom-key');
  await verify.click();
  assert.equal(await status(), 'Needs https://');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'qv-base-url');
  await page.fill('input[name="qv-base-url"]', 'not a url');
  await verify.click();
  assert.equal(await status(), 'Invalid address');
  assert.equal(requests.length, before, requests.slice(before).join(', '));
  await page.screenshot({ path: `${artifacts}/chat-key-dialog.png` });
  await page.click('.qv-keydlg button:has-text("Cancel")');
  await page.waitForSelector('.qv-keydlg', { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});
