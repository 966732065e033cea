// The user's preferences: one record under the key "settings" of the key-value store file that the
// native side names, or of browser storage in a plain browser. Every stored value is checked field
// by field when it becomes the page's settings; a bad field falls back to its default.

import { createStore } from 'zustand/vanilla';
import { isPlainObject } from '../../platform/plainObject';
import { SerialQueue } from '../../platform/serialQueue';
import { invoke, isDesktop, listen, shellOp, type JsonValue } from '../../platform/ipc';
import type { LocalePreference } from '../messages/locale';
import {
  normaliseAppearance,
  readAppearance,
  writeAppearance,
  type MotionPreference,
  type ThemePreference,
} from '../theme/appearance';

export type SidebarSort = 'edited' | 'titleAsc' | 'titleDesc';
export type JsonObject = { readonly [key: string]: JsonValue };
/** The assistant's own record: kept as a JSON object here and checked by the assistant where it reads it. */
export type StoredAssistantSettings = JsonObject;

export interface Settings {
  readonly theme: ThemePreference;
  readonly locale: LocalePreference;
  readonly reducedMotion: MotionPreference;
  readonly checkUpdates?: boolean;
  readonly confirmPurge?: boolean;
  /** Milliseconds since 1970 of the last automatic update check. */
  readonly updateCheckedAt?: number;
  readonly sidebarSort?: SidebarSort;
  readonly onboarded?: boolean;
  readonly assistant?: StoredAssistantSettings;
}
export type SettingsField = keyof Settings;

export interface SettingsState {
  readonly settings: Settings;
  readonly loaded: boolean;
}

/** Where the record is kept: the native key-value store, or browser storage. */
export interface SettingsBackend {
  /** The key's stored value, or undefined when the key is absent. */
  get(key: string): Promise<unknown>;
  set(key: string, value: JsonValue): Promise<void>;
  /** Writes the file at once; only the native store has it. */
  save?(): Promise<void>;
}

export const SETTINGS_KEY = 'settings';
export const BROWSER_SETTINGS_KEY = 'qv:settings';
export const STORE_CHANGE_EVENT = 'store://change';
/** Keys of earlier builds, removed from the store file when the page opens it. */
export const LEGACY_STORE_KEYS = ['recent', 'pinned'] as const;
export const SIDEBAR_SORTS = ['edited', 'titleAsc', 'titleDesc'] as const satisfies readonly SidebarSort[];

export const settingsStore = createStore<SettingsState>()(() => ({
  settings: { ...readAppearance() },
  loaded: false,
}));

export function currentSettings(): Settings {
  return settingsStore.getState().settings;
}

export function sidebarSortOf(settings: Settings): SidebarSort {
  return isSidebarSort(settings.sidebarSort) ? settings.sidebarSort : 'edited';
}
export function checkUpdatesOf(settings: Settings): boolean {
  return settings.checkUpdates !== false;
}
export function confirmPurgeOf(settings: Settings): boolean {
  return settings.confirmPurge !== false;
}

/**
 * The stored value as the page's settings: the appearance fields fall back to "system", the other
 * known fields are dropped when of the wrong type, and unknown fields are kept so that writing the
 * record back does not lose what a newer build stored.
 */
export function validateSettings(value: unknown): Settings {
  const stored = isJsonObject(value) ? value : {};
  const record: Record<string, unknown> = {};
  for (const [name, field] of Object.entries(stored)) {
    if (name !== '__proto__') record[name] = field;
  }
  Object.assign(record, normaliseAppearance(stored));
  for (const [name, valid] of FIELD_CHECKS) {
    if (Object.hasOwn(record, name) && !valid(record[name])) delete record[name];
  }
  return record as unknown as Settings;
}

/** The single entry through which a stored value becomes the page's settings. */
export function applyStoredSettings(key: string, value: unknown): void {
  if (key !== SETTINGS_KEY || value === undefined) return;
  const settings = validateSettings(value);
  settingsStore.setState({ settings });
  writeAppearance({ theme: settings.theme, locale: settings.locale, reducedMotion: settings.reducedMotion });
}

/**
 * Opens the backend (the native store, or browser storage in a plain browser), removes the legacy
 * keys, follows changes made elsewhere and reads the record once. Rejects when the native store
 * cannot be opened; `loaded` then stays false and writes reject.
 */
export function loadSettings(): Promise<void> {
  loading ??= openBackend().then(async (backend) => {
    await reloadWith(backend);
    settingsStore.setState({ loaded: true });
    return backend;
  });
  return loading.then(() => undefined);
}

/** Applies the value in memory at once, then stores it. */
export async function writeSettingsKey(key: string, value: JsonValue): Promise<void> {
  applyStoredSettings(key, value);
  await (await backend()).set(key, value);
}

/** Every field change goes through here: the current record with one field replaced. */
export function setSetting<K extends SettingsField>(field: K, value: Settings[K]): Promise<void> {
  return writeSettingsKey(SETTINGS_KEY, toJson({ ...currentSettings(), [field]: value }));
}

