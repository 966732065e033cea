// The focus root: one topic's subtree shown as if it were the whole map. Setting it clears the search
// hits, keeps the selection inside the subtree and fits the map; a change of the document that
// removes the focus root leaves focus.
import type { ActionContext } from '../actions';
import { isAncestor, type DocumentStore } from '../model';
import type { ViewStore } from '../map/viewStore';
import { afterTwoFrames } from '../search/searchController';

/** Sets (or, with null or the document's root, leaves) the focus root. */
export function setFocusRoot(store: DocumentStore, view: ViewStore, ctx: ActionContext, id: string | null): void {
  const doc = store.doc;
  const next = id === null || id === doc.rootId || !doc.nodes.has(id) ? null : id;
  const v = view.getState();
  if (next === v.focusRootId) return;
  v.set({ focusRootId: next, hitIds: [], hitIndex: 0 });
  if (next !== null) {
    const inside = store.selection.ids.some((s) => s === next || isAncestor(doc, next, s));
    if (!inside) store.select([next], { anchorId: next });
  }
  const wasMap = view.getState().mode === 'map';
  afterTwoFrames(() => {
    if (wasMap && view.getState().mode === 'map') ctx.get('zoom')?.fit();
  });
}

/** Leaves focus when a change of the document removes the focus root; answers the undo. */
export function installFocusGuard(store: DocumentStore, view: ViewStore): () => void {
  return store.subscribe((state, prev) => {
    if (state.doc === prev.doc) return;
    const focus = view.getState().focusRootId;
    if (focus !== null && !state.doc.nodes.has(focus)) view.getState().set({ focusRootId: null });
  });
}
