import { describe, expect, test, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import type { SettingsState } from '../settings/settings';
import { closeTour, openTour, startTourWhenReady, type TourEnvironment, type TourState, type TourWatch } from './tourState';

const MAIN: TourEnvironment = { desktop: true, windowLabel: 'main', params: new URLSearchParams() };

function watch(stored: () => Promise<unknown> = () => Promise.resolve({})) {
  const settings = createStore<SettingsState>()(() => ({
    settings: { theme: 'system', locale: 'system', reducedMotion: 'system' },
    loaded: true,
  }));
  const w = {
    settings,
    view: createStore<{ presenting: boolean }>()(() => ({ presenting: false })),
    modals: createStore<{ count: number }>()(() => ({ count: 0 })),
    tour: createStore<TourState>()(() => ({ open: false, replay: false, run: 0 })),
    readStored: vi.fn(stored),
  } satisfies TourWatch;
  return w;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('when the tour opens by itself', () => {
  test.each([
    ['the main window', MAIN, true],
    ['another window', { ...MAIN, windowLabel: 'map-2' }, false],
    ['a plain browser without the parameter', { desktop: false, windowLabel: 'browser', params: new URLSearchParams() }, false],
    ['a plain browser with onboarding=1', { desktop: false, windowLabel: 'browser', params: new URLSearchParams('onboarding=1') }, true],
  ])('%s', async (_name, env, opens) => {
    const w = watch();
    startTourWhenReady(env, w);
    await settle();
    expect(w.tour.getState()).toMatchObject({ open: opens, replay: false });
  });

  test('a dialog already open keeps it waiting until the dialog is answered', async () => {
    const w = watch();
    w.modals.setState({ count: 1 });
    startTourWhenReady(MAIN, w);
    await settle();
    expect(w.tour.getState().open).toBe(false);
    expect(w.readStored).not.toHaveBeenCalled();
    w.modals.setState({ count: 0 });
    await settle();
    expect(w.tour.getState()).toMatchObject({ open: true, run: 1 });
  });

  test('a dialog opened during the fresh read delays the opening', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const w = watch(() => new Promise((r) => (answer = r)));
    startTourWhenReady(MAIN, w);
    w.modals.setState({ count: 1 });
    answer({});
    await settle();
    expect(w.tour.getState().open).toBe(false);
    w.modals.setState({ count: 0 });
    answer({});
    await settle();
    expect(w.tour.getState().open).toBe(true);
    expect(w.readStored).toHaveBeenCalledTimes(2);
  });

  test('another window recorded it: the fresh read finds it and the tour stays shut for good', async () => {
    const w = watch(() => Promise.resolve({ onboarded: true }));
    startTourWhenReady(MAIN, w);
    await settle();
    w.modals.setState({ count: 1 });
    w.modals.setState({ count: 0 });
    await settle();
    expect(w.tour.getState().open).toBe(false);
    expect(w.readStored).toHaveBeenCalledTimes(1);
  });

  test('a failed read counts as no answer; onboarded already in memory means no watching at all', async () => {
    const failing = watch(() => Promise.reject(new Error('gone')));
    startTourWhenReady(MAIN, failing);
    await settle();
    expect(failing.tour.getState().open).toBe(true);

    const seen = watch();
    seen.settings.setState({ settings: { ...seen.settings.getState().settings, onboarded: true } });
    startTourWhenReady(MAIN, seen);
    await settle();
    expect(seen.readStored).not.toHaveBeenCalled();
  });

  test('it opens once per page load', async () => {
    const w = watch();
    startTourWhenReady(MAIN, w);
    await settle();
    closeTour(w.tour, () => Promise.resolve());
    await settle();
    expect(w.tour.getState()).toMatchObject({ open: false, run: 1 });
  });
});

describe('closing', () => {
  test('an automatic tour records onboarded; a replay records nothing', () => {
    const tour = createStore<TourState>()(() => ({ open: false, replay: false, run: 0 }));
    const record = vi.fn(() => Promise.resolve());
    openTour(true, tour);
    closeTour(tour, record);
    expect(record).not.toHaveBeenCalled();
    openTour(false, tour);
    expect(tour.getState()).toMatchObject({ open: true, replay: false, run: 2 });
    closeTour(tour, record);
    closeTour(tour, record);
    expect(record).toHaveBeenCalledTimes(1);
  });

  test('a failed write is logged with the tag "onboarded"', async () => {
    const tour = createStore<TourState>()(() => ({ open: true, replay: false, run: 1 }));
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    closeTour(tour, () => Promise.reject(new Error('disk full')));
    await settle();
    expect(log).toHaveBeenCalledWith('onboarded', expect.any(Error));
    log.mockRestore();
  });
});
