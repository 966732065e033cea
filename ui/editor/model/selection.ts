// Selection records and their normalisation against a document.
import type { MapDocument, Selection } from './types';

/** The root alone. */
export function defaultSelection(doc: MapDocument): Selection {
  return { ids: [doc.rootId], anchorId: doc.rootId, editingId: null, extraId: null };
}

/** A list of ids as a selection: the first id is the anchor. */
export function selectionOf(ids: readonly string[]): Selection {
  return { ids: ids.slice(), anchorId: ids[0] ?? null, editingId: null, extraId: null };
}

export type SelectionWish = Selection | readonly string[];

function isIdList(w: SelectionWish): w is readonly string[] {
  return Array.isArray(w);
}

/**
 * The wanted selection (or the fallback) with every identifier that the
 * document does not hold dropped; the root alone when nothing is left.
 */
export function normSelection(doc: MapDocument, wanted: SelectionWish | undefined, fallback?: SelectionWish): Selection {
  const w = wanted ?? fallback;
  if (w === undefined) return defaultSelection(doc);
  const sel = isIdList(w) ? selectionOf(w) : w;
  const ids = sel.ids.filter((id) => doc.nodes.has(id));
  const anchorId = sel.anchorId !== null && doc.nodes.has(sel.anchorId) ? sel.anchorId : (ids[0] ?? null);
  const editingId = sel.editingId !== null && doc.nodes.has(sel.editingId) ? sel.editingId : null;
  const x = sel.extraId;
  const extraId =
    x !== null && (doc.summaries.has(x) || doc.boundaries.has(x) || doc.relationships.has(x)) ? x : null;
  if (ids.length === 0 && extraId === null) return defaultSelection(doc);
  if (
    !isIdList(w) &&
    ids.length === sel.ids.length &&
    anchorId === sel.anchorId &&
    editingId === sel.editingId &&
    extraId === sel.extraId
  ) {
    return sel; // unchanged: keep the same object so views comparing by identity stay quiet
  }
  return { ids, anchorId, editingId, extraId };
}
