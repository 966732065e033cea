// The page-wide motion setting: whether motion is reduced (the user's override, else the system's
// preference) and the move duration that follows from it. The root's "data-reduced-motion"
// mirrors it so the stylesheet switches CSS transitions off too.

import { createStore } from 'zustand/vanilla';

export interface MotionSettings {
  readonly reduced: boolean;
  /** Duration of topic moves in ms: 0 when motion is reduced. */
  readonly duration: number;
}

export const MOVE_DURATION_MS = 240;

export function motionSettings(): MotionSettings {
  return motionStore().getState().settings;
}

/** true reduces motion, false keeps it, null follows the system. */
export function setReducedMotionOverride(value: boolean | null): void {
  const store = motionStore();
  store.setState({ override: value });
  recompute(store);
}

interface MotionState {
  readonly override: boolean | null;
  readonly settings: MotionSettings;
}

type MotionStore = ReturnType<typeof createMotionStore>;

let store: MotionStore | undefined;

function createMotionStore() {
  return createStore<MotionState>()(() => ({ override: null, settings: { reduced: false, duration: MOVE_DURATION_MS } }));
}

/** Created on first use, so that importing this module touches neither the document nor media queries. */
function motionStore(): MotionStore {
  if (!store) {
    const created = createMotionStore();
    store = created;
    systemQuery()?.addEventListener('change', () => recompute(created));
    recompute(created);
  }
  return store;
}

function systemQuery(): MediaQueryList | undefined {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)')
    : undefined;
}

function recompute(target: MotionStore): void {
  const { override, settings } = target.getState();
  const reduced = override ?? systemQuery()?.matches ?? false;
  if (typeof document !== 'undefined') document.documentElement.toggleAttribute('data-reduced-motion', reduced);
  if (reduced !== settings.reduced) {
    target.setState({ settings: { reduced, duration: reduced ? 0 : MOVE_DURATION_MS } });
  }
}
