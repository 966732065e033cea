// The real application under Xvfb: window, page security, the bridge and its checks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng, pictureDifference } from '../support/png.mjs';
import { call, launchApp, makeHome, useApp, waitForBoot } from './harness.mjs';

describe('the application shell', () => {
  const home = makeHome();
  const app = useApp(home);

  test('the page boots and reaches the native side', async () => {
    const status = await app.driver.executeScript("return document.querySelector('[data-status]').dataset.status");
    assert.equal(status, 'ready');
    // A first start creates a map and opens it; the window is titled after it.
    assert.equal(await app.driver.getTitle(), 'Central Topic');
  });

  test('the window opens at 1120 x 720 and cannot shrink below 880 x 520', async () => {
    const rect = await app.driver.manage().window().getRect();
    assert.equal(rect.width, 1120);
    assert.equal(rect.height, 720);
    await app.driver.manage().window().setRect({ width: 500, height: 300 });
    const small = await app.driver.manage().window().getRect();
    assert.ok(small.width >= 880 && small.height >= 520, `got ${small.width} x ${small.height}`);
    await app.driver.manage().window().setRect({ width: 1120, height: 720 });
  });

  test('the window carries the application icon at 32 x 32, the picture of config/icon.svg', async () => {
    // The window manager reads the icon from the window's _NET_WM_ICON property: width, height, then
    // one ARGB value per pixel.
    const title = await app.driver.getTitle();
    const tree = execFileSync('xwininfo', ['-root', '-children', '-int']).toString();
    const ids = [...tree.matchAll(/^\s+(\d+) "([^"]*)": \("trellune"/gm)].filter((m) => m[2] === title).map((m) => m[1]);
    assert.equal(ids.length, 1, tree);
    const property = execFileSync('xprop', ['-id', ids[0], '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON']).toString();
    const [width, height, ...argb] = property.slice(property.indexOf('=') + 1).split(',').map(Number);
    assert.deepEqual([width, height, argb.length], [32, 32, 32 * 32]);
    const rgba = new Uint8Array(argb.flatMap((v) => [(v >>> 16) & 255, (v >>> 8) & 255, v & 255, v >>> 24]));
    // The same drawing rendered by another program.
    const reference = decodePng(execFileSync('rsvg-convert', ['-w', '32', '-h', '32', 'config/icon.svg']));
    const difference = pictureDifference({ width, height, rgba }, reference);
    assert.ok(difference <= 3, `the window's icon differs from the SVG by ${difference}`);
  });

  test('commands: answers, unknown names and ill-typed arguments', async () => {
    const d = app.driver;
    assert.deepEqual(await call(d, 'settings_path'), { ok: true, value: 'settings.json' });
    const unknown = await call(d, 'Settings_path');
    assert.equal(unknown.ok, false);
    assert.match(unknown.error, /Settings_path/);
    const illTyped = await call(d, 'ai_cancel', { id: -1 });
    assert.equal(illTyped.ok, false);
    assert.match(illTyped.error, /`id`.*ai_cancel/);
    const missing = await call(d, 'open_link', {});
    assert.match(missing.error, /open_link.*url|url.*open_link/);
    assert.deepEqual(await call(d, 'take_pending_open'), { ok: true, value: [] });
    const malformed = await d.executeAsyncScript(`const done = arguments[0];
      window.__TRELLUNE_IPC__.invoke('settings_path', '{not json', {}).then(() => done('accepted'), (e) => done(e));`);
    assert.match(malformed, /JSON object/);
  });

  test('shell operations outside the grant table are refused', async () => {
    const refused = await call(app.driver, 'plugin:opener|open_url', { url: 'https://example.com' });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /not allowed/);
    const shellRead = await call(app.driver, 'plugin:updater|check');
    assert.equal(shellRead.ok, false);
  });

  test('file access is limited to the application folders and granted files', async () => {
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(path.join(home.dataDir, 'inside.txt'), 'inside');
    const outside = path.join(home.home, 'outside.txt');
    writeFileSync(outside, 'outside');
    const d = app.driver;
    assert.deepEqual(await call(d, 'plugin:fs|read_text_file', { path: path.join(home.dataDir, 'inside.txt') }),
      { ok: true, value: 'inside' });
    const denied = await call(d, 'plugin:fs|read_text_file', { path: outside });
    assert.equal(denied.ok, false);
    assert.match(denied.error, /forbidden path/);
    const dotdot = await call(d, 'plugin:fs|read_text_file', { path: `${home.dataDir}/../../outside.txt` });
    assert.match(dotdot.error, /\.\./);
  });

  test('the key-value store is confined to its one file', async () => {
    const d = app.driver;
    assert.equal((await call(d, 'plugin:store|set', { path: 'settings.json', key: 'settings', value: { theme: 'dark' } })).ok, true);
    assert.equal((await call(d, 'plugin:store|save', { path: 'settings.json' })).ok, true);
    const saved = JSON.parse(readFileSync(path.join(home.dataDir, 'settings.json'), 'utf8'));
    assert.deepEqual(saved, { settings: { theme: 'dark' } });
    const escape = await call(d, 'plugin:store|set', { path: '../evil.json', key: 'a', value: 1 });
    assert.equal(escape.ok, false);
  });

  test('an inline script does not run and other origins are blocked', async () => {
    const d = app.driver;
    const inline = await d.executeScript(`
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      return window.__inlineRan;`);
    assert.equal(inline, false);
    const fetched = await d.executeAsyncScript(`const done = arguments[0];
      fetch('http://127.0.0.1:9/').then(() => done('loaded'), (e) => done('blocked'));`);
    assert.equal(fetched, 'blocked');
    const nav = await d.executeScript(`location.href = 'https://example.com/'; return 1`);
    assert.equal(nav, 1);
    await new Promise((r) => setTimeout(r, 300));
    assert.match(await d.getCurrentUrl(), /^app:\/\/localhost\//);
  });
});

