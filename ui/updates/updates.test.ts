import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { settingsStore, type Settings } from '../editor/settings/settings';
import { toastStore } from '../editor/overlays';
import type { SupportBackend, SupportStatus, UpdateBackend, UpdateCheck, UpdateProgress } from './backends';
import { INITIAL_SUPPORT_STATE, dismissSupport, openSupport, supportNoticeStore, supportPromptShows, watchSupportNotice } from './supportNotice';
import {
  CHECK_INTERVAL_MS,
  INITIAL_UPDATE_STATE,
  automaticCheckDue,
  checkForUpdate,
  installUpdate,
  progressFraction,
  reopenAfterUpdate,
  runStartupUpdateCheck,
  updateStore,
  type UpdateState,
} from './updateStore';

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;
const BASE: Settings = { theme: 'system', locale: 'system', reducedMotion: 'system' };

/** A backend whose answers the test sets, recording the calls in order. */
function fakeUpdates(over: Partial<UpdateBackend> = {}) {
  const calls: string[] = [];
  let listener: ((p: UpdateProgress) => void) | null = null;
  const backend: UpdateBackend = {
    updateStatus: async () => (calls.push('status'), { configured: true }),
    updateCheck: async (): Promise<UpdateCheck> => (calls.push('check'), { available: true, version: '2.0.0' }),
    updateInstall: async () => (calls.push('install'), { version: '2.0.0' }),
    onUpdateProgress: (cb) => {
      listener = cb;
      return () => (listener = null);
    },
    settingsSet: async (partial) => void calls.push(`set ${JSON.stringify(partial)}`),
    ...over,
  };
  return { backend, calls, progress: (p: UpdateProgress) => listener?.(p), listening: () => listener !== null };
}

let errors: unknown[][];
beforeEach(() => {
  updateStore.setState(INITIAL_UPDATE_STATE, true);
  supportNoticeStore.setState(INITIAL_SUPPORT_STATE, true);
  settingsStore.setState({ settings: BASE });
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
});
afterEach(() => vi.restoreAllMocks());

const phase = (): UpdateState['phase'] => updateStore.getState().phase;

describe('the automatic check', () => {
  test.each<[string, Partial<Settings>, boolean]>([
    ['never checked', {}, true],
    ['checked 23 hours ago', { updateCheckedAt: NOW - 23 * HOUR }, false],
    ['checked just under a day ago', { updateCheckedAt: NOW - CHECK_INTERVAL_MS + 1 }, false],
    ['checked 24 hours ago', { updateCheckedAt: NOW - 24 * HOUR }, true],
    ['checked a year ago', { updateCheckedAt: NOW - 365 * 24 * HOUR }, true],
    ['a check time in the future', { updateCheckedAt: NOW + HOUR }, true],
    ['automatic checks off', { checkUpdates: false }, false],
    ['off, however long ago', { checkUpdates: false, updateCheckedAt: NOW - 48 * HOUR }, false],
    ['explicitly on', { checkUpdates: true, updateCheckedAt: NOW - 24 * HOUR }, true],
  ])('%s', async (_name, settings, runs) => {
    expect(automaticCheckDue({ ...BASE, ...settings }, NOW)).toBe(runs);
    settingsStore.setState({ settings: { ...BASE, ...settings } });
    const { backend, calls } = fakeUpdates();
    await runStartupUpdateCheck(backend, NOW);
    // The time is kept before the check is asked for.
    expect(calls).toEqual(runs ? ['status', `set {"updateCheckedAt":${NOW}}`, 'check'] : ['status']);
    expect(updateStore.getState()).toMatchObject(runs ? { configured: true, phase: 'available', notice: true } : { configured: true, phase: 'idle' });
  });

  test('not configured: no check and nothing kept', async () => {
    const { backend, calls } = fakeUpdates({ updateStatus: async () => ({ configured: false }) });
    await runStartupUpdateCheck(backend, NOW);
    expect(calls).toEqual([]);
    expect(updateStore.getState()).toEqual(INITIAL_UPDATE_STATE);
  });

  test('a status that fails counts as not configured', async () => {
    const { backend, calls } = fakeUpdates({ updateStatus: () => Promise.reject('no bridge') });
    await runStartupUpdateCheck(backend, NOW);
    expect(calls).toEqual([]);
    expect(errors).toEqual([['[updater] updateStatus failed', 'no bridge']]);
  });

  test('a check time that cannot be kept is logged and the check goes on', async () => {
    const { backend, calls } = fakeUpdates({ settingsSet: () => Promise.reject('disk full') });
    await runStartupUpdateCheck(backend, NOW);
    expect(calls).toEqual(['status', 'check']);
    expect(errors).toEqual([['[updater] could not keep the check time', 'disk full']]);
  });
});