/** Overlays the fields and writes the file at once. */
export async function mergeSettingsNow(partial: Partial<Settings>): Promise<void> {
  await writeSettingsKey(SETTINGS_KEY, toJson({ ...currentSettings(), ...partial }));
  await (await backend()).save?.();
}

/** The record as stored, unchecked; undefined when nothing is stored. */
export async function readStoredSettings(): Promise<unknown> {
  return (await backend()).get(SETTINGS_KEY);
}

/** Browser storage under "qv:settings": a JSON object of keys, unparsable text counting as empty. */
export function browserSettingsBackend(storage: Storage): SettingsBackend {
  const readAll = (): Record<string, unknown> => {
    try {
      const parsed: unknown = JSON.parse(storage.getItem(BROWSER_SETTINGS_KEY) ?? '{}');
      return isJsonObject(parsed) ? { ...parsed } : {};
    } catch {
      return {};
    }
  };
  return {
    get: (key) => Promise.resolve(ownValue(readAll(), key)),
    set: async (key, value) => {
      const all = readAll();
      Object.defineProperty(all, key, { value, enumerable: true, writable: true, configurable: true });
      storage.setItem(BROWSER_SETTINGS_KEY, JSON.stringify(all));
    },
  };
}

/**
 * The native key-value store file `path`. Each write sets the key and then saves the file; writes
 * run one after another, because the native side runs store calls on a pool of threads and two
 * writes in flight could otherwise land in the wrong order.
 */
export function desktopSettingsBackend(path: string): SettingsBackend {
  const queue = new SerialQueue();
  return {
    get: (key) => queue.run(() => storeGet(path, key)),
    set: (key, value) =>
      queue.run(async () => {
        await shellOp('store|set', { path, key, value });
        await shellOp('store|save', { path });
      }),
    save: () => queue.run(async () => void (await shellOp('store|save', { path }))),
  };
}

// ---------------------------------------------------------------------------------------------

type FieldCheck = readonly [SettingsField, (value: unknown) => boolean];

const isBoolean = (value: unknown): boolean => typeof value === 'boolean';
const FIELD_CHECKS: readonly FieldCheck[] = [
  ['checkUpdates', isBoolean],
  ['confirmPurge', isBoolean],
  ['updateCheckedAt', (value) => typeof value === 'number' && Number.isFinite(value)],
  ['sidebarSort', isSidebarSort],
  ['onboarded', isBoolean],
  ['assistant', isJsonObject],
];

function isSidebarSort(value: unknown): value is SidebarSort {
  return typeof value === 'string' && (SIDEBAR_SORTS as readonly string[]).includes(value);
}

function isJsonObject(value: unknown): value is JsonObject {
  return isPlainObject(value);
}

function ownValue(record: Readonly<Record<string, unknown>>, key: string): unknown {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

/** Settings hold only JSON values: the record passed the checks above or came from JSON. */
function toJson(settings: Settings): JsonValue {
  return settings as unknown as JsonValue;
}

let loading: Promise<SettingsBackend> | undefined;

function backend(): Promise<SettingsBackend> {
  return loading ?? Promise.reject(new Error('the settings are not loaded'));
}

async function reloadWith(target: SettingsBackend): Promise<void> {
  applyStoredSettings(SETTINGS_KEY, await target.get(SETTINGS_KEY));
}

async function openBackend(): Promise<SettingsBackend> {
  if (!isDesktop) {
    const target = browserSettingsBackend(localStorage);
    window.addEventListener('storage', (event) => {
      // Another tab changed the record; this tab's own writes raise no storage event.
      if (event.key === BROWSER_SETTINGS_KEY || event.key === null) void reloadWith(target);
    });
    return target;
  }
  const path = await invoke<unknown>('settings_path');
  if (typeof path !== 'string' || path === '') throw new Error('the settings file has no name');
  await shellOp('store|load', { path });
  let removed = false;
  for (const key of LEGACY_STORE_KEYS) {
    if ((await shellOp<unknown>('store|delete', { path, key })) === true) removed = true;
  }
  if (removed) await shellOp('store|save', { path });
  listen<unknown>(STORE_CHANGE_EVENT, (payload) => {
    const change = storeChangeOf(payload);
    if (change && change.path === path) applyStoredSettings(change.key, change.value);
  });
  return desktopSettingsBackend(path);
}

async function storeGet(path: string, key: string): Promise<unknown> {
  const answer = await shellOp<unknown>('store|get', { path, key });
  if (!isJsonObject(answer) || typeof answer.exists !== 'boolean') throw new Error('unexpected answer from the store');
  return answer.exists ? ownValue(answer, 'value') : undefined;
}

interface StoreChange {
  readonly path: string;
  readonly key: string;
  /** undefined when the key was removed. */
  readonly value: unknown;
}

/** A change notification {path, key, value?}; anything else is ignored. */
function storeChangeOf(payload: unknown): StoreChange | undefined {
  if (!isJsonObject(payload)) return undefined;
  const { path, key } = payload;
  if (typeof path !== 'string' || typeof key !== 'string') return undefined;
  return { path, key, value: ownValue(payload, 'value') };
}
