// What the pointer does to the selection: a click with or without Shift and Cmd/Ctrl, and the
// selection rectangle's hits added to the selection of its start.
import type { LayoutResult, Rect } from '../layout';
import { visibleIds, type DocumentStore, type Selection } from '../model';
import { shownRootOf } from './shown';

export interface ClickKeys {
  readonly shift: boolean;
  /** Cmd or Ctrl. */
  readonly toggle: boolean;
}

/** The selection change of a click on a topic. */
export function clickSelect(store: DocumentStore, id: string, keys: ClickKeys, focusRootId: string | null = null): void {
  const sel = store.selection;
  if (keys.toggle) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    store.select(ids, { anchorId: ids.includes(id) ? id : (ids[0] ?? null) });
    return;
  }
  const anchor = sel.anchorId;
  if (keys.shift && anchor !== null) {
    const shown = visibleIds(store.doc, shownRootOf(store.doc, focusRootId));
    const from = shown.indexOf(anchor);
    const to = shown.indexOf(id);
    if (from >= 0 && to >= 0) {
      store.select(shown.slice(Math.min(from, to), Math.max(from, to) + 1), { anchorId: anchor });
      return;
    }
  }
  if (sel.ids.length === 1 && sel.ids[0] === id && sel.editingId === null) return;
  store.select([id]);
}

/** The laid-out topics whose boxes overlap a world rectangle (touching edges do not count), in layout order. */
export function rectHits(layout: LayoutResult, r: Rect): string[] {
  const hits: string[] = [];
  for (const id of layout.order) {
    const b = layout.rects.get(id)!;
    if (b.x < r.x + r.w && b.x + b.w > r.x && b.y < r.y + r.h && b.y + b.h > r.y) hits.push(id);
  }
  return hits;
}

/** The starting selection followed by the hits, without duplicates; the first hit becomes the anchor. */
export function withHits(start: Selection, hits: readonly string[]): { ids: string[]; anchorId: string | null } {
  const ids = [...start.ids];
  const seen = new Set(ids);
  for (const h of hits) {
    if (seen.has(h)) continue;
    seen.add(h);
    ids.push(h);
  }
  return { ids, anchorId: hits[0] ?? start.anchorId };
}
