// Both assistant wires in the real application against a stand-in on 127.0.0.1 that speaks https
// with a certificate of the test's own authority (made with openssl when the stand-in starts): the
// OpenAI-compatible wire through the native request proxy, the Anthropic wire sent by the page itself.
// The test's settings, read under automation only, name that authority and the stand-in's address;
// an automated launch without them, and a launch without automation, trust and reach nothing more.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFakeProvider } from '../support/start-fake-provider.mjs';
import { appBinary, launchApp, makeHome, waitForBoot } from './harness.mjs';

let fake;
const log = async () => JSON.parse(await (await fetch(`http://127.0.0.1:${fake.http}/__log`)).text());
const secure = (scenario) => `https://127.0.0.1:${fake.https}/${scenario}`;

before(async () => {
  fake = await startFakeProvider();
});
after(() => fake?.stop());

/** A settings file for TRELLUNE_TEST_SETTINGS naming the stand-in's authority and its Anthropic address. */
function testSettings(home) {
  const file = path.join(home.home, 'test-settings.json');
  writeFileSync(file, JSON.stringify({ assistantCa: fake.ca, anthropicBaseUrl: secure('anthropic-tools') }));
  return file;
}

/** What the page's own fetch of `url` comes to: "ok" or the failure's name. */
const pageFetch = (driver, url) =>
  driver.executeAsyncScript(
    `const [url, done] = arguments;
     fetch(url).then((r) => done('ok ' + r.status), (e) => done(e.name));`,
    url,
  );

/** One ai_request from the page with the key and base URL given; resolves to its events. */
const proxyCall = (driver, baseUrl) =>
  driver.executeAsyncScript(
    `const [baseUrl, done] = arguments;
     const b = window.__TRELLUNE_IPC__;
     const events = [];
     const ch = b.channel((m) => { events.push(m); if (m.kind === 'end' || m.kind === 'error') done({ events }); });
     b.invoke('ai_request', JSON.stringify({ req: { id: 71, provider: 'custom', method: 'GET', path: '/models', key: 'sk-probe', baseUrl },
       onEvent: { __channel: ch } }), {}).catch((e) => done({ rejected: String(e) }));`,
    baseUrl,
  );

describe('with the test settings', () => {
  const home = makeHome();
  let app;
  let handshakesAtStart = 0;
  before(async () => {
    const before = (await log()).handshakes;
    app = await launchApp(home, [], { env: { TRELLUNE_TEST_SETTINGS: testSettings(home) } });
    await waitForBoot(app.driver);
    await app.driver.manage().setTimeouts({ script: 120_000 });
    handshakesAtStart = (await log()).handshakes - before;
  });
  after(async () => { await app?.quit(); });

  const wires = [
    { wire: 'OpenAI-compatible wire, through the proxy', provider: 'custom', key: 'sk-wire-openai', model: 'model-a', scenario: 'tools', title: 'Idea from the assistant' },
    { wire: 'Anthropic wire, from the page', provider: 'anthropic', key: 'sk-ant-wire-test-0123456789', model: 'claude-test', scenario: 'anthropic-tools', title: 'Idea over the Anthropic wire' },
  ];
  for (const w of wires) {
    test(`a turn with a tool call on the ${w.wire} changes the map`, async () => {
      const d = app.driver;
      const saved = await d.executeAsyncScript(
        `const [provider, key, base, model, done] = arguments;
         window.__qvTest.assistant.saveKey(provider, key, base, [{ id: model, label: model }]).then(() => done(null), (e) => done(String(e)));`,
        w.provider, w.key, secure(w.scenario), w.model);
      assert.equal(saved, null);
      // A conversation with this model, as a map that holds one would bring.
      await d.executeScript(
        `const [model, provider] = arguments;
         window.__qvTest.assistant.load({ version: 1, activeId: 'w', conversations: [{ id: 'w', model, ...(provider === 'anthropic' ? {} : { provider }),
           createdAt: 1, updatedAt: 1, lastSnapshotHash: null, usage: {}, resumable: true,
           messages: [{ role: 'user', content: [{ type: 'text', text: 'Hello' }] }, { role: 'assistant', content: [{ type: 'text', text: 'Hi.' }] }] }] })`,
        w.model, w.provider);
      const before = (await log()).requests.length;
      // The page's promise of the send ends with the turn.
      await d.executeScript("return window.__qvTest.assistant.send('Add an idea')");
      const s = await d.executeScript('return window.__qvTest.assistant.state()');
      assert.equal(s.status, 'idle');
      assert.equal(s.error, null, JSON.stringify(s.error));
      assert.deepEqual(s.conv.messages.slice(2).map((m) => m.role), ['user', 'assistant', 'user', 'assistant']);
      const card = Object.values(s.conv.messages[3].meta.changes)[0];
      assert.equal(card.status, 'applied');
      const titles = await d.executeScript('return window.__qvTest.topics().map((t) => t.title)');
      assert.ok(titles.includes(w.title), titles.join(', '));
      const calls = (await log()).requests.slice(before).filter((r) => r.path.startsWith(`/${w.scenario}/`) && r.method === 'POST');
      assert.deepEqual(calls.map((r) => [r.scheme, r.authorization]), [['https', `Bearer ${w.key}`], ['https', `Bearer ${w.key}`]]);
    });
  }

  test('the stand-in was checked at start, and the page reaches no other address than before', async () => {
    // The web view was told of the stand-in's certificate before the page could call it.
    assert.ok(handshakesAtStart >= 1);
    assert.equal(await pageFetch(app.driver, `http://127.0.0.1:${fake.http}/echo`), 'TypeError');
  });
});

test('an automated launch without the test settings: the page and the proxy trust nothing more', async () => {
  const app = await launchApp(makeHome());
  try {
    await waitForBoot(app.driver);
    const d = app.driver;
    await d.manage().setTimeouts({ script: 120_000 });
    assert.equal(await d.executeScript('return window.__TRELLUNE_IPC__.testAnthropicBase'), null);
    const before = (await log()).requests.length;
    assert.equal(await pageFetch(d, secure('echo')), 'TypeError');
    const r = await proxyCall(d, secure('echo'));
    assert.equal(r.events?.at(-1)?.kind, 'error', JSON.stringify(r));
    assert.equal((await log()).requests.length, before, 'the stand-in heard no request');
  } finally {
    await app.quit();
  }
});

test('a launch without automation ignores the test settings', async (t) => {
  const home = makeHome();
  const before = (await log()).handshakes;
  const child = spawn(appBinary, [], {
    env: { ...process.env, ...home.env, TRELLUNE_TEST_SETTINGS: testSettings(home) },
    stdio: 'ignore',
    detached: true,
  });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  t.after(async () => {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
    await ended;
  });
  // The window exists once start-up is done, which is where the stand-in would have been called.
  const windows = () => {
    try {
      return execFileSync('xdotool', ['search', '--pid', String(child.pid), '--class', 'trellune']).toString().trim();
    } catch {
      return '';
    }
  };
  const end = Date.now() + 60_000;
  while (windows() === '' && child.exitCode === null && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  assert.notEqual(windows(), '', 'the application opened its window');
  assert.equal((await log()).handshakes, before, 'the stand-in was never called');
});
