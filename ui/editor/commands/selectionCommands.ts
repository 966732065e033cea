// Selection commands: select all shown topics, select the shown root, and step the selection
// on the map (by direction) or in the outline (by row).
import { visibleIds } from '../model';
import { anchorOf, shownRootOf, type CommandEnv } from './scope';

export type Direction = 'up' | 'down' | 'left' | 'right';

/** The topic in a direction from a topic in the current layout, or null (the map's spatial navigation). */
export type SpatialFinder = (fromId: string, direction: Direction) => string | null;

/** Selects every shown topic from the shown root; the anchor stays when it is among them. */
export function selectAllVisible(env: CommandEnv): void {
  const { store } = env;
  const ids = visibleIds(store.doc, shownRootOf(env));
  const anchor = store.selection.anchorId;
  store.select(ids, { anchorId: anchor !== null && ids.includes(anchor) ? anchor : (ids[0] ?? null) });
}

/** Selects the shown root alone. */
export function selectRoot(env: CommandEnv): void {
  env.store.select([shownRootOf(env)]);
}

/** Steps to the topic in a direction from the anchor; with `extend` it joins the selection as its anchor. */
export function moveSelectionSpatial(env: CommandEnv, direction: Direction, extend: boolean, find: SpatialFinder): boolean {
  const { store } = env;
  const target = find(anchorOf(store.doc, store.selection), direction);
  if (target === null || !store.doc.nodes.has(target)) return false;
  if (!extend) {
    store.select([target]);
  } else {
    const ids = store.selection.ids.includes(target) ? store.selection.ids : [...store.selection.ids, target];
    store.select(ids, { anchorId: target });
  }
  return true;
}

/**
 * Steps one shown row up or down from the anchor, clamped to the first and last row. With
 * `extend`, stepping onto a selected row drops the row left behind; otherwise the row is added.
 */
export function moveSelectionRow(env: CommandEnv, step: -1 | 1, extend: boolean): boolean {
  const { store } = env;
  const rows = visibleIds(store.doc, shownRootOf(env));
  const anchor = anchorOf(store.doc, store.selection);
  const at = rows.indexOf(anchor);
  const row = rows[at < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, at + step))];
  if (row === undefined) return false;
  if (!extend) {
    store.select([row]);
    return true;
  }
  const sel = store.selection.ids;
  const ids = sel.includes(row) ? sel.filter((id) => id !== anchor || id === row) : [...sel, row];
  store.select(ids, { anchorId: row });
  return true;
}
