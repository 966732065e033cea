// Presentation: the map full screen, one topic at a time with its children, stepped through in
// outline order with the keyboard. The order is fixed when it starts; the panels and the window's
// full-screen state are put back as they were when it ends.
import { editorServices, type ActionContext, type PresentationService } from '../actions';
import { stopEditing } from '../commands';
import { visibleIds, type DocumentStore } from '../model';
import type { ViewStore } from '../map/viewStore';
import { pushKeyLayer } from '../overlays/keyLayers';

/** The view's move to each topic. */
export const STEP_MS = 520;
/** Time for the full-screen switch and the panels to settle before the first and after the last step. */
export const SETTLE_MS = 350;

/** The window's full-screen state. */
export interface FullScreen {
  /** Enters full screen; answers whether the window already was (a failure counts as not). */
  enter(): Promise<boolean>;
  leave(): Promise<void>;
}

interface PresentationSnapshot {
  readonly mode: 'map' | 'outline';
  readonly library: boolean;
  readonly inspector: boolean;
  readonly chat: boolean;
}

export interface Presentation extends PresentationService {
  /** Shows the topic at index i of the order (clamped). */
  show(i: number): void;
  /** The number of topics in the running presentation's order. */
  count(): number;
  end(): void;
}

/** Full screen through the document's interface, in a plain browser. */
export const documentFullScreen: FullScreen = {
  async enter() {
    const was = document.fullscreenElement !== null;
    if (!was) await document.documentElement.requestFullscreen?.().catch(() => undefined);
    return was;
  },
  async leave() {
    if (document.fullscreenElement !== null) await document.exitFullscreen().catch(() => undefined);
  },
};

const NEXT_KEYS = new Set(['ArrowRight', 'ArrowDown', ' ', 'Enter', 'PageDown']);
const PREV_KEYS = new Set(['ArrowLeft', 'ArrowUp', 'Backspace', 'PageUp']);

export function createPresentation(view: ViewStore, fullScreen: FullScreen, ctx: ActionContext = editorServices): Presentation {
  let order: string[] = [];
  let snapshot: PresentationSnapshot | null = null;
  let removeKeys: (() => void) | null = null;
  let wasFullScreen: Promise<boolean> = Promise.resolve(false);
  let run = 0;
  const state = () => view.getState();
  const store = (): DocumentStore | undefined => ctx.get('store');
  const later = (fn: () => void, ms: number): void => void setTimeout(fn, ms);

  const show = (i: number): void => {
    if (order.length === 0 || !state().presenting) return;
    const at = Math.max(0, Math.min(order.length - 1, i));
    const id = order[at]!;
    state().set({ presentIndex: at, presentId: id });
    ctx.get('zoom')?.showTopic(id, STEP_MS);
  };

  const onKey = (e: KeyboardEvent): boolean => {
    const mod = e.metaKey || e.ctrlKey;
    if (e.key === 'Escape' || (e.key === 'Enter' && mod)) {
      e.preventDefault();
      end();
      return true;
    }
    const i = state().presentIndex;
    let step: number | null = null;
    if (!mod) {
      if (NEXT_KEYS.has(e.key)) step = i + 1;
      else if (PREV_KEYS.has(e.key)) step = i - 1;
      else if (e.key === 'Home') step = 0;
      else if (e.key === 'End') step = order.length - 1;
    }
    if (step !== null) {
      e.preventDefault();
      show(step);
      return true;
    }
    // Other keys never reach the keymap (Tab still moves the focus); chords go on to it.
    return !mod;
  };

  const start = (): void => {
    const s = store();
    if (!s) return;
    stopEditing(s);
    const v = state();
    const root = v.focusRootId !== null && s.doc.nodes.has(v.focusRootId) ? v.focusRootId : s.doc.rootId;
    order = visibleIds(s.doc, root);
    const at = s.selection.anchorId !== null ? order.indexOf(s.selection.anchorId) : -1;
    const first = at > 0 ? at : 0;
    snapshot = { mode: v.mode, library: v.libraryOpen, inspector: v.inspectorOpen, chat: v.chatOpen };
    wasFullScreen = fullScreen.enter().catch(() => false);
    v.set({
      searchOpen: false,
      hitIds: [],
      hitIndex: 0,
      presenting: true,
      mode: 'map',
      libraryOpen: false,
      inspectorOpen: false,
      chatOpen: false,
      presentIndex: first,
      presentId: order[first] ?? null,
    });
    removeKeys = pushKeyLayer(onKey);
    const mine = ++run;
    // Keys pressed meanwhile have moved the index already: the view goes to where it is now.
    later(() => {
      if (run === mine) show(state().presentIndex);
    }, SETTLE_MS);
  };

  const end = (): void => {
    if (!state().presenting) return;
    run++;
    removeKeys?.();
    removeKeys = null;
    const snap = snapshot;
    snapshot = null;
    const last = state().presentId;
    state().set({
      presenting: false,
      presentId: null,
      presentIndex: 0,
      libraryOpen: snap?.library ?? false,
      inspectorOpen: snap?.inspector ?? false,
      chatOpen: snap?.chat ?? false,
    });
    void wasFullScreen.then((was) => (was ? undefined : fullScreen.leave()));
    const s = store();
    if (s && last !== null && s.doc.nodes.has(last)) s.select([last], { anchorId: last });
    order = [];
    if (snap?.mode === 'outline') ctx.get('view')?.setMode('outline');
    else later(() => ctx.get('zoom')?.fit(), SETTLE_MS);
  };

  return {
    presenting: () => state().presenting,
    toggle: () => (state().presenting ? end() : start()),
    show,
    count: () => order.length,
    end,
  };
}
