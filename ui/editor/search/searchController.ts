// The search bar's behaviour: typing, stepping, opening and closing, and revealing a hit. Its state
// lives in the view store (`searchOpen`, `query`, `hitIds`, `hitIndex`); the document comes from the
// store service and a hit is brought into view through the reveal service of the view shown now.
import { editorServices, type ActionContext, type SearchService } from '../actions';
import { ancestorsOf, type DocumentStore } from '../model';
import type { ViewStore } from '../map/viewStore';
import { searchTopics, stepIndex } from './searchTopics';

export interface SearchController extends SearchService {
  /** The field's text changed. */
  type(query: string): void;
  /** Calls `listener` each time the field should take the focus with its text selected. */
  onFocusRequest(listener: () => void): () => void;
}

/** Runs `fn` after two animation frames, when the layout has followed a change. */
export function afterTwoFrames(fn: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

/**
 * Expands the topic's collapsed ancestors in one undo step "Reveal", then, after two frames, brings
 * it into view in the map or the outline.
 */
export function revealTopic(store: DocumentStore, ctx: ActionContext, id: string): void {
  const doc = store.doc;
  if (!doc.nodes.has(id)) return;
  const collapsed = ancestorsOf(doc, id)
    .reverse()
    .filter((a) => doc.nodes.get(a)?.collapsed === true);
  if (collapsed.length > 0) {
    store.batch('Reveal', () => {
      for (const a of collapsed) store.dispatch({ type: 'node.collapse', id: a, collapsed: false });
    });
  }
  afterTwoFrames(() => {
    if (store.doc.nodes.has(id)) ctx.get('reveal')?.showTopic(id);
  });
}

export function createSearchController(view: ViewStore, ctx: ActionContext = editorServices): SearchController {
  const focusListeners = new Set<() => void>();
  const state = () => view.getState();
  const root = () => state().focusRootId;

  const requestFocus = (): void => {
    requestAnimationFrame(() => {
      for (const l of focusListeners) l();
    });
  };

  const reveal = (id: string | undefined): void => {
    const store = ctx.get('store');
    if (id !== undefined && store) revealTopic(store, ctx, id);
  };

  const type = (query: string): void => {
    const store = ctx.get('store');
    const hitIds = store ? searchTopics(store.doc, query, root()) : [];
    state().set({ query, hitIds, hitIndex: 0 });
    reveal(hitIds[0]);
  };

  const open = (): void => {
    if (!state().searchOpen) {
      state().set({ searchOpen: true });
      if (state().query !== '') type(state().query);
    }
    requestFocus();
  };

  const close = (): void => {
    const s = state();
    if (!s.searchOpen) return;
    const current = s.hitIds[s.hitIndex];
    s.set({ searchOpen: false, hitIds: [], hitIndex: 0 });
    const store = ctx.get('store');
    if (store && current !== undefined && store.doc.nodes.has(current)) store.select([current], { anchorId: current });
    // The view shown takes the keys back, without scrolling.
    const target = document.querySelector<HTMLElement>(s.mode === 'map' ? '.qv-map' : '.qv-outline__col');
    target?.focus({ preventScroll: true });
  };

  const step = (d: 1 | -1): void => {
    const s = state();
    if (!s.searchOpen) {
      open();
      return;
    }
    const store = ctx.get('store');
    const hitIds = store ? searchTopics(store.doc, s.query, root()) : [];
    if (hitIds.length === 0) {
      s.set({ hitIds, hitIndex: 0 });
      return;
    }
    const hitIndex = stepIndex(hitIds, s.hitIds[s.hitIndex] ?? null, d);
    s.set({ hitIds, hitIndex });
    reveal(hitIds[hitIndex]);
  };

  return {
    isOpen: () => state().searchOpen,
    open,
    close,
    toggle: () => (state().searchOpen ? close() : open()),
    step,
    type,
    onFocusRequest(listener) {
      focusListeners.add(listener);
      return () => focusListeners.delete(listener);
    },
  };
}