describe('the bridge through our web process extension', () => {
  const home = makeHome();
  let app;
  before(async () => {
    app = await launchApp(home);
    await waitForBoot(app.driver);
  });
  after(async () => { await app?.quit(); });

  test('the web process loads it and only the bridge script holds its entry point', async () => {
    const pids = execFileSync('pgrep', ['-g', String(app.driverProc.pid)]).toString().split('\n').filter(Boolean);
    const loaded = pids.some((pid) => {
      try { return readFileSync(`/proc/${pid}/maps`, 'utf8').includes('libtrellune_page_extension.so'); } catch { return false; }
    });
    assert.ok(loaded, 'no process of the application mapped the extension');
    assert.equal(await app.driver.executeScript('return typeof window.__TRELLUNE_NATIVE__'), 'undefined');
    // Calls go through it, not through an ipc:// request.
    const fetched = await app.driver.executeAsyncScript(`const done = arguments[0];
      const plain = window.fetch;
      let requests = 0;
      window.fetch = (...args) => { if (String(args[0]).startsWith('ipc:')) requests++; return plain(...args); };
      window.__TRELLUNE_IPC__.invoke('settings_path', '{}', {})
        .then((v) => { window.fetch = plain; done({ v, requests }); }, (e) => { window.fetch = plain; done({ e: String(e) }); });`);
    assert.deepEqual(fetched, { v: 'settings.json', requests: 0 });
  });

  test('large bodies and answers cross unchanged, and calls run in the order they were made', async () => {
    const got = await app.driver.executeAsyncScript(`const done = arguments[0];
      const b = window.__TRELLUNE_IPC__;
      const text = JSON.stringify({ t: 'ü€𝄞'.repeat(200000) });
      const bytes = new TextEncoder().encode(text);
      // A view into the middle of a larger buffer: only its own bytes are the body.
      const outer = new Uint8Array(bytes.length + 10).fill(120);
      outer.set(bytes, 5);
      (async () => {
        await b.invoke('library_write', outer.subarray(5, 5 + bytes.length), { id: 'bigmap', dir: '', create: '1' });
        const r = await b.invoke('library_read', JSON.stringify({ id: 'bigmap', dir: '' }), {});
        const back = typeof r === 'string' ? r : new TextDecoder().decode(r);
        // Arguments too large to come inline are decoded on a worker; the short call made after
        // them still runs after them.
        const answered = [];
        const big = b.invoke('dev_log', JSON.stringify({ msg: 'x'.repeat(300000) }), {}).then(() => answered.push('big'));
        const small = b.invoke('settings_path', '{}', {}).then(() => answered.push('small'));
        await Promise.all([big, small]);
        done({ same: back === text, size: bytes.length, answered });
      })().catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(got, { same: true, size: got.size, answered: ['big', 'small'] });
    assert.ok(got.size > 1_000_000);

    // A raw answer larger than a message carries inline: every byte value, and the page may write
    // into the buffer it received.
    const file = path.join(home.dataDir, 'bytes.bin');
    const expected = Buffer.alloc(300_000);
    for (let i = 0; i < expected.length; i++) expected[i] = (i * 7) % 256;
    writeFileSync(file, expected);
    const raw = await app.driver.executeAsyncScript(`const [file, done] = arguments;
      window.__TRELLUNE_IPC__.invoke('plugin:fs|read_file', JSON.stringify({ path: file }), {}).then((v) => {
        const a = new Uint8Array(v);
        let ok = a.length === 300000;
        for (let i = 0; ok && i < a.length; i++) ok = a[i] === (i * 7) % 256;
        a[0] = 1;
        done({ ok, first: a[0] });
      }, (e) => done({ error: String(e) }));`, file);
    assert.deepEqual(raw, { ok: true, first: 1 });
  });

  test('a raw answer goes into the buffer the page lends when it holds it, else into a new one', async () => {
    // Above and below the size that travels as a memory file rather than inside the message.
    const files = { large: 300_000, small: 1_000 };
    for (const [name, size] of Object.entries(files)) {
      const bytes = Buffer.alloc(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 13 + size) % 256;
      writeFileSync(path.join(home.dataDir, `${name}.bin`), bytes);
    }
    const cases = [
      { file: 'large', lend: 'roomy', into: true },
      { file: 'small', lend: 'roomy', into: true },
      { file: 'large', lend: 'exact', into: true },
      { file: 'large', lend: 'short', into: false },
      { file: 'small', lend: 'detached', into: false },
      { file: 'large', lend: 'detached', into: false },
      { file: 'small', lend: 'none', into: false },
    ];
    const got = await app.driver.executeAsyncScript(`const [dir, sizes, cases, done] = arguments;
      (async () => {
        const out = [];
        for (const c of cases) {
          const size = sizes[c.file];
          const lent = c.lend === 'none' ? undefined
            : new ArrayBuffer(c.lend === 'roomy' ? 400000 : c.lend === 'exact' ? size : c.lend === 'short' ? size - 1 : 8);
          new Uint8Array(lent ?? new ArrayBuffer(0)).fill(7);
          if (c.lend === 'detached') {
            const { port1, port2 } = new MessageChannel();
            port1.postMessage(lent, [lent]);
            port1.close();
            port2.close();
          }
          const a = await window.__TRELLUNE_IPC__.invoke('plugin:fs|read_file', JSON.stringify({ path: dir + '/' + c.file + '.bin' }), {}, lent);
          const bytes = a instanceof Uint8Array ? a : new Uint8Array(a);
          let same = bytes.length === size;
          for (let i = 0; same && i < size; i++) same = bytes[i] === (i * 13 + size) % 256;
          // Past the answer's length the lent buffer is left as it was.
          const rest = lent && lent.byteLength > size ? new Uint8Array(lent, size) : new Uint8Array(0);
          out.push({ ...c, same, into: lent !== undefined && bytes.buffer === lent, view: a instanceof Uint8Array, restKept: rest.every((b) => b === 7) });
        }
        return out;
      })().then(done, (e) => done(String(e)));`, home.dataDir, files, cases);
    assert.deepEqual(got, cases.map((c) => ({ ...c, same: true, view: c.into, restKept: true })));
  });

  test('an ipc:// request is still answered, and errors keep their values', async () => {
    const direct = await app.driver.executeAsyncScript(`const done = arguments[0];
      fetch('ipc://localhost/settings_path', { method: 'POST', body: '{}' }).then((r) => r.json()).then(done, (e) => done(String(e)));`);
    assert.equal(direct, 'settings.json');
    const refused = await call(app.driver, 'library_read', { id: '../../etc/passwd', dir: '' });
    assert.equal(refused.ok, false);
    assert.equal(typeof refused.error, 'string');
  });
});

describe('window state', () => {
  test('size survives a restart', async () => {
    const home = makeHome();
    let app = await launchApp(home);
    await waitForBoot(app.driver);
    await app.driver.manage().window().setRect({ width: 1000, height: 640 });
    // The new size is written shortly after the window settles.
    const file = path.join(home.env.XDG_CONFIG_HOME, 'app.trellune.desktop', '.window-state.json');
    const written = () => {
      try {
        const s = JSON.parse(readFileSync(file, 'utf8')).main;
        return s?.width === 1000 && s?.height === 640;
      } catch {
        return false;
      }
    };
    await app.driver.wait(async () => written(), 30_000);
    await app.quit();
    app = await launchApp(home);
    await waitForBoot(app.driver);
    const rect = await app.driver.manage().window().getRect();
    await app.quit();
    assert.equal(rect.width, 1000);
    assert.equal(rect.height, 640);
  });
});
