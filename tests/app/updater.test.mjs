// The updater and the relaunch in the real application. This build's own settings leave the updater
// off. With a test's settings (handed over under automation) the application installed by
// `cmake --install` checks the update server on 127.0.0.1:443 (or, while another test holds that, on
// port 443 of another loopback address), downloads and installs a package
// signed with the minisign tool (the same application built as the next version), and relaunches
// into it: the old instance ends with status 0 and the new one, started from the installed path,
// holds the application's bus name.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { appBinary, call, launchApp, makeHome, waitForBoot } from './harness.mjs';

const notConfigured = 'not_implemented: the updater is not configured (docs/updater.md)';
const build = path.dirname(appBinary);
const nextBinary = path.join(build, 'trellune_next');
const work = mkdtempSync(path.join(os.tmpdir(), 'trellune-update-'));
const served = path.join(work, 'served');
let server;

async function startServer(host) {
  const child = spawn(process.execPath, ['tests/support/update-server.mjs', served, '443', host], { stdio: ['pipe', 'pipe', 'inherit'] });
  const info = JSON.parse(await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve)));
  return { ...info, host, stop: () => { child.stdin.end(); child.kill(); } };
}

async function serverLog() {
  return JSON.parse(execFileSync('curl', ['-sf', '--cacert', server.ca, `https://${server.host}/log`]).toString());
}

