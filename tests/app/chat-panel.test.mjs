// The chat panel and the key dialog in the real application against the fake provider on
// 127.0.0.1: a key added through the dialog (verified, models chosen, saved only by "Done"), a
// message sent from the composer with its streamed answer and change card, undo from the card,
// a rejected key and a cancelled check that store nothing, and markup in an answer shown as text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startFakeProvider } from '../support/start-fake-provider.mjs';
import { makeHome, useApp } from './harness.mjs';

const KEY = 'sk-panel-secret-4321';
const assistantSettings = (d) => d.executeScript('return window.__qvTest.assistant.settings()');
const dialog = (d) => d.findElements(By.css('.qv-keydlg'));
const textOf = (d, css) => d.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")', css);

/** Waits until `ok` holds for what `read` answers; fails naming what was awaited and the last value. */
async function waitFor(d, read, ok, what, ms = 30_000) {
  let last;
  try {
    await d.wait(async () => ok((last = await read())), ms);
  } catch {
    throw new Error(`waiting for ${what}; last ${JSON.stringify(last)?.slice(0, 400)}`);
  }
}

/** Opens the key dialog from the panel's hint and picks the custom provider with a base URL. */
async function startCustomKey(d, base, key) {
  const add = await d.wait(until.elementLocated(By.css('.qv-chat__hint .qv-btn')), 60_000);
  // Pressed where it is, not where the panel sliding in showed it a moment ago.
  await d.executeScript('arguments[0].click()', add);
  await d.wait(until.elementLocated(By.css('.qv-keydlg')), 60_000);
  await d.findElement(By.css('.qv-keydlg__provider')).click();
  const custom = await d.wait(until.elementLocated(By.xpath("//div[@role='menuitemcheckbox'][.//span[starts-with(text(), 'Custom')]]")), 15_000);
  await custom.click();
  const url = await d.wait(until.elementLocated(By.css('input[name="qv-base-url"]')), 15_000);
  // Choosing the provider hands the focus to the base URL field.
  await d.wait(async () => (await d.executeScript('return document.activeElement?.name')) === 'qv-base-url', 15_000);
  await url.clear();
  await url.sendKeys(base);
  await d.findElement(By.css('input[name="qv-api-key"]')).sendKeys(key);
  await d.findElement(By.xpath("//button[text()='Verify and continue']")).click();
}

