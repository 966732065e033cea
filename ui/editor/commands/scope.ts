// What a command acts on: the open map's store and the focus root, and the parts of the
// selection that the commands read (anchor, targets, top-level topics).
import { topLevelIds, type DocumentStore, type MapDocument, type Selection } from '../model';

/** The open map's store and the topic shown as the root (null or absent for the whole map). */
export interface CommandEnv {
  readonly store: DocumentStore;
  readonly focusRootId?: string | null;
}

/** The selection's anchor when it names a topic, else its first topic, else the root. */
export function anchorOf(doc: MapDocument, sel: Selection): string {
  if (sel.anchorId !== null && doc.nodes.has(sel.anchorId)) return sel.anchorId;
  return sel.ids.find((id) => doc.nodes.has(id)) ?? doc.rootId;
}

/** The selected topics, or the anchor alone when none is selected. */
export function targetsOf(doc: MapDocument, sel: Selection): string[] {
  const ids = sel.ids.filter((id) => doc.nodes.has(id));
  return ids.length > 0 ? ids : [anchorOf(doc, sel)];
}

/** The focus root when it names a topic other than the root, else null. */
export function focusRootOf(env: CommandEnv): string | null {
  const f = env.focusRootId ?? null;
  return f !== null && f !== env.store.doc.rootId && env.store.doc.nodes.has(f) ? f : null;
}

/** The topic that the views show as the root: the focus root, else the document's root. */
export function shownRootOf(env: CommandEnv): string {
  return focusRootOf(env) ?? env.store.doc.rootId;
}

/** Top-level selected topics in document order, without the root (and the focus root when asked). */
export function topLevelSelection(env: CommandEnv, withoutFocusRoot = false): string[] {
  const { doc, selection } = env.store;
  const focus = withoutFocusRoot ? focusRootOf(env) : null;
  return topLevelIds(doc, selection.ids).filter((id) => id !== doc.rootId && id !== focus);
}

/** The ids of `ids` that share the parent of the first one, in the given order. */
export function siblingsOfFirst(doc: MapDocument, ids: readonly string[]): string[] {
  const first = ids[0] === undefined ? undefined : doc.nodes.get(ids[0]);
  if (!first) return [];
  return ids.filter((id) => doc.nodes.get(id)?.parentId === first.parentId);
}
