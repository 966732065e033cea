// The appearance copy kept in browser storage for the first paint, and applying the theme.
// The settings store owns the settings; this copy only lets the page paint right before they load.

import { isDesktop, shellOp } from '../../platform/ipc';

export type Locale = 'en' | 'zh-Hans';
/** The stored choice of language: a language, or "system" to follow the system language. */
export type LocalePreference = 'system' | Locale;
export type ThemePreference = 'system' | 'light' | 'dark';
/** Whether motion is reduced: "on" reduces, "off" does not, "system" follows the system. */
export type MotionPreference = 'system' | 'on' | 'off';

export interface Appearance {
  readonly theme: ThemePreference;
  readonly locale: LocalePreference;
  readonly reducedMotion: MotionPreference;
}

export const APPEARANCE_KEY = 'qv:appearance';
/** An older build kept only the language here; read when the appearance copy is missing, never written. */
export const LEGACY_LOCALE_KEY = 'qv:locale';

export const DEFAULT_APPEARANCE: Appearance = { theme: 'system', locale: 'system', reducedMotion: 'system' };

/** Keeps each field only when it is one of its listed texts; anything else becomes the default. */
export function normaliseAppearance(value: unknown): Appearance {
  const record = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const field = (name: keyof Appearance): unknown => (Object.hasOwn(record, name) ? record[name] : undefined);
  return {
    theme: pick(field('theme'), THEMES, DEFAULT_APPEARANCE.theme),
    locale: pick(field('locale'), LOCALES, DEFAULT_APPEARANCE.locale),
    reducedMotion: pick(field('reducedMotion'), MOTIONS, DEFAULT_APPEARANCE.reducedMotion),
  };
}

/** The stored copy; the defaults when storage is missing, refuses access or holds something unparsable. */
export function readAppearance(): Appearance {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return DEFAULT_APPEARANCE;
    const text = storage.getItem(APPEARANCE_KEY);
    if (text !== null) return normaliseAppearance(JSON.parse(text));
    return normaliseAppearance({ locale: storage.getItem(LEGACY_LOCALE_KEY) });
  } catch {
    return DEFAULT_APPEARANCE;
  }
}

/** Merges the given fields into the stored copy; a storage failure is ignored. */
export function writeAppearance(partial: Partial<Appearance>): void {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return;
    const merged: Record<string, unknown> = { ...readAppearance() };
    for (const [name, value] of Object.entries(partial)) if (value !== undefined) merged[name] = value;
    storage.setItem(APPEARANCE_KEY, JSON.stringify(normaliseAppearance(merged)));
  } catch {
    // Full or unavailable storage only costs the next first paint its remembered look.
  }
}

/**
 * "system" removes the root's "data-theme" so the stylesheet follows the system; "light" and "dark"
 * fix it. The page alone: the native window is left as it is.
 */
export function showTheme(theme: ThemePreference): void {
  const root = typeof document === 'undefined' ? null : document.documentElement;
  if (!root) return;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

/** Shows the theme on the page (`showTheme`); inside the desktop shell the native window's appearance follows, its failure ignored. */
export function applyTheme(theme: ThemePreference): void {
  showTheme(theme);
  if (!isDesktop) return;
  try {
    shellOp('window|set_theme', { theme: theme === 'system' ? null : theme }).catch(() => undefined);
  } catch {
    // The page has switched already; the window keeps its previous look.
  }
}

const THEMES = ['system', 'light', 'dark'] as const satisfies readonly ThemePreference[];
const LOCALES = ['system', 'en', 'zh-Hans'] as const satisfies readonly LocalePreference[];
const MOTIONS = ['system', 'on', 'off'] as const satisfies readonly MotionPreference[];

function pick<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}