async function until(condition, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const version = (exe) => execFileSync(exe, ['--version']).toString().trim();

before(async () => {
  mkdirSync(served, { recursive: true });
  for (const host of ['127.0.0.1', ...[22, 23, 24, 25].map((n) => `127.0.${process.pid % 250}.${n}`)]) {
    server = await startServer(host);
    if (!server.error) break;
  }
  assert.ok(!server.error, `no loopback address had port 443 free: ${server.error}`);
});
after(() => {
  server?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('this build has no updater: it answers not configured and asks no server', async () => {
  const app = await launchApp(makeHome());
  try {
    await waitForBoot(app.driver);
    assert.deepEqual(await call(app.driver, 'update_status'), { ok: true, value: { configured: false } });
    assert.deepEqual(await call(app.driver, 'update_check'), { ok: false, error: notConfigured });
    assert.deepEqual(await call(app.driver, 'update_install'), { ok: false, error: notConfigured });
    // The build folder is no installed tree; the application goes on running.
    assert.deepEqual(await call(app.driver, 'app_relaunch'), { ok: false, error: 'not running from an app bundle' });
    assert.deepEqual(await call(app.driver, 'update_status'), { ok: true, value: { configured: false } });
    assert.deepEqual(await serverLog(), []);
  } finally {
    await app.quit();
  }
});

test('an installed application updates itself and relaunches into the new version', async () => {
  // The installed tree, and the next version's package of the same layout, signed.
  const prefix = path.join(work, 'installed');
  execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'ignore' });
  const installed = path.join(prefix, 'bin', 'trellune');
  const oldVersion = version(installed);
  const next = version(nextBinary).split(' ')[1];
  const tree = path.join(work, 'package');
  mkdirSync(path.join(tree, 'bin'), { recursive: true });
  cpSync(nextBinary, path.join(tree, 'bin', 'trellune'));
  cpSync(path.join(prefix, 'share'), path.join(tree, 'share'), { recursive: true });
  writeFileSync(path.join(tree, 'share', 'trellune', 'version.txt'), next);
  // The web process's extension comes with its executable.
  cpSync(path.join(prefix, 'lib'), path.join(tree, 'lib'), { recursive: true });
  writeFileSync(path.join(tree, 'lib', 'trellune', 'version.txt'), next);
  const pkg = path.join(served, 'trellune-next.tar.gz');
  execFileSync('tar', ['-czf', pkg, '-C', tree, 'bin', 'lib', 'share']);
  execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(work, 'k.pub'), '-s', path.join(work, 'k.key')], { stdio: 'ignore' });
  execFileSync('minisign', ['-S', '-s', path.join(work, 'k.key'), '-m', pkg, '-x', `${pkg}.minisig`], { stdio: 'ignore' });
  const platform = `linux-${execFileSync('uname', ['-m']).toString().trim()}`;
  writeFileSync(path.join(served, 'latest.json'), JSON.stringify({
    version: next,
    notes: 'The next version',
    platforms: { [platform]: { url: `https://${server.host}/packages/trellune-next.tar.gz`, signature: readFileSync(`${pkg}.minisig`, 'utf8') } },
  }));
  const settings = path.join(work, 'settings.json');
  writeFileSync(settings, JSON.stringify({
    updater: { endpoints: [`https://${server.host}/updates/trellune/latest.json`], pubkey: readFileSync(path.join(work, 'k.pub'), 'utf8') },
    updaterCa: server.ca,
  }));
  // The driver starts the installed executable through a script that records how it ended.
  const exitFile = path.join(work, 'exit-status');
  const wrapper = path.join(work, 'run-installed.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${installed}" "$@"\necho $? > "${exitFile}"\n`);
  chmodSync(wrapper, 0o755);

  const app = await launchApp(makeHome(), [], { binary: wrapper, env: { TRELLUNE_TEST_SETTINGS: settings, TRELLUNE_UNIQUE: '1' } });
  let newPid;
  try {
    await waitForBoot(app.driver);
    // Unpacking a package of the whole application can take a while on a busy machine.
    await app.driver.manage().setTimeouts({ script: 180_000 });
    await app.driver.executeScript(`window.__progress = [];
      window.__TRELLUNE_IPC__.listen('update-progress', (p) => window.__progress.push(p));`);
    assert.deepEqual(await call(app.driver, 'update_status'), { ok: true, value: { configured: true } });
    assert.deepEqual(await call(app.driver, 'update_check'), { ok: true, value: { available: true, version: next } });
    assert.deepEqual(await call(app.driver, 'update_install'), { ok: true, value: { version: next } });

    const size = readFileSync(pkg).length;
    const progress = await until(async () => {
      const p = await app.driver.executeScript('return window.__progress');
      return p.length > 0 && p.at(-1).done === size ? p : null;
    }, 10_000, 'the last progress event');
    assert.ok(progress.length <= 101, `${progress.length} events`);
    assert.ok(progress.every((p, i) => p.total === size && (i === 0 || p.done > progress[i - 1].done)));
    assert.equal(version(installed), `Trellune ${next}`);
    assert.equal(readFileSync(path.join(prefix, 'share', 'trellune', 'version.txt'), 'utf8'), next);
    assert.equal(readFileSync(path.join(prefix, 'lib', 'trellune', 'version.txt'), 'utf8'), next);
    assert.deepEqual((await serverLog()).slice(-2), ['/updates/trellune/latest.json', '/packages/trellune-next.tar.gz']);

    // The call's answer may be lost with the process.
    await call(app.driver, 'app_relaunch').catch(() => {});
    const status = await until(() => existsSync(exitFile) && readFileSync(exitFile, 'utf8').trim(), 30_000, 'the old instance to end');
    assert.equal(status, '0');
    newPid = await until(() => {
      try {
        const out = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
          '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'app.trellune.desktop'], { stdio: ['ignore', 'pipe', 'ignore'] });
        return Number(/\d+/.exec(out.toString().replace('uint32', ''))?.[0]);
      } catch {
        return null;
      }
    }, 30_000, 'the new instance on the bus');
    // The new instance runs the installed path's new file, not the replaced one.
    assert.equal(readlinkSync(`/proc/${newPid}/exe`), installed);
    assert.notEqual(oldVersion, `Trellune ${next}`);
    assert.equal(version(`/proc/${newPid}/exe`), `Trellune ${next}`);
    // Its page runs with the extension the package brought: the old instance's web process maps the
    // replaced file, which is no longer at that path.
    const extension = path.join(prefix, 'lib', 'trellune', 'web-extensions', 'libtrellune_page_extension.so');
    await until(() => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).some((pid) => {
      try { return readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').some((l) => l.endsWith(` ${extension}`)); } catch { return false; }
    }) || null, 60_000, 'the new instance\'s web process with the installed extension');
  } finally {
    if (newPid) process.kill(newPid, 'SIGTERM');
    await app.quit();
  }
});
