// Short messages about an outcome, with optional actions such as Undo: one at a time, each living
// 6 s of time not covered by the pointer.

import { createStore } from 'zustand/vanilla';

export interface ToastAction {
  readonly label: string;
  readonly run: () => void;
}
export interface Toast {
  readonly id: number;
  readonly message: string;
  readonly actions?: readonly ToastAction[];
}

export const TOAST_LIFETIME_MS = 6000;

export const toastStore = createStore<{ readonly toast: Toast | null }>()(() => ({ toast: null }));

/** Replaces the current toast; answers the new toast's id. */
export function showToast(toast: { readonly message: string; readonly actions?: readonly ToastAction[] }): number {
  const id = ++lastId;
  toastStore.setState({ toast: { ...toast, id } });
  return id;
}

/** Removes the current toast; with an id, only when it is still that toast. */
export function dismissToast(id?: number): void {
  const current = toastStore.getState().toast;
  if (current && (id === undefined || id === current.id)) toastStore.setState({ toast: null });
}

/** Dismisses the toast first, so the action (an undo, say) runs with the toast gone. */
export function runToastAction(toast: Toast, action: ToastAction): void {
  dismissToast(toast.id);
  action.run();
}

export interface Countdown {
  pause(): void;
  resume(): void;
  cancel(): void;
}

/** Calls `onEnd` after `ms` of running time; pausing keeps the time left for the resume. */
export function startCountdown(ms: number, onEnd: () => void): Countdown {
  let left = ms;
  let startedAt = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const resume = (): void => {
    if (timer !== undefined || left <= 0) return;
    startedAt = Date.now();
    timer = setTimeout(() => {
      timer = undefined;
      left = 0;
      onEnd();
    }, left);
  };
  const stop = (): void => {
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
  };
  resume();
  return {
    pause: () => {
      if (timer === undefined) return;
      stop();
      left = Math.max(0, left - (Date.now() - startedAt));
    },
    resume,
    cancel: () => {
      stop();
      left = 0;
    },
  };
}

let lastId = 0;
