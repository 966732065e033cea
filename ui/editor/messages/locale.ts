// The current interface language: how it is chosen (page address, user's preference, system
// language) and the small observable store that components follow.

import { createStore } from 'zustand/vanilla';
import { readAppearance, writeAppearance, type Locale, type LocalePreference } from '../theme/appearance';

// The language names live with the stored appearance, which the first paint reads before this store.
export type { Locale, LocalePreference };

export interface LocaleStore {
  readonly locale: Locale;
  setLocale(locale: Locale): void;
}

/** Where a locale can come from, strongest first. */
export interface LocaleSources {
  /** The page address's "lang" parameter: null or absent when not given. */
  readonly param?: string | null;
  /** The user's stored preference. */
  readonly choice?: LocalePreference | null;
  /** A system language tag; the web view's language when absent. */
  readonly system?: string | null;
}

export const localeStore = createStore<LocaleStore>()((set) => ({
  locale: 'en',
  setLocale: (locale) => {
    if (typeof document !== 'undefined') document.documentElement.lang = locale;
    set({ locale });
  },
}));

export function setLocale(locale: Locale): void {
  localeStore.getState().setLocale(locale);
}

export function currentLocale(): Locale {
  return localeStore.getState().locale;
}

export function subscribeLocale(listener: (locale: Locale) => void): () => void {
  return localeStore.subscribe((state, previous) => {
    if (state.locale !== previous.locale) listener(state.locale);
  });
}

/** Any "zh" language (zh, zh-CN, zh-TW, zh_Hant, ZH) is Simplified Chinese; every other is English. */
export function localeOfLanguage(tag: string | null | undefined): Locale {
  return tag != null && /^zh(?:$|[^A-Za-z0-9])/i.test(tag) ? 'zh-Hans' : 'en';
}

/** The web view's language under the rule above; English when it reports none. */
export function systemLocale(): Locale {
  return localeOfLanguage(typeof navigator === 'undefined' ? undefined : navigator.language);
}

/**
 * A preference gives itself, or the system locale for "system" or none. Given sources, a non-empty
 * page parameter wins over the user's choice, which wins over the system language.
 */
export function resolveLocale(preference?: LocalePreference | null): Locale;
export function resolveLocale(sources: LocaleSources): Locale;
export function resolveLocale(arg?: LocalePreference | LocaleSources | null): Locale {
  const sources: LocaleSources = typeof arg === 'object' && arg !== null ? arg : { choice: arg };
  if (sources.param) return localeOfLanguage(sources.param);
  if (sources.choice === 'en' || sources.choice === 'zh-Hans') return sources.choice;
  return sources.system != null ? localeOfLanguage(sources.system) : systemLocale();
}

/** Whether the page address still fixes the language; only the user's own choice releases it. */
export function isLocalePinned(): boolean {
  return pinned;
}

/**
 * Sets the starting locale from the page address and the stored preference, before anything
 * renders. The "lang" parameter pins the language when present at all, even empty.
 */
export function initLocale(search: string = typeof location === 'undefined' ? '' : location.search): Locale {
  const param = new URLSearchParams(search).get('lang');
  pinned = param !== null;
  const locale = resolveLocale({ param, choice: readAppearance().locale });
  setLocale(locale);
  return locale;
}

/**
 * Stores the preference for the next first paint and shows it, unless the page address pins the
 * language; the user's own pick (`user` true) releases that pin for the rest of the page's life.
 */
export function applyLocalePreference(preference: LocalePreference, options: { user?: boolean } = {}): void {
  if (options.user) pinned = false;
  writeAppearance({ locale: preference });
  if (pinned) return;
  const next = resolveLocale(preference);
  if (next !== currentLocale()) setLocale(next);
}

let pinned = false;

if (typeof document !== 'undefined') initLocale();