describe('checking', () => {
  test('an automatic check that fails leaves the page as it was; a requested one says so', async () => {
    updateStore.setState({ configured: true, phase: 'upToDate' });
    const { backend } = fakeUpdates({ updateCheck: () => Promise.reject('offline') });
    await checkForUpdate(backend, false);
    expect(phase()).toBe('upToDate');
    await checkForUpdate(backend, true);
    expect(phase()).toBe('checkFailed');
    expect(errors).toEqual([['[updater] check failed', 'offline'], ['[updater] check failed', 'offline']]);
  });

  test('a check that finds nothing withdraws the banner of an earlier one', async () => {
    updateStore.setState({ configured: true });
    let answer: UpdateCheck = { available: true, version: '2.0.0' };
    const { backend } = fakeUpdates({ updateCheck: async () => answer });
    await checkForUpdate(backend, false);
    expect(updateStore.getState()).toMatchObject({ phase: 'available', version: '2.0.0', notice: true });
    answer = { available: false, version: null };
    await checkForUpdate(backend, true);
    expect(updateStore.getState()).toMatchObject({ phase: 'upToDate', version: null, notice: false });
  });

  test.each<[string, Partial<UpdateState>]>([
    ['not configured', { configured: false }],
    ['checking', { configured: true, phase: 'checking' }],
    ['downloading', { configured: true, phase: 'downloading' }],
    ['installed', { configured: true, phase: 'installed' }],
  ])('no check while %s', async (_name, patch) => {
    updateStore.setState(patch);
    const { backend, calls } = fakeUpdates();
    await checkForUpdate(backend, true);
    expect(calls).toEqual([]);
  });
});

describe('installing', () => {
  test('progress shows while downloading, then the update is installed', async () => {
    updateStore.setState({ configured: true, phase: 'available', version: '2.0.0', notice: true });
    let finish: (v: { version: string }) => void = () => undefined;
    const fake = fakeUpdates({ updateInstall: () => new Promise((r) => (finish = r)) });
    const running = installUpdate(fake.backend);
    expect(updateStore.getState()).toMatchObject({ phase: 'downloading', progress: { done: 0, total: null } });
    expect(progressFraction(updateStore.getState().progress)).toBeNull();
    fake.progress({ done: 50, total: 200 });
    expect(progressFraction(updateStore.getState().progress)).toBe(0.25);
    finish({ version: '2.0.1' });
    await running;
    expect(updateStore.getState()).toMatchObject({ phase: 'installed', version: '2.0.1', progress: null });
    expect(fake.listening()).toBe(false);
    // Installed is final for the launch.
    await installUpdate(fake.backend);
    await checkForUpdate(fake.backend, true);
    expect(fake.calls).toEqual([]);
  });

  test('a failed download can be tried again', async () => {
    updateStore.setState({ configured: true, phase: 'available', version: '2.0.0' });
    let fail = true;
    const fake = fakeUpdates({ updateInstall: async () => (fail ? Promise.reject('cut short') : { version: '2.0.0' }) });
    await installUpdate(fake.backend);
    expect(updateStore.getState()).toMatchObject({ phase: 'downloadFailed', progress: null });
    expect(fake.listening()).toBe(false);
    expect(errors).toEqual([['[updater] download or install failed', 'cut short']]);
    fail = false;
    await installUpdate(fake.backend);
    expect(phase()).toBe('installed');
  });

  test.each<[string, Partial<UpdateState>]>([
    ['without a version', { configured: true, phase: 'available', version: null }],
    ['up to date', { configured: true, phase: 'upToDate', version: '2.0.0' }],
    ['not configured', { configured: false, phase: 'available', version: '2.0.0' }],
  ])('no install %s', async (_name, patch) => {
    updateStore.setState(patch);
    const fake = fakeUpdates();
    await installUpdate(fake.backend);
    expect(fake.calls).toEqual([]);
  });

  test.each<[UpdateProgress | null, number | null]>([
    [null, null],
    [{ done: 10, total: null }, null],
    [{ done: 10, total: 0 }, null],
    [{ done: 10, total: -5 }, null],
    [{ done: 0, total: 100 }, 0],
    [{ done: 999, total: 1000 }, 0.999],
    [{ done: 150, total: 100 }, 1],
    [{ done: -1, total: 100 }, 0],
  ])('the share of %j is %s', (progress, fraction) => {
    expect(progressFraction(progress)).toBe(fraction);
  });

  test('reopening: only once installed; a failure is shown, a retry clears it', async () => {
    const relaunch = vi.fn(() => Promise.reject(new Error('no answer')));
    await reopenAfterUpdate(relaunch);
    expect(relaunch).not.toHaveBeenCalled();
    updateStore.setState({ configured: true, phase: 'installed' });
    await reopenAfterUpdate(relaunch);
    expect(updateStore.getState().reopenFailed).toBe(true);
    expect(errors[0]?.[0]).toBe('[updater] relaunch failed');
    let seen: boolean | undefined;
    await reopenAfterUpdate(async () => void (seen = updateStore.getState().reopenFailed));
    expect(seen).toBe(false);
    expect(updateStore.getState().reopenFailed).toBe(false);
  });
});

