// The first-run tour's state and when it opens by itself: once, in the main window, when the
// settings are loaded and nothing else (a dialog, a presentation) is in the way. Just before opening
// it reads the settings afresh from their file, so a tour seen in another window is not shown again.
// Closing a tour that opened by itself records `onboarded`; a replay from the settings page does not.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { isPlainObject } from '../../platform/plainObject';
import { viewStore } from '../map/viewStore';
import { modalCountStore } from '../overlays/modalScope';
import { readStoredSettings, setSetting, settingsStore, type SettingsState } from '../settings/settings';

export interface TourState {
  readonly open: boolean;
  /** Opened from the settings page: closing it records nothing. */
  readonly replay: boolean;
  /** Grows at every opening, so that each opening starts on the first page. */
  readonly run: number;
}

export const TOUR_PAGES = ['keyboard', 'views', 'formats', 'assistant'] as const;
export type TourPage = (typeof TOUR_PAGES)[number];

export const tourStore = createStore<TourState>()(() => ({ open: false, replay: false, run: 0 }));

export function openTour(replay: boolean, tour: StoreApi<TourState> = tourStore): void {
  tour.setState((s) => ({ open: true, replay, run: s.run + 1 }));
}

/** Closes the open tour; one that opened by itself is recorded as seen. */
export function closeTour(tour: StoreApi<TourState> = tourStore, record: () => Promise<void> = () => setSetting('onboarded', true)): void {
  const { open, replay } = tour.getState();
  if (!open) return;
  tour.setState({ open: false });
  if (!replay) record().catch((e: unknown) => console.error('onboarded', e));
}

export interface TourEnvironment {
  readonly desktop: boolean;
  readonly windowLabel: string;
  readonly params: URLSearchParams;
}

/** The stores and the file read that the automatic start watches; the page's own by default. */
export interface TourWatch {
  readonly settings: StoreApi<SettingsState>;
  readonly view: StoreApi<{ readonly presenting: boolean }>;
  readonly modals: StoreApi<{ readonly count: number }>;
  readonly tour: StoreApi<TourState>;
  /** The stored settings record as the file holds it now. */
  readonly readStored: () => Promise<unknown>;
}

const PAGE_WATCH: TourWatch = {
  settings: settingsStore,
  view: viewStore,
  modals: modalCountStore,
  tour: tourStore,
  readStored: readStoredSettings,
};

/**
 * Opens the tour by itself once it may and nothing is in the way; called once at the end of the
 * page's start-up. Answers a function that stops watching.
 */
export function startTourWhenReady(env: TourEnvironment, watch: TourWatch = PAGE_WATCH): () => void {
  const place = env.desktop ? env.windowLabel === 'main' : env.params.get('onboarding') === '1';
  const eligible = (): boolean => place && watch.settings.getState().settings.onboarded !== true;
  const ready = (): boolean =>
    watch.settings.getState().loaded && !watch.view.getState().presenting && watch.modals.getState().count === 0 && !watch.tour.getState().open;
  if (!eligible()) return () => undefined;

  let finished = false;
  let reading = false;
  const stops: (() => void)[] = [];
  const finish = (): void => {
    finished = true;
    for (const stop of stops.splice(0)) stop();
  };
  const check = (): void => {
    if (finished || reading) return;
    if (!eligible()) return finish();
    if (!ready()) return;
    reading = true;
    watch
      .readStored()
      .catch(() => undefined)
      .then((stored) => {
        reading = false;
        if (finished) return;
        if (isPlainObject(stored) && stored.onboarded === true) return finish();
        if (ready()) {
          finish();
          openTour(false, watch.tour);
        }
      });
  };
  stops.push(watch.settings.subscribe(check), watch.view.subscribe(check), watch.modals.subscribe(check), watch.tour.subscribe(check));
  check();
  return finish;
}
