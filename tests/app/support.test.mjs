// The support prompt and the update banner in the real application, as this build ships: neither an
// update server nor a support page is configured, so both stay hidden, the support commands refuse
// with their structured error, nothing is written to the support folder and nothing reaches the network.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, launchApp, makeHome, waitForBoot } from './harness.mjs';

describe('updates and support in this build', () => {
  const home = makeHome();
  // Every proxy variable points at a listener that counts connections: a request made by the
  // application, by the native side or the page, would arrive here.
  const connections = [];
  const trap = net.createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  let app;
  before(async () => {
    await new Promise((r) => trap.listen(0, '127.0.0.1', r));
    const proxy = `http://127.0.0.1:${trap.address().port}`;
    // The driver reaches the application over the loopback, which stays direct.
    Object.assign(home.env, { ALL_PROXY: proxy, HTTPS_PROXY: proxy, HTTP_PROXY: proxy, https_proxy: proxy, http_proxy: proxy, no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost' });
    app = await launchApp(home);
    await waitForBoot(app.driver);
  });
  after(async () => {
    await app?.quit();
    await new Promise((r) => trap.close(r));
  });

  test('the commands answer "not configured"', async () => {
    const refused = { code: 'not_implemented', message: 'Support Quon is not configured (plugins.family)' };
    assert.deepEqual(await call(app.driver, 'support_status'), { ok: true, value: { configured: false, due: false } });
    assert.deepEqual(await call(app.driver, 'support_dismiss'), { ok: false, error: refused });
    assert.deepEqual(await call(app.driver, 'support_open'), { ok: false, error: refused });
  });

  test('no banner, no prompt, no support folder and no request', async () => {
    const d = app.driver;
    // The page asked both features at start and heard "not configured"; focus asks again.
    await d.executeScript('window.dispatchEvent(new Event("focus"))');
    await d.wait(async () => d.executeScript("return document.querySelector('.qv-notices') !== null && document.querySelector('.qv-support') !== null"), 20_000);
    assert.equal(await d.executeScript("return document.querySelectorAll('.qv-notice').length"), 0);
    assert.equal(existsSync(path.join(home.env.XDG_DATA_HOME, 'app.quon.family')), false);
    assert.equal(existsSync(path.join(home.home, 'Library')), false);
    assert.deepEqual(connections, []);
  });
});

describe('a build given a support page', () => {
  const home = makeHome();
  const settings = path.join(home.home, 'test-settings.json');
  writeFileSync(settings, JSON.stringify({ family: { supportUrl: 'https://example.org/support' } }));
  const options = { env: { TRELLUNE_TEST_SETTINGS: settings } };
  const stateFile = path.join(home.env.XDG_DATA_HOME, 'app.quon.family', 'state.json');
  const day = (daysAgo) => new Date(Date.now() - daysAgo * 86_400_000).toISOString().slice(0, 10);
  const cards = (d) => d.executeScript("return document.querySelectorAll('.qv-notice').length");

  async function launched(work) {
    const app = await launchApp(home, [], options);
    try {
      await waitForBoot(app.driver);
      await work(app.driver);
    } finally {
      await app.quit();
    }
  }

  test('the first start records the day; the prompt shows from the fourteenth day until it is closed', async () => {
    await launched(async (d) => {
      assert.equal(readFileSync(stateFile, 'utf8'), `{\n  "firstSeen": "${day(0)}"\n}\n`);
      assert.deepEqual(await call(d, 'support_status'), { ok: true, value: { configured: true, due: false } });
      assert.equal(await cards(d), 0);
    });

    writeFileSync(stateFile, JSON.stringify({ note: 'kept', firstSeen: day(20) }));
    await launched(async (d) => {
      const close = await d.wait(async () => (await d.findElements(By.css('.qv-support [role="region"] button[aria-label="Close"]')))[0], 30_000);
      assert.equal(await d.executeScript("return document.querySelector('.qv-support .qv-notice__title').textContent"), 'Support Quon');
      await close.click();
      await d.wait(async () => readFileSync(stateFile, 'utf8').includes('supportDismissed'), 20_000);
      assert.equal(readFileSync(stateFile, 'utf8'), `{\n  "firstSeen": "${day(20)}",\n  "note": "kept",\n  "supportDismissed": true\n}\n`);
      assert.equal(await cards(d), 0);
    });

    await launched(async (d) => {
      assert.deepEqual(await call(d, 'support_status'), { ok: true, value: { configured: true, due: false } });
      await d.executeScript('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      assert.equal(await cards(d), 0, 'a dismissed prompt never returns');
    });
  });
});