describe('the support prompt', () => {
  function fakeSupport(statuses: SupportStatus[]) {
    const calls: string[] = [];
    const backend: SupportBackend = {
      supportStatus: async () => (calls.push('status'), statuses.length > 1 ? statuses.shift()! : statuses[0]!),
      supportDismiss: async () => (calls.push('dismiss'), { configured: true, due: false }),
      supportOpen: async () => void calls.push('open'),
    };
    return { backend, calls };
  }
  const shows = (presenting = false): boolean => supportPromptShows(supportNoticeStore.getState(), presenting);
  const settled = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

  test('due at launch: shows once the boot and its check have ended, and not while presenting', async () => {
    const { backend } = fakeSupport([{ configured: true, due: true }]);
    let bootEnd: () => void = () => undefined;
    const stop = watchSupportNotice(backend, new Promise<void>((r) => (bootEnd = r)));
    await settled();
    expect(shows()).toBe(false);
    updateStore.setState({ phase: 'checking' });
    bootEnd();
    await settled();
    expect(shows()).toBe(false);
    updateStore.setState({ phase: 'upToDate' });
    expect(shows()).toBe(true);
    expect(shows(true)).toBe(false);
    stop();
  });

  test('never in a launch in which the update banner was wanted', async () => {
    const { backend } = fakeSupport([{ configured: true, due: true }]);
    const stop = watchSupportNotice(backend, Promise.resolve());
    updateStore.setState({ configured: true, phase: 'available', notice: true });
    updateStore.setState({ notice: false });
    await settled();
    expect(supportNoticeStore.getState()).toMatchObject({ ready: true, dueAtLaunch: true, updateShown: true });
    expect(shows()).toBe(false);
    stop();
  });

  test('becoming due while running waits for the next launch', async () => {
    const { backend } = fakeSupport([{ configured: true, due: false }, { configured: true, due: true }]);
    const stop = watchSupportNotice(backend, Promise.resolve());
    await settled();
    window.dispatchEvent(new Event('focus'));
    await settled();
    expect(supportNoticeStore.getState()).toMatchObject({ due: true, dueAtLaunch: false, ready: true });
    expect(shows()).toBe(false);
    stop();
  });

  test('closing it or pressing Support records the dismissal; it does not come back', async () => {
    for (const use of ['close', 'support'] as const) {
      supportNoticeStore.setState(INITIAL_SUPPORT_STATE, true);
      const { backend, calls } = fakeSupport([{ configured: true, due: true }]);
      const stop = watchSupportNotice(backend, Promise.resolve());
      await settled();
      expect(shows()).toBe(true);
      if (use === 'close') await dismissSupport(backend);
      else await Promise.all([openSupport(backend), dismissSupport(backend)]);
      expect(shows()).toBe(false);
      expect(calls).toEqual(use === 'close' ? ['status', 'dismiss'] : ['status', 'open', 'dismiss']);
      stop();
    }
  });

  test('failures are logged; a page that does not open says so in a toast', async () => {
    const backend: SupportBackend = {
      supportStatus: () => Promise.reject('gone'),
      supportDismiss: () => Promise.reject({ code: 'io', message: 'read-only' }),
      supportOpen: () => Promise.reject({ code: 'io', message: 'no browser' }),
    };
    const stop = watchSupportNotice(backend, Promise.resolve());
    await settled();
    expect(await openSupport(backend)).toBe(false);
    expect(toastStore.getState().toast?.message).toBe('Couldn’t open the page');
    await dismissSupport(backend);
    expect(supportNoticeStore.getState()).toMatchObject({ closed: true, due: false });
    expect(errors.map((e) => e[0])).toEqual(['[support] supportStatus failed', '[support] supportOpen failed', '[support] supportDismiss failed']);
    stop();
  });
});
