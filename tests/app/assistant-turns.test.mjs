// Whole assistant turns in the real application against the fake provider on 127.0.0.1, through
// the native request proxy: a change applied as one undo step (its tool call split across frames),
// a branch read with get_subtree and then changed, a refused answer, a stream that ends early
// retried, a rate limit reported without a retry, and the conversation kept in the map file (a change
// the user undid is saved as undone, also when only a failed turn came after).
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFakeProvider } from '../support/start-fake-provider.mjs';
import { makeHome, useApp } from './harness.mjs';

const state = (d) => d.executeScript('return window.__qvTest.assistant.state()');

/** Sends a message from the page and waits until the turn has ended. */
async function send(driver, text) {
  await driver.executeScript('window.__qvTest.assistant.send(arguments[0])', text);
  await driver.wait(async () => (await state(driver)).status === 'idle', 60_000);
  return state(driver);
}

describe('assistant turns in the application', () => {
  const home = makeHome();
  const app = useApp(home);
  let fake;
  const base = (scenario) => `http://127.0.0.1:${fake.http}/${scenario}`;
  const saveKey = (scenario) => app.driver.executeAsyncScript(
    `const [base, done] = arguments;
     window.__qvTest.assistant.saveKey('custom', 'sk-test-key', base, [{ id: 'model-a', label: 'Model A' }]).then(() => done(null), (e) => done(String(e)));`,
    base(scenario));
  before(async () => {
    fake = await startFakeProvider();
  });
  after(() => fake?.stop());

  test('a turn adds a branch in one undo step, and the conversation is saved with the map', async () => {
    const d = app.driver;
    assert.equal(await saveKey('tools'), null);
    const s = await send(d, 'Add an idea');
    assert.equal(s.error, null, JSON.stringify(s.error));
    assert.deepEqual(s.conv.messages.map((m) => m.role), ['user', 'assistant', 'user', 'assistant']);
    assert.equal(s.conv.messages[1].meta.changes.call_a.status, 'applied');
    const requests = JSON.parse(await (await fetch(`${base('__log')}`)).text()).requests.filter((r) => r.path.startsWith('/tools/'));
    assert.equal(requests[0].authorization, 'Bearer sk-test-key');
    assert.match(requests[0].body, /# Document {2}layout: /);
    await d.wait(async () => (await d.executeScript('return window.__qvTest.dirty')) === false, 30_000);
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    const file = readdirSync(maps).find((f) => f.endsWith('.trellune'));
    const saved = JSON.parse(readFileSync(path.join(maps, file), 'utf8'));
    assert.ok(JSON.stringify(saved.document).includes('Idea from the assistant'));
    assert.equal(saved.ai.conversations[0].messages.length, 4);
    // History positions mean nothing after reopening: the card is saved without them, not with nulls.
    assert.deepEqual(Object.keys(saved.ai.conversations[0].messages[1].meta.changes.call_a).filter((k) => k === 'entryIndex' || k === 'at'), []);
    assert.equal(await d.executeScript("return window.__qvTest.runAction('edit.undo')"), true);
    await d.wait(async () => !(await d.executeScript('return document.body.textContent')).includes('Idea from the assistant'), 15_000);
  });

  test('a turn reads a branch with get_subtree, then renames what it read', async () => {
    const d = app.driver;
    const rootId = await d.executeScript('return window.__qvTest.rootId');
    const branch = { id: 'readMe', parentId: rootId, childIds: [], title: 'Branch to read', notes: 'n'.repeat(700), tags: [], collapsed: false };
    await d.executeScript("window.__qvTest.dispatch({ type: 'node.insert', parentId: arguments[0], node: arguments[1] })", rootId, branch);
    assert.equal(await saveKey('subtree'), null);
    // A new conversation, so the first topic the stand-in reads after the root is this branch.
    await d.executeScript("window.__qvTest.assistant.load({ version: 1, activeId: 's', conversations: [{ id: 's', model: 'model-a', provider: 'custom', messages: [] }] })");
    const s = await send(d, 'Rename the branch');
    assert.equal(s.error, null, JSON.stringify(s.error));
    const titles = await d.executeScript('return window.__qvTest.topics().map((t) => t.title)');
    assert.ok(titles.includes('Read and renamed'), titles.join(', '));
    const requests = JSON.parse(await (await fetch(base('__log'))).text()).requests.filter((r) => r.path.startsWith('/subtree/'));
    const read = JSON.parse(requests[1].body).messages.find((m) => m.role === 'tool');
    assert.ok(read.content.includes('n'.repeat(700)), 'the subtree carries the whole notes');
  });

  test('a refused answer is recorded as declined', async () => {
    const d = app.driver;
    assert.equal(await saveKey('refuse'), null);
    const s = await send(d, 'Something else');
    assert.equal(s.error, null, JSON.stringify(s.error));
    assert.deepEqual(s.conv.messages.at(-1).content, [{ type: 'text', text: '(This request was declined.)' }]);
    assert.equal(s.conv.messages.at(-1).meta.declined, 'content_filter');
  });

  test('a stream that ends early is retried, then reported; the draft comes back', async () => {
    const d = app.driver;
    assert.equal(await saveKey('early'), null);
    const before = (await state(d)).conv.messages.length;
    const s = await send(d, 'Cut short');
    assert.equal(s.error?.message, 'The response ended early.');
    assert.equal(s.draft, 'Cut short');
    assert.equal(s.conv.messages.length, before);
    const tries = JSON.parse(await (await fetch(base('__log'))).text()).requests.filter((r) => r.path.startsWith('/early/')).length;
    assert.equal(tries, 3);
  });

  test('stopping an answer mid-stream keeps the conversation and gives the draft back', async () => {
    const d = app.driver;
    assert.equal(await saveKey('trickle'), null);
    const before = (await state(d)).conv.messages.length;
    await d.executeScript("window.__qvTest.assistant.send('Wait for it')");
    await d.wait(async () => (await state(d)).status === 'streaming', 30_000);
    await d.executeScript('window.__qvTest.assistant.stop()');
    await d.wait(async () => (await state(d)).status === 'idle', 30_000);
    const s = await state(d);
    assert.equal(s.draft, 'Wait for it');
    assert.equal(s.conv.messages.length, before);
    assert.equal(s.error, null);
  });

  test('no key ever reaches the page storage', async () => {
    const stored = await app.driver.executeAsyncScript(`const done = arguments[0];
      const all = [...Object.entries(localStorage), ...Object.entries(sessionStorage)].map(([k, v]) => k + '=' + v).join('\\n');
      indexedDB.databases().then((dbs) => done({ all, dbs: dbs.length }), () => done({ all, dbs: 0 }));`);
    assert.equal(stored.all.includes('sk-test-key'), false, stored.all);
    assert.equal(stored.all.includes('qv:secret'), false, stored.all);
    assert.equal(stored.dbs, 0);
  });

  test('a rate limit is reported at once; the draft comes back', async () => {
    const d = app.driver;
    assert.equal(await saveKey('status/429'), null);
    const before = JSON.parse(await (await fetch(base('__log'))).text()).requests.length;
    const s = await send(d, 'Anything?');
    assert.equal(s.error.kind, 'rate');
    assert.equal(s.draft, 'Anything?');
    const after = JSON.parse(await (await fetch(base('__log'))).text()).requests.length;
    assert.equal(after - before, 1);
  });

  test('a change undone before a failed turn is saved as undone', async () => {
    const d = app.driver;
    assert.equal(await saveKey('tools'), null);
    await d.executeScript("window.__qvTest.assistant.load({ version: 1, activeId: 'u', conversations: [{ id: 'u', model: 'model-a', provider: 'custom', messages: [] }] })");
    const applied = await send(d, 'Add an idea');
    assert.equal(applied.error, null, JSON.stringify(applied.error));
    assert.equal(await d.executeScript("return window.__qvTest.runAction('edit.undo')"), true);
    assert.equal(await saveKey('status/429'), null);
    const failed = await send(d, 'And another');
    assert.equal(failed.error?.kind, 'rate');
    await d.wait(async () => (await d.executeScript('return window.__qvTest.dirty')) === false, 30_000);
    const maps = path.join(home.dataDir, 'Library', 'Maps');
    const file = readdirSync(maps).find((f) => f.endsWith('.trellune'));
    const saved = JSON.parse(readFileSync(path.join(maps, file), 'utf8'));
    assert.equal(JSON.stringify(saved.document).includes('Idea from the assistant'), false);
    const cards = saved.ai.conversations[0].messages.flatMap((m) => Object.values(m.meta?.changes ?? {}));
    assert.deepEqual(cards.map((c) => c.status), ['undone']);
  });
});
