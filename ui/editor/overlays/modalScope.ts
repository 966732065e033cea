// The modal scope shared by dialogs, the tour and the assistant's dialogs: the initial focus, a key
// layer that keeps Tab inside the container and consumes every key, the modal count, and the
// focus handed back on close.

import { createStore } from 'zustand/vanilla';
import { pushKeyLayer } from './keyLayers';

export interface ModalScopeOptions {
  /** Focused on opening; the first focusable element of the container when absent. */
  readonly initial?: HTMLElement | null;
  /** Sees every key the scope receives (after Tab handling). */
  readonly onKey?: (event: KeyboardEvent) => void;
}

/** The number of modal scopes open. */
export const modalCountStore = createStore<{ readonly count: number }>()(() => ({ count: 0 }));

export function modalCount(): number {
  return modalCountStore.getState().count;
}

const FOCUSABLE = [
  'button:not(:disabled)',
  'input:not(:disabled)',
  'textarea:not(:disabled)',
  'select:not(:disabled)',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** Enabled buttons and fields, links with an address, and elements with a tab index other than -1. */
export function focusableIn(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

/** Opens the scope; the returned function closes it (once). */
export function openModalScope(container: HTMLElement, options: ModalScopeOptions = {}): () => void {
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  (options.initial ?? focusableIn(container)[0])?.focus();
  const removeLayer = pushKeyLayer((event) => {
    if (event.key === 'Tab') trapTab(container, event);
    options.onKey?.(event);
    return true;
  });
  modalCountStore.setState((state) => ({ count: state.count + 1 }));
  let open = true;
  return () => {
    if (!open) return;
    open = false;
    removeLayer();
    modalCountStore.setState((state) => ({ count: Math.max(0, state.count - 1) }));
    if (before?.isConnected) before.focus();
  };
}

/** Tab wraps from the last element to the first, Shift+Tab back; from outside it enters at an end. */
function trapTab(container: HTMLElement, event: KeyboardEvent): void {
  const items = focusableIn(container);
  const first = items[0];
  const last = items[items.length - 1];
  if (!first || !last) {
    event.preventDefault();
    return;
  }
  const active = document.activeElement;
  const inside = active instanceof Node && container.contains(active);
  if (!inside) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}
