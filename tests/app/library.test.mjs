// Every library command once through the real bridge, and the grant rule of document writes.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, makeHome, useApp, waitForBoot } from './harness.mjs';

/** Calls a raw-body command from inside the page. */
function callRaw(driver, command, text, headers) {
  return driver.executeAsyncScript(
    `const [command, text, headers, done] = arguments;
     window.__TRELLUNE_IPC__.invoke(command, new TextEncoder().encode(text).buffer, headers)
       .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: e }));`,
    command, text, headers);
}

describe('the library through the bridge', () => {
  const home = makeHome();
  const lib = path.join(home.dataDir, 'Library');
  const app = useApp(home);

  test('maps and folders: write, read, move, trash, restore, purge', async () => {
    const d = app.driver;
    const ok = async (p) => { const r = await p; assert.equal(r.ok, true, JSON.stringify(r)); return r.value; };
    await ok(call(d, 'library_open'));
    const folder = await ok(call(d, 'library_folder_create', { dir: '', name: 'Plans' }));
    assert.equal(folder, 'Plans');
    const mtime = await ok(callRaw(d, 'library_write', '{"a":1}', { id: 'map1', dir: encodeURIComponent('Plans'), create: '1' }));
    assert.equal(typeof mtime, 'number');
    assert.equal(readFileSync(path.join(lib, 'Maps', 'Plans', 'map1.trellune'), 'utf8'), '{"a":1}');
    assert.equal(await ok(call(d, 'library_read', { id: 'map1', dir: 'Plans' })), '{"a":1}');
    const bad = await call(d, 'library_read', { id: '../../etc/passwd', dir: '' });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^not a map id: /);
    await ok(call(d, 'library_move', { id: 'map1', from: 'Plans', to: '' }));
    const renamed = await ok(call(d, 'library_folder_rename', { path: 'Plans', name: 'Ideas' }));
    assert.equal(renamed, 'Ideas');
    assert.equal(await ok(call(d, 'library_folder_move', { path: 'Ideas', to: '' })), 'Ideas');
    await ok(call(d, 'library_trash', { id: 'map1', dir: '' }));
    await ok(call(d, 'library_restore', { id: 'map1', dir: '' }));
    await ok(call(d, 'library_discard', { id: 'map1', dir: '', expected: '{"a":1}' }));
    const token = await ok(call(d, 'library_folder_trash', { path: 'Ideas' }));
    assert.equal(typeof token, 'string');
    assert.equal(await ok(call(d, 'library_folder_restore', { token, path: 'Ideas' })), 'Ideas');
    const token2 = await ok(call(d, 'library_folder_trash', { path: 'Ideas' }));
    await ok(call(d, 'library_folder_purge', { token: token2 }));
    await ok(callRaw(d, 'library_write', '{}', { id: 'map2', dir: '', create: '1' }));
    await ok(call(d, 'library_trash', { id: 'map2', dir: '' }));
    await ok(call(d, 'library_purge', { id: 'map2' }));
    await ok(call(d, 'library_empty_trash'));
    await ok(call(d, 'library_write_index', { text: '{"format":"trellune-library"}' }));
    const listing = await ok(call(d, 'library_open'));
    assert.equal(listing.index, '{"format":"trellune-library"}');
    assert.ok(Array.isArray(listing.maps));
  });

  test('a body sent in parts is written whole once its last part comes; a bad token is refused', async () => {
    const d = app.driver;
    const parts = ['{"part":"one",', '"two":"', 'x'.repeat(200_000), '"}'];
    const answers = [];
    for (let i = 0; i < parts.length; i++) {
      const last = i === parts.length - 1;
      const headers = last ? { id: 'parted', dir: '', create: '1', 'body-token': 'tok-1' } : { 'body-token': 'tok-1', 'body-more': '1' };
      answers.push(await callRaw(d, 'library_write', parts[i], headers));
    }
    for (const a of answers) assert.equal(a.ok, true, JSON.stringify(a));
    assert.equal(answers[0].value, null);
    assert.equal(typeof answers[3].value, 'number');
    assert.equal(readFileSync(path.join(lib, 'Maps', 'parted.trellune'), 'utf8'), parts.join(''));
    const bad = await callRaw(d, 'library_write', '{}', { 'body-token': '../x', 'body-more': '1' });
    assert.deepEqual(bad, { ok: false, error: 'malformed body token' });
  });

  test('bodies a page left unfinished are dropped when it loads again, so its saves in parts still work', async () => {
    const d = app.driver;
    // A page that reloads in the middle of its saves leaves their first parts with the application.
    for (let i = 0; i < 8; i++) {
      const part = await callRaw(d, 'library_write', '{"a":', { 'body-token': `left-${i}`, 'body-more': '1' });
      assert.equal(part.ok, true, JSON.stringify(part));
    }
    await d.navigate().refresh();
    await waitForBoot(d);
    const first = await callRaw(d, 'library_write', '{"b":', { 'body-token': 'after', 'body-more': '1' });
    assert.equal(first.ok, true, JSON.stringify(first));
    const last = await callRaw(d, 'library_write', '2}', { id: 'after', dir: '', create: '1', 'body-token': 'after' });
    assert.equal(last.ok, true, JSON.stringify(last));
    assert.equal(readFileSync(path.join(lib, 'Maps', 'after.trellune'), 'utf8'), '{"b":2}');
  });

  test('write_document writes only where the save panel allowed', async () => {
    const target = path.join(home.home, 'export.md');
    const refused = await callRaw(app.driver, 'write_document', '# x', { path: encodeURIComponent(target) });
    assert.equal(refused.ok, false);
    assert.equal(refused.error, `not a file chosen in the save panel: ${target}`);
    assert.equal(existsSync(target), false);
    const missing = await callRaw(app.driver, 'write_document', '# x', {});
    assert.equal(missing.error, 'missing path');
  });
});