describe('chat panel and key dialog in the application', () => {
  const home = makeHome();
  const app = useApp(home);
  let fake;
  const base = (scenario) => `http://127.0.0.1:${fake.http}/${scenario}`;
  const log = async () => JSON.parse(await (await fetch(base('__log'))).text());
  before(async () => {
    fake = await startFakeProvider();
    await app.driver.executeScript("window.__qvTest.runAction('view.chat')");
  });
  after(() => fake?.stop());

  test('a rejected key shows "Key rejected" and stores nothing', async () => {
    const d = app.driver;
    const before = await assistantSettings(d);
    await startCustomKey(d, base('status/401'), KEY);
    await d.wait(async () => (await textOf(d, '.qv-keydlg__status')) === 'Key rejected', 30_000);
    assert.equal(await d.findElement(By.css('input[name="qv-api-key"]')).getAttribute('aria-invalid'), 'true');
    await d.findElement(By.xpath("//button[text()='Cancel']")).click();
    await d.wait(async () => (await dialog(d)).length === 0, 15_000);
    assert.deepEqual(await assistantSettings(d), before);
  });

  test('cancelling during the check aborts the request and stores nothing', async () => {
    const d = app.driver;
    const before = await assistantSettings(d);
    await startCustomKey(d, base('stall'), KEY);
    await waitFor(d, () => textOf(d, '.qv-keydlg__status'), (s) => s === 'Checking…', 'checking');
    await waitFor(d, log, (l) => l.requests.some((r) => r.path === '/stall/models'), 'the check request');
    await d.findElement(By.xpath("//button[text()='Cancel']")).click();
    await d.wait(async () => (await dialog(d)).length === 0, 15_000);
    assert.deepEqual(await assistantSettings(d), before);
    // The abort reaches the native request, which closes its connection.
    await waitFor(d, log, (l) => l.closed.includes('/stall/models'), 'the closed connection');
  });

  test('a key added through the dialog; a message streams an answer with a change card that undoes', async () => {
    const d = app.driver;
    await startCustomKey(d, base('tools'), `  ${KEY} `);
    await d.wait(until.elementLocated(By.xpath("//h2[text()='Choose models']")), 30_000);
    const done = await d.findElement(By.xpath("//button[text()='Done']"));
    assert.equal(await done.isEnabled(), false);
    assert.equal((await assistantSettings(d))?.keys?.custom, undefined, 'nothing stored before Done');
    for (const id of ['model-a', 'model-b']) await d.findElement(By.css(`label[title="${id}"] input`)).click();
    assert.equal(await done.isEnabled(), true);
    await done.click();
    await d.wait(async () => (await dialog(d)).length === 0, 30_000);
    const saved = await assistantSettings(d);
    assert.deepEqual(saved.models.custom.map((m) => m.id), ['model-a', 'model-b']);
    assert.equal(saved.keys.custom.last4, '4321');
    // The key never reaches the page's DOM once saved.
    const page = await d.executeScript('return document.documentElement.outerHTML + [...document.querySelectorAll("input")].map((i) => i.value).join()');
    assert.equal(page.includes(KEY), false);

    const field = await d.findElement(By.css('textarea[aria-label="Message the assistant"]'));
    await field.sendKeys('Add an idea');
    await field.sendKeys(Key.chord(Key.SHIFT, Key.ENTER));
    await field.sendKeys('please');
    assert.equal(await field.getAttribute('value'), 'Add an idea\nplease');
    await field.sendKeys(Key.ENTER);
    await d.wait(async () => (await textOf(d, '.qv-chat__scroll')).includes('Added a topic.'), 60_000);
    await d.wait(async () => (await d.executeScript('return window.__qvTest.assistant.state().status')) === 'idle', 60_000);
    const card = await d.findElement(By.css('.qv-card[data-call="call_a"]'));
    const cardText = () => d.executeScript('return arguments[0].textContent', card);
    assert.match(await cardText(), /^ChangedAdd idea\+1 added/);
    assert.ok((await d.executeScript('return document.body.textContent')).includes('Idea from the assistant'));
    await card.findElement(By.xpath(".//button[text()='Undo']")).click();
    await d.wait(async () => (await cardText()).startsWith('Undone'), 15_000);
    await d.wait(async () => !(await d.executeScript('return document.querySelector(".qv-main").textContent')).includes('Idea from the assistant'), 15_000);
    assert.equal(await card.findElement(By.xpath(".//button[text()='Undo']")).isEnabled(), false);
  });

  test('the model menu lists the chosen models and switches the conversation to another', async () => {
    const d = app.driver;
    const picker = await d.findElement(By.css('button.qv-chat__model'));
    await picker.click();
    const rows = await d.wait(async () => {
      const found = await d.findElements(By.css('[role="menuitemcheckbox"]'));
      return found.length >= 2 ? found : null;
    }, 15_000);
    const labels = await Promise.all(rows.map((r) => d.executeScript('return arguments[0].textContent', r)));
    assert.deepEqual(labels.map((l) => l.replace(/^\W+/, '').trim()), ['model-a', 'model-b']);
    await rows[1].click();
    await waitFor(d, () => d.executeScript('return window.__qvTest.assistant.state().conv.model'), (m) => m === 'model-b', 'the chosen model');
    await waitFor(d, () => d.executeScript('return arguments[0].textContent', picker), (t) => t.includes('model-b'), 'the picker showing it');
  });

  test('markup in an answer shows as text', async () => {
    const d = app.driver;
    const saved = await d.executeAsyncScript(`const [base, done] = arguments;
      window.__qvTest.assistant.saveKey('custom', 'sk-markup-key', base, [{ id: 'model-a', label: 'Model A' }]).then(() => done(null), (e) => done(String(e)));`,
    base('markup'));
    assert.equal(saved, null);
    const field = await d.findElement(By.css('textarea[aria-label="Message the assistant"]'));
    await field.sendKeys('Show me', Key.ENTER);
    // The answer streams in pieces: wait for its end (the bold word comes last) before judging it.
    await d.wait(async () => (await textOf(d, '.qv-chat__scroll')).includes('<img src=x onerror='), 60_000);
    await waitFor(d, () => textOf(d, '.qv-chat strong'), (t) => t === 'this', 'the bold word');
    assert.equal(await d.executeScript('return document.querySelectorAll(".qv-chat img").length'), 0);
    assert.equal(await d.executeScript('return window.__qvMarkupRan ?? null'), null);
  });

  test('"Choose models…" opens the settings page at its assistant section, which deletes the key after asking', async () => {
    const d = app.driver;
    const saved = await d.executeAsyncScript(`const [base, done] = arguments;
      window.__qvTest.assistant.saveKey('custom', 'sk-two-models-7788', base, [{ id: 'model-a', label: 'Model A' }, { id: 'model-b', label: 'Model B' }])
        .then(() => done(null), (e) => done(String(e)));`,
    base('markup'));
    assert.equal(saved, null);
    // The picker shows the new key's models once the panel has caught up with the save: a menu
    // opened before that is closed and opened again.
    const choose = By.xpath("//*[@role='menuitem'][normalize-space()='Choose models…']");
    await d.wait(async () => {
      if ((await d.findElements(choose)).length > 0) return true;
      const open = await d.findElements(By.css('[role="menu"]'));
      if (open.length > 0) await d.actions().sendKeys(Key.ESCAPE).perform();
      await d.findElement(By.css('.qv-chat button[aria-label="Model"]')).click();
      return false;
    }, 60_000, 'the model picker never offered "Choose models…"', 500);
    await d.findElement(choose).click();
    await d.wait(until.elementLocated(By.css('.qv-settingspage')), 15_000);
    // The assistant section is scrolled to the top of the page's scroll area.
    await d.wait(() => d.executeScript(`const page = document.querySelector('.qv-settingspage');
      const section = document.getElementById('qv-settings-assistant');
      return Math.abs(section.getBoundingClientRect().top - page.getBoundingClientRect().top) < 2 || page.scrollTop + page.clientHeight >= page.scrollHeight - 1;`), 15_000);
    assert.equal(await textOf(d, '#qv-settings-assistant .qv-settings__value'), '••••7788\n2 selected');
    const url = await d.findElement(By.css('#qv-settings-assistant input[type="url"]'));
    assert.equal(await url.getAttribute('readOnly'), 'true');
    assert.equal(await url.getAttribute('value'), base('markup'));

    await d.findElement(By.xpath("//*[@id='qv-settings-assistant']//button[text()='Delete']")).click();
    await d.wait(until.elementLocated(By.xpath("//h2[text()='Delete the Custom (OpenAI-compatible) key?']")), 15_000);
    await d.findElement(By.xpath("//*[@role='alertdialog']//button[text()='Delete']")).click();
    await d.wait(async () => (await assistantSettings(d))?.keys?.custom === undefined, 30_000);
    await d.wait(until.elementLocated(By.xpath("//*[@id='qv-settings-assistant']//button[text()='Add key']")), 15_000);
    assert.equal(await textOf(d, '#qv-settings-assistant .qv-settings__value'), 'Add a key first');
    await d.executeScript("window.__qvTest.runAction('app.settings')");
    await d.wait(async () => (await d.findElements(By.css('.qv-settingspage'))).length === 0, 15_000);
  });
});
