// Starts the real application under WebKitWebDriver with its own temporary home and XDG folders.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { Builder } from 'selenium-webdriver';

export const appBinary = process.env.TRELLUNE_BIN ?? path.resolve('build/trellune');

/** Every item the application puts in the keyring carries its schema's name under this attribute. */
const keyringItems = ['xdg:schema', 'app.trellune.desktop'];

/**
 * Removes the application's items from the keyring. The keyring daemon serves every test file of a
 * run, and a key one file saved would otherwise be found by the next.
 */
function clearKeyring() {
  // Its status says only whether there was something to remove; the search below says whether it went.
  spawnSync('secret-tool', ['clear', ...keyringItems], { timeout: 30_000 });
  // secret-tool writes the items it finds to its output and their attributes, which name them
  // without their secrets, to its error stream.
  const found = spawnSync('secret-tool', ['search', '--all', ...keyringItems], { timeout: 30_000, encoding: 'utf8' });
  if (found.status !== 0 || found.stdout.trim() !== '') {
    throw new Error(`the keyring still holds items of the application (status ${found.status}):\n${found.stderr}`);
  }
}

/**
 * A fresh set of folders standing in for the user's home, with none of the application's items in the
 * keyring. Its settings record the first-run tour as seen, so that a test meets the tour only when it
 * asks for a first start (`firstStart`).
 */
