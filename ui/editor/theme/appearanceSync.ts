// Keeps the page's theme, motion and language in step with the settings, from the first paint on,
// and lets a "system" language follow changes of the system's preferred languages.

import type { StoreApi } from 'zustand/vanilla';
import { applyLocalePreference } from '../messages/locale';
import { applyTheme, type Appearance } from './appearance';
import { setReducedMotionOverride } from './motion';

/** The part of the settings store that the synchroniser reads. */
export interface AppearanceSource {
  readonly settings: Appearance;
}

/**
 * Starts the synchroniser once per page and returns its subscription; later calls return the same
 * one. Each setting is applied when it differs from the one applied last.
 */
export function startAppearanceSync(store: StoreApi<AppearanceSource>): () => void {
  if (running) return running;
  let last: Partial<Appearance> = {};
  const sync = (settings: Appearance): void => {
    if (settings.theme !== last.theme) applyTheme(settings.theme);
    if (settings.reducedMotion !== last.reducedMotion) {
      setReducedMotionOverride(settings.reducedMotion === 'system' ? null : settings.reducedMotion === 'on');
    }
    if (settings.locale !== last.locale) applyLocalePreference(settings.locale);
    last = settings;
  };
  const onLanguageChange = (): void => applyLocalePreference(store.getState().settings.locale);
  sync(store.getState().settings);
  const unsubscribe = store.subscribe((state) => sync(state.settings));
  if (typeof window !== 'undefined') window.addEventListener('languagechange', onLanguageChange);
  const stop = (): void => {
    unsubscribe();
    if (typeof window !== 'undefined') window.removeEventListener('languagechange', onLanguageChange);
    if (running === stop) running = undefined;
  };
  running = stop;
  return stop;
}

let running: (() => void) | undefined;
