// The page reaches a provider only through the native request proxy: a fake provider on 127.0.0.1
// stands in for it, and the page's channel receives the streamed events in order.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startFakeProvider } from '../support/start-fake-provider.mjs';
import { call, makeHome, useApp } from './harness.mjs';

/** Runs one ai_request from the page and resolves to its events once "end" or "error" came. */
function request(driver, req) {
  return driver.executeAsyncScript(
    `const [req, done] = arguments;
     const b = window.__TRELLUNE_IPC__;
     const events = [];
     const ch = b.channel((m) => {
       events.push(m);
       if (m.kind === 'end' || m.kind === 'error') { b.closeChannel(ch); done({ events }); }
     });
     b.invoke('ai_request', JSON.stringify({ req, onEvent: { __channel: ch } }), {})
       .catch((e) => done({ rejected: String(e) }));`,
    req,
  );
}

const text = (events) => events.filter((e) => e.kind === 'data').map((e) => e.text).join('');

describe('the assistant request proxy in the application', () => {
  const home = makeHome();
  const app = useApp(home);
  let fake;
  before(async () => {
    fake = await startFakeProvider();
    await app.driver?.manage().setTimeouts({ script: 120_000 });
  });
  after(() => fake?.stop());

  test('a streamed answer arrives as head, data in order, then end', async () => {
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const baseUrl = `http://127.0.0.1:${fake.http}/openai`;
    const r = await request(app.driver, { id: 1, provider: 'custom', method: 'POST', path: '/chat/completions',
      body: '{"stream":true}', key: 'sk-page', baseUrl });
    assert.ok(r.events, JSON.stringify(r));
    assert.deepEqual(r.events[0], { kind: 'head', status: 200 });
    assert.equal(r.events.at(-1).kind, 'end');
    const words = text(r.events).split('\n\n').filter(Boolean).map((l) => l.slice('data: '.length))
      .filter((d) => d !== '[DONE]').map((d) => JSON.parse(d).choices[0].delta.content ?? '').join('');
    assert.equal(words, 'Hello from the fake provider.');
  });

  test('a saved key is used by the proxy and never read back by the page', async () => {
    const baseUrl = `http://127.0.0.1:${fake.http}/echo`;
    const saved = await call(app.driver, 'ai_key_save', { provider: 'custom', key: 'sk-stored', baseUrl });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const r = await request(app.driver, { id: 2, provider: 'custom', method: 'GET', path: '/models' });
    assert.equal(JSON.parse(text(r.events)).authorization, 'Bearer sk-stored');
    const readBack = await call(app.driver, 'secret_get', { user: 'custom-api-key' });
    assert.deepEqual(readBack, { ok: false, error: 'secret not readable: custom-api-key' });
    assert.equal((await call(app.driver, 'secret_delete', { user: 'custom-api-key' })).ok, true);
    const none = await request(app.driver, { id: 3, provider: 'custom', method: 'GET', path: '/models' });
    assert.deepEqual(none.events, [{ kind: 'error', error: 'nokey', message: 'No key saved for this provider.' }]);
  });

  test('after ai_cancel no event of that call arrives', async () => {
    const seen = await app.driver.executeAsyncScript(
      `const [baseUrl, done] = arguments;
       const b = window.__TRELLUNE_IPC__;
       const late = [];
       let cancelled = false;
       const ch = b.channel(async (m) => {
         if (cancelled) { late.push(m); return; }
         if (m.kind === 'data') {
           cancelled = true;
           await b.invoke('ai_cancel', JSON.stringify({ id: 9 }), {});
           // A second call that ends gives the cancelled one time to say anything it still would.
           const ch2 = b.channel((m2) => { if (m2.kind === 'end' || m2.kind === 'error') done({ late }); });
           b.invoke('ai_request', JSON.stringify({ req: { id: 10, provider: 'custom', method: 'GET', path: '/models',
             key: 'k', baseUrl: baseUrl.replace('/trickle', '/split') }, onEvent: { __channel: ch2 } }), {});
         }
       });
       b.invoke('ai_request', JSON.stringify({ req: { id: 9, provider: 'custom', method: 'GET', path: '/models',
         key: 'k', baseUrl }, onEvent: { __channel: ch } }), {});`,
      `http://127.0.0.1:${fake.http}/trickle`,
    );
    assert.deepEqual(seen.late, []);
  });

  test('calls outside the allow-list and other hosts are refused before anything is sent', async () => {
    const refused = await request(app.driver, { id: 4, provider: 'custom', method: 'DELETE', path: '/models',
      key: 'k', baseUrl: `http://127.0.0.1:${fake.http}/echo` });
    assert.equal(refused.rejected, 'request not allowed: DELETE /models');
    const remote = await request(app.driver, { id: 5, provider: 'custom', method: 'GET', path: '/models',
      key: 'k', baseUrl: 'http://192.168.0.10/v1' });
    assert.equal(remote.rejected, 'http:// is allowed only for this computer');
  });
});
