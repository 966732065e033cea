// What the update banner and the support prompt ask of the outside world. In the application they
// call the native update and support commands by name; in a plain browser they are in-page
// imitations picked by the address parameters "updater" and "support", so every state of the two
// cards can be seen and tested without a build that has an update server or a support page.

import { mergeSettingsNow, type Settings } from '../editor/settings/settings';
import { isPlainObject } from '../platform/plainObject';
import { invoke, isDesktop, listen } from '../platform/ipc';
import { pageParams } from '../platform/desktop';

export interface UpdateCheck {
  readonly available: boolean;
  readonly version: string | null;
}
/** Bytes of the package received so far and its announced length (null when none was announced). */
export interface UpdateProgress {
  readonly done: number;
  readonly total: number | null;
}
export interface SupportStatus {
  readonly configured: boolean;
  readonly due: boolean;
}

export interface UpdateBackend {
  updateStatus(): Promise<{ readonly configured: boolean }>;
  updateCheck(): Promise<UpdateCheck>;
  updateInstall(): Promise<{ readonly version: string }>;
  /** Calls back with each progress payload; the answer stops listening. */
  onUpdateProgress(callback: (progress: UpdateProgress) => void): () => void;
  settingsSet(partial: Partial<Settings>): Promise<void>;
}

export interface SupportBackend {
  supportStatus(): Promise<SupportStatus>;
  supportDismiss(): Promise<SupportStatus>;
  supportOpen(): Promise<void>;
}

export const UPDATER_MODES = ['off', 'current', 'available', 'checkFail', 'downloadFail'] as const;
export type UpdaterMode = (typeof UPDATER_MODES)[number];
export const SUPPORT_MODES = ['off', 'on', 'due'] as const;
export type SupportMode = (typeof SUPPORT_MODES)[number];

// ---------------------------------------------------------------------------------------------
// Answers of the native side, checked where they enter the page.

function unexpected(command: string): Error {
  return new Error(`unexpected answer to ${command}`);
}

function asStatus(value: unknown): { configured: boolean } {
  if (isPlainObject(value) && typeof value.configured === 'boolean') return { configured: value.configured };
  throw unexpected('update_status');
}

function asCheck(value: unknown): UpdateCheck {
  if (isPlainObject(value) && typeof value.available === 'boolean') {
    const version = typeof value.version === 'string' ? value.version : null;
    return { available: value.available && version !== null, version };
  }
  throw unexpected('update_check');
}

function asInstalled(value: unknown): { version: string } {
  if (isPlainObject(value) && typeof value.version === 'string') return { version: value.version };
  throw unexpected('update_install');
}

/** A progress payload, or null when it is not one. */
export function asProgress(value: unknown): UpdateProgress | null {
  if (!isPlainObject(value) || typeof value.done !== 'number' || !Number.isFinite(value.done)) return null;
  const total = typeof value.total === 'number' && Number.isFinite(value.total) ? value.total : null;
  return { done: value.done, total };
}

function asSupportStatus(value: unknown, command: string): SupportStatus {
  if (isPlainObject(value) && typeof value.configured === 'boolean' && typeof value.due === 'boolean') {
    return { configured: value.configured, due: value.due };
  }
  throw unexpected(command);
}

export const nativeUpdateBackend: UpdateBackend = {
  updateStatus: async () => asStatus(await invoke<unknown>('update_status')),
  updateCheck: async () => asCheck(await invoke<unknown>('update_check')),
  updateInstall: async () => asInstalled(await invoke<unknown>('update_install')),
  onUpdateProgress(callback) {
    try {
      return listen<unknown>('update-progress', (payload) => {
        const progress = asProgress(payload);
        if (progress) callback(progress);
      });
    } catch (e) {
      console.error('[updater] progress not heard', e);
      return () => undefined;
    }
  },
  settingsSet: mergeSettingsNow,
};

export const nativeSupportBackend: SupportBackend = {
  supportStatus: async () => asSupportStatus(await invoke<unknown>('support_status'), 'support_status'),
  supportDismiss: async () => asSupportStatus(await invoke<unknown>('support_dismiss'), 'support_dismiss'),
  supportOpen: async () => void (await invoke<unknown>('support_open')),
};

// ---------------------------------------------------------------------------------------------
// Plain-browser imitations, for development and the browser tests only.

const DEMO_VERSION = '0.9.0';
const DEMO_TOTAL = 4 * 1024 * 1024;
/** Pause between imitated chunks, long enough to watch the bar move. */
export const DEMO_CHUNK_MS = 250;
const NOT_CONFIGURED = 'not_implemented: the updater is not configured (docs/updater.md)';

function modeOf<T extends string>(value: string | null, modes: readonly T[]): T {
  return modes.find((m) => m === value) ?? modes[0]!;
}

export function browserUpdateBackend(mode: UpdaterMode): UpdateBackend {
  const listeners = new Set<(progress: UpdateProgress) => void>();
  const emit = (progress: UpdateProgress): void => listeners.forEach((l) => l(progress));
  const pause = (): Promise<void> => new Promise((r) => setTimeout(r, DEMO_CHUNK_MS));
  return {
    updateStatus: () => Promise.resolve({ configured: mode !== 'off' }),
    async updateCheck() {
      if (mode === 'off') throw NOT_CONFIGURED;
      if (mode === 'checkFail') throw 'could not reach the update server';
      return mode === 'current' ? { available: false, version: null } : { available: true, version: DEMO_VERSION };
    },
    async updateInstall() {
      if (mode === 'off') throw NOT_CONFIGURED;
      if (mode === 'downloadFail') {
        // A server that announces no length, then breaks off.
        for (const done of [100_000, 300_000]) {
          await pause();
          emit({ done, total: null });
        }
        await pause();
        throw 'the download broke off';
      }
      for (let step = 1; step <= 4; step++) {
        await pause();
        emit({ done: (DEMO_TOTAL * step) / 4, total: DEMO_TOTAL });
      }
      return { version: DEMO_VERSION };
    },
    onUpdateProgress(callback) {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    settingsSet: mergeSettingsNow,
  };
}

export function browserSupportBackend(mode: SupportMode): SupportBackend {
  let dismissed = false;
  const status = (): SupportStatus => ({ configured: mode !== 'off', due: mode === 'due' && !dismissed });
  const refuse = { code: 'not_implemented', message: 'Support Quon is not configured (plugins.family)' };
  return {
    supportStatus: () => Promise.resolve(status()),
    async supportDismiss() {
      if (mode === 'off') throw refuse;
      dismissed = true;
      return status();
    },
    async supportOpen() {
      if (mode === 'off') throw refuse;
    },
  };
}

/** The backends of this page: the native commands, or the imitations the address asks for. */
export const updateBackend: UpdateBackend = isDesktop
  ? nativeUpdateBackend
  : browserUpdateBackend(modeOf(pageParams.get('updater'), UPDATER_MODES));
export const supportBackend: SupportBackend = isDesktop
  ? nativeSupportBackend
  : browserSupportBackend(modeOf(pageParams.get('support'), SUPPORT_MODES));
