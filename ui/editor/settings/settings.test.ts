import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { JsonValue } from '../../platform/ipc';
import { validateSettings, type Settings } from './settings';

type SettingsModule = typeof import('./settings');

/** A fresh copy of the module (and of the bridge client, which decides `isDesktop` when imported). */
async function freshSettings(): Promise<SettingsModule> {
  vi.resetModules();
  return import('./settings');
}

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  delete window.__TRELLUNE_IPC__;
});

describe('checking a stored record', () => {
  test.each<[string, unknown, Settings]>([
    ['nothing usable', 'dark', { theme: 'system', locale: 'system', reducedMotion: 'system' }],
    ['an array', [1], { theme: 'system', locale: 'system', reducedMotion: 'system' }],
    [
      'every field valid',
      {
        theme: 'dark', locale: 'zh-Hans', reducedMotion: 'on', checkUpdates: false, confirmPurge: false,
        updateCheckedAt: 1700000000000, sidebarSort: 'titleDesc', onboarded: true, assistant: { keys: {} },
      },
      {
        theme: 'dark', locale: 'zh-Hans', reducedMotion: 'on', checkUpdates: false, confirmPurge: false,
        updateCheckedAt: 1700000000000, sidebarSort: 'titleDesc', onboarded: true, assistant: { keys: {} },
      },
    ],
    [
      'every field of the wrong type falls back alone',
      {
        theme: 'sepia', locale: 5, reducedMotion: 'off', checkUpdates: 'no', confirmPurge: 0,
        updateCheckedAt: '1700000000000', sidebarSort: 'size', onboarded: 'yes', assistant: [],
      },
      { theme: 'system', locale: 'system', reducedMotion: 'off' },
    ],
    ['a number that is not finite', { updateCheckedAt: 1e400 }, { theme: 'system', locale: 'system', reducedMotion: 'system' }],
    [
      'unknown fields are kept, prototype keys are not',
      JSON.parse('{"zoomHints":true,"__proto__":{"theme":"dark"}}'),
      { theme: 'system', locale: 'system', reducedMotion: 'system', zoomHints: true } as Settings,
    ],
  ])('%s', (_name, stored, expected) => {
    const settings = validateSettings(stored);
    expect(settings).toEqual(expected);
    expect(Object.hasOwn(settings, '__proto__')).toBe(false);
  });

  test('field readers apply the defaults', async () => {
    const { sidebarSortOf, checkUpdatesOf, confirmPurgeOf } = await freshSettings();
    const bad = validateSettings({ checkUpdates: 'false', sidebarSort: 'size', confirmPurge: null });
    expect([sidebarSortOf(bad), checkUpdatesOf(bad), confirmPurgeOf(bad)]).toEqual(['edited', true, true]);
    const set = validateSettings({ checkUpdates: false, sidebarSort: 'titleAsc', confirmPurge: false });
    expect([sidebarSortOf(set), checkUpdatesOf(set), confirmPurgeOf(set)]).toEqual(['titleAsc', false, false]);
  });
});

describe('in a plain browser', () => {
  test('before loading: the defaults over the appearance copy; writes reject', async () => {
    localStorage.setItem('qv:appearance', '{"theme":"dark","locale":"en","reducedMotion":"on"}');
    const s = await freshSettings();
    expect(s.settingsStore.getState()).toEqual({
      settings: { theme: 'dark', locale: 'en', reducedMotion: 'on' },
      loaded: false,
    });
    await expect(s.setSetting('confirmPurge', false)).rejects.toThrow('the settings are not loaded');
  });

  test('loads, writes through "qv:settings" keeping other keys, and refreshes the appearance copy', async () => {
    localStorage.setItem('qv:settings', JSON.stringify({ other: 1, settings: { theme: 'light', checkUpdates: 'x' } }));
    const s = await freshSettings();
    await s.loadSettings();
    expect(s.settingsStore.getState().loaded).toBe(true);
    expect(s.currentSettings()).toEqual({ theme: 'light', locale: 'system', reducedMotion: 'system' });

    await s.setSetting('sidebarSort', 'titleAsc');
    await s.mergeSettingsNow({ updateCheckedAt: 42, theme: 'dark' });
    const stored = JSON.parse(localStorage.getItem('qv:settings') ?? '');
    expect(stored).toEqual({
      other: 1,
      settings: { theme: 'dark', locale: 'system', reducedMotion: 'system', sidebarSort: 'titleAsc', updateCheckedAt: 42 },
    });
    expect(JSON.parse(localStorage.getItem('qv:appearance') ?? '')).toMatchObject({ theme: 'dark' });
    expect(await s.readStoredSettings()).toEqual(stored.settings);

    // A fresh page reads back what was written.
    const again = await freshSettings();
    await again.loadSettings();
    expect(again.currentSettings()).toEqual(stored.settings);
  });

  test('unparsable storage reads as empty; two quick writes both land', async () => {
    localStorage.setItem('qv:settings', '{not json');
    const s = await freshSettings();
    await s.loadSettings();
    expect(s.currentSettings()).toEqual({ theme: 'system', locale: 'system', reducedMotion: 'system' });
    await Promise.all([s.setSetting('confirmPurge', false), s.setSetting('onboarded', true)]);
    expect(JSON.parse(localStorage.getItem('qv:settings') ?? '').settings).toMatchObject({
      confirmPurge: false,
      onboarded: true,
    });
  });

  test('another tab’s change arrives through the storage event; a record without theme gives "system"', async () => {
    localStorage.setItem('qv:settings', JSON.stringify({ settings: { theme: 'dark' } }));
    const s = await freshSettings();
    await s.loadSettings();
    expect(s.currentSettings().theme).toBe('dark');
    localStorage.setItem('qv:settings', JSON.stringify({ settings: { sidebarSort: 'titleDesc' } }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'qv:settings' }));
    await vi.waitFor(() => expect(s.currentSettings().sidebarSort).toBe('titleDesc'));
    expect(s.currentSettings().theme).toBe('system');
  });

  test('a deleted key changes nothing in memory', async () => {
    const s = await freshSettings();
    s.applyStoredSettings('settings', { theme: 'dark' });
    s.applyStoredSettings('settings', undefined);
    s.applyStoredSettings('other', { theme: 'light' });
    expect(s.currentSettings().theme).toBe('dark');
  });
});