export function makeHome({ firstStart = false } = {}) {
  clearKeyring();
  const home = mkdtempSync(path.join(os.tmpdir(), 'trellune-app-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_STATE_HOME: path.join(home, 'state'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  const dataDir = path.join(env.XDG_DATA_HOME, 'app.trellune.desktop');
  if (!firstStart) {
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify({ settings: { onboarded: true } }, null, 2));
  }
  return { home, env, dataDir };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

/**
 * Launches the application with `home` (from makeHome) and extra command-line arguments; `options`
 * may name another executable and more environment variables.
 * Returns the WebDriver session and a `quit` that ends the session and the driver.
 */
export async function launchApp(home, args = [], options = {}) {
  const port = await freePort();
  // A process group of its own: the application and its web processes are ended with the driver.
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...home.env, ...options.env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let stderr = '';
  driverProc.stderr.on('data', (d) => { stderr += d; });
  await waitForPort(port, 10_000);
  const capabilities = {
    browserName: 'trellune',
    'webkitgtk:browserOptions': { binary: options.binary ?? appBinary, args: ['--automation', ...args] },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (e) {
    await endGroup(driverProc);
    throw new Error(`could not start the application: ${e}\n${stderr}`);
  }
  const quit = async () => {
    try { await driver.quit(); } catch { /* already gone */ }
    await endGroup(driverProc);
  };
  return { driver, quit, driverProc };
}

/** The processes of the group that `leader` leads, itself left out. */
function groupMembers(leader) {
  try {
    return execFileSync('pgrep', ['-g', String(leader.pid)]).toString().split('\n').filter((p) => p !== '' && Number(p) !== leader.pid);
  } catch {
    return [];
  }
}

async function until(condition, ms) {
  const end = Date.now() + ms;
  while (!condition() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
}

/**
 * Ends the driver and everything it started: the application gets time to close its window and
 * save, then the whole group is stopped, and killed if it lingers.
 */
async function endGroup(leader) {
  await until(() => groupMembers(leader).length === 0, 10_000);
  const exited = () => leader.exitCode !== null || leader.signalCode !== null;
  const signal = (sig) => {
    try { process.kill(-leader.pid, sig); } catch { /* the group is gone */ }
  };
  signal('SIGTERM');
  await until(() => exited() && groupMembers(leader).length === 0, 10_000);
  signal('SIGKILL');
  leader.stderr?.destroy();
}

/** Waits until the page's script has booted (the bridge answered or the status is set). */
export async function waitForBoot(driver, ms = 60_000) {
  await driver.wait(async () => {
    return driver.executeScript("return document.querySelector('[data-status]')?.dataset.status ?? ''")
      .then((s) => s !== '' && s !== 'connecting');
  }, ms);
}

/** Waits until the boot has ended with a title being edited and holding the keyboard focus. */
export async function waitForTitleEditing(driver, ms = 60_000) {
  await driver.wait(
    () =>
      driver.executeScript(`return document.querySelector('[data-status]')?.dataset.status === 'ready'
        && document.activeElement === document.querySelector('.qv-node.is-editing .qv-editable')`),
    ms,
  );
}

/** Calls a command or shell operation through the bridge from inside the page; never throws. */
export async function call(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__TRELLUNE_IPC__.invoke(command, JSON.stringify(args), {})
       .then((v) => done({ ok: true, value: v instanceof ArrayBuffer ? new TextDecoder().decode(v) : v }),
             (e) => done({ ok: false, error: e instanceof Error ? 'Error: ' + e.message : e }));`,
    command,
    args,
  );
}

/**
 * Registers the suite's hooks: the application started on `home` and booted before the first test,
 * ended after the last. The returned object holds `driver` once the suite has started.
 */
export function useApp(home) {
  const app = { driver: undefined };
  let running;
  before(async () => {
    running = await launchApp(home);
    app.driver = running.driver;
    await waitForBoot(running.driver);
  });
  after(async () => { await running?.quit(); });
  return app;
}

/** Whether the application that `launchApp` started is still running. */
export function appRunning(app) {
  try {
    return execFileSync('pgrep', ['-P', String(app.driverProc.pid)]).toString().trim() !== '';
  } catch {
    return false;
  }
}

/**
 * The web processes of the application that `launchApp` started (the page runs in one of them):
 * those of the driver's process group, which the application and every process it starts belong to.
 */
export function webProcesses(app) {
  let pids = [];
  try {
    pids = execFileSync('pgrep', ['-g', String(app.driverProc.pid)]).toString().split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
  return pids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false; // gone meanwhile
    }
  });
}

/** The web process the application's page runs in; fails when there is none. */
export function webProcess(app) {
  const [pid] = webProcesses(app);
  if (pid === undefined) throw new Error('no web process');
  return pid;
}

/** Waits until the application has ended on its own; answers whether it did within `ms`. */
export async function appEnded(app, ms = 30_000) {
  const end = Date.now() + ms;
  while (appRunning(app) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  return !appRunning(app);
}

/**
 * Waits until `what` holds for the value that `read(driver)` answers; fails naming the last value.
 * Answers that value.
 */
export async function waitForValue(driver, read, what, ms = 30_000) {
  let last;
  try {
    await driver.wait(async () => what((last = await read(driver)) ?? {}), ms);
  } catch (e) {
    throw new Error(`${e.message}; last state ${JSON.stringify(last)}`);
  }
  return last;
}

/** Waits until neither the map's view nor any topic moves over a few frames, so a click lands where aimed. */
export async function waitForStill(driver, ms = 30_000) {
  const still = () =>
    driver.executeAsyncScript(`const done = arguments[0];
      const look = () => [document.querySelector('.qv-world')?.style.transform,
        ...[...document.querySelectorAll('.qv-node-slot > .qv-node')].map((e) => e.getAttribute('style'))].join('|');
      const before = look();
      let frames = 0;
      const next = () => (++frames < 4 ? requestAnimationFrame(next) : done(look() === before));
      requestAnimationFrame(next);`);
  await driver.wait(still, ms);
}

/** Presses `key` with the modifier keys held, as one chord. */
export async function chord(driver, mods, key) {
  let a = driver.actions();
  for (const m of mods) a = a.keyDown(m);
  a = a.sendKeys(key);
  for (const m of [...mods].reverse()) a = a.keyUp(m);
  await a.perform();
}

/** Where the application tests keep their screenshots (git-ignored). */
export const artifacts = 'test-artifacts';

/** Saves what the window's web view shows as `test-artifacts/{name}.png`. */
export async function saveScreenshot(driver, name) {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, `${name}.png`), await driver.takeScreenshot(), 'base64');
}