/** The native side as the page sees it: commands, store operations and events over the bridge. */
class FakeShell {
  readonly files = new Map<string, Record<string, JsonValue>>();
  readonly saved = new Map<string, string>();
  readonly calls: string[] = [];
  private readonly handlers = new Map<string, (payload: unknown) => void>();
  settingsPath: JsonValue | Error = 'settings.json';

  install(): void {
    window.__TRELLUNE_IPC__ = {
      label: 'main',
      invoke: async (command, body) => this.invoke(command, JSON.parse(String(body)) as Record<string, JsonValue>),
      listen: (event, handler) => {
        this.handlers.set(event, handler);
        return () => this.handlers.delete(event);
      },
      channel: () => 0,
      closeChannel: () => undefined,
    };
  }

  emit(event: string, payload: unknown): void {
    this.handlers.get(event)?.(payload);
  }

  private async invoke(command: string, args: Record<string, JsonValue>): Promise<unknown> {
    if (command === 'settings_path') {
      if (this.settingsPath instanceof Error) throw this.settingsPath.message;
      return this.settingsPath;
    }
    const op = command.replace('plugin:store|', '');
    const path = String(args.path);
    const key = String(args.key);
    this.calls.push(op === 'get' || op === 'set' || op === 'delete' ? `${op} ${key}` : op);
    const data = this.files.get(path) ?? {};
    this.files.set(path, data);
    switch (op) {
      case 'load':
        return null;
      case 'get':
        return { exists: Object.hasOwn(data, key), value: data[key] ?? null };
      case 'set':
        data[key] = args.value ?? null;
        return null;
      case 'delete': {
        const had = Object.hasOwn(data, key);
        delete data[key];
        return had;
      }
      case 'save':
        this.saved.set(path, JSON.stringify(data, null, 2));
        return null;
      default:
        throw `store: unknown operation ${op}`;
    }
  }
}

describe('in the desktop shell', () => {
  test('opening removes the legacy keys only, and every write is set then saved', async () => {
    const shell = new FakeShell();
    shell.files.set('settings.json', { recent: [], pinned: [], windows: 1, settings: { theme: 'dark', confirmPurge: 3 } });
    shell.install();
    const s = await freshSettings();
    await s.loadSettings();
    expect(Object.keys(JSON.parse(shell.saved.get('settings.json') ?? '{}'))).toEqual(['windows', 'settings']);
    expect(s.currentSettings()).toEqual({ theme: 'dark', locale: 'system', reducedMotion: 'system' });

    shell.calls.length = 0;
    await s.setSetting('confirmPurge', false);
    await s.mergeSettingsNow({ updateCheckedAt: 5 });
    expect(shell.calls).toEqual(['set settings', 'save', 'set settings', 'save', 'save']);
    expect(JSON.parse(shell.saved.get('settings.json') ?? '').settings).toEqual({
      theme: 'dark', locale: 'system', reducedMotion: 'system', confirmPurge: false, updateCheckedAt: 5,
    });
  });

  test('change notifications of this store apply; others and removals are ignored', async () => {
    const shell = new FakeShell();
    shell.install();
    const s = await freshSettings();
    await s.loadSettings();
    shell.emit('store://change', { path: 'settings.json', key: 'settings', value: { theme: 'light', updateCheckedAt: 'soon' } });
    expect(s.currentSettings()).toEqual({ theme: 'light', locale: 'system', reducedMotion: 'system' });
    shell.emit('store://change', { path: 'settings.json', key: 'settings' });
    shell.emit('store://change', { path: 'other.json', key: 'settings', value: { theme: 'dark' } });
    shell.emit('store://change', 'garbage');
    expect(s.currentSettings().theme).toBe('light');
  });

  test('a failing settings_path rejects the load and leaves it unloaded', async () => {
    const shell = new FakeShell();
    shell.settingsPath = new Error('no store');
    shell.install();
    const s = await freshSettings();
    await expect(s.loadSettings()).rejects.toBe('no store');
    expect(s.settingsStore.getState().loaded).toBe(false);
    await expect(s.readStoredSettings()).rejects.toBe('no store');
  });
});
