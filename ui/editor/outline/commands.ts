// The outline's editing commands: Return splits a title or adds a row, Backspace at the start
// merges a row into the one above, Tab indents, the arrow keys move the caret between rows. Each
// works on the title being edited, described by its text and caret, and on the row order; a
// command answering false leaves the key to the text field.
import {
  anchorOf,
  indentTopics,
  insertNewTopic,
  LABELS,
  moveAmongSiblings,
  outdentTopics,
  runKeepingEdit,
  setCollapsed,
  startEditing,
  type CommandEnv,
} from '../commands';
import type { OutlineRows } from './rows';

/** The title being edited: its text, the caret offset and the end of the selected text. */
export interface OutlineEditing {
  readonly id: string;
  readonly text: string;
  readonly start: number;
  readonly end: number;
}

/** What every outline command reads: the store, the focus root and the current rows. */
export interface OutlineEnv extends CommandEnv {
  readonly rows: OutlineRows;
  /** Runs a follow-up one event-loop turn later (tests pass their own). */
  readonly defer?: (fn: () => void) => void;
}

const titleOf = (env: OutlineEnv, id: string): string => env.store.doc.nodes.get(id)?.title ?? '';

/** Enter while a title is edited: a new row after it, or its text split at the caret. */
export function outlineReturn(env: OutlineEnv, info: OutlineEditing | null): boolean {
  if (info === null) return false;
  const { store, rows } = env;
  const topic = store.doc.nodes.get(info.id);
  if (!topic) return false;
  const text = info.text.slice(0, info.start) + info.text.slice(info.end);
  const c = info.start;
  const isRoot = info.id === rows.rootId;
  if (c >= text.length) {
    if (text !== topic.title) {
      store.dispatch({ type: 'node.setTitle', id: info.id, title: text }, { coalesceKey: `title:${info.id}` });
    }
    const parent = topic.parentId === null ? undefined : store.doc.nodes.get(topic.parentId);
    const asChild = isRoot || !parent || (!topic.collapsed && topic.childIds.length > 0);
    if (asChild) insertNewTopic(store, info.id, 0, LABELS.newTopic, {});
    else insertNewTopic(store, parent.id, parent.childIds.indexOf(info.id) + 1, LABELS.newTopic, {});
    return true;
  }
  if (isRoot) {
    startEditing(store, info.id, c);
    return true;
  }
  const parent = store.doc.nodes.get(topic.parentId!)!;
  runKeepingEdit(
    store,
    info.id,
    0,
    () =>
      store.batch(LABELS.splitTopic, () => {
        const at = parent.childIds.indexOf(info.id);
        const head = insertNewTopic(store, parent.id, at, LABELS.splitTopic, { title: text.slice(0, c), edit: false });
        if (head !== null) store.dispatch({ type: 'node.setTitle', id: info.id, title: text.slice(c) });
      }, { ids: [info.id], anchorId: info.id, editingId: info.id, extraId: null }),
    env.defer,
  );
  return true;
}

/** Backspace at the start of a title: merge into the row above, or delete an empty row. */
export function outlineBackspace(env: OutlineEnv, info: OutlineEditing | null): boolean {
  if (info === null || info.start !== 0 || info.end !== 0) return false;
  const { store, rows } = env;
  const topic = store.doc.nodes.get(info.id);
  const prevId = rows.step(info.id, -1);
  const prev = prevId === null ? undefined : store.doc.nodes.get(prevId);
  if (!topic || !prev || info.id === rows.rootId) return true;
  if (prev.childIds.length === 0 && prev.id !== rows.rootId) {
    const join = prev.title.length;
    store.batch(
      LABELS.mergeTopics,
      () => {
        store.dispatch({ type: 'node.setTitle', id: prev.id, title: prev.title + info.text });
        if (topic.childIds.length > 0) store.dispatch({ type: 'node.moveMany', ids: topic.childIds, parentId: prev.id });
        store.dispatch({ type: 'node.delete', id: topic.id });
      },
      [prev.id],
    );
    startEditing(store, prev.id, join);
    return true;
  }
  if (info.text === '' && topic.childIds.length === 0) {
    store.dispatch({ type: 'node.delete', id: topic.id }, { label: LABELS.deleteTopic, select: [prev.id] });
    startEditing(store, prev.id, 'end');
  }
  return true;
}

/** Tab and Shift+Tab while editing: indent or outdent the row and keep editing at the caret. */
export function outlineIndent(env: OutlineEnv, info: OutlineEditing | null, outdent: boolean): boolean {
  if (info === null) return false;
  runKeepingEdit(env.store, info.id, info.start, () => (outdent ? outdentTopics(env) : indentTopics(env)), env.defer);
  return true;
}

/** Moves the selected rows among their siblings; while editing, editing goes on at the caret. */
export function outlineMove(env: OutlineEnv, info: OutlineEditing | null, step: -1 | 1): boolean {
  if (info === null) return moveAmongSiblings(env, step);
  runKeepingEdit(env.store, info.id, info.start, () => moveAmongSiblings(env, step), env.defer);
  return true;
}

/**
 * Up or down from a title: `atEdge` says the caret is on its first line (up) or last line (down);
 * otherwise the key moves the caret inside the title. At the first or last row nothing happens.
 */
export function outlineStep(env: OutlineEnv, info: OutlineEditing | null, by: -1 | 1, atEdge: boolean): boolean {
  if (info === null || !atEdge) return false;
  const next = env.rows.step(info.id, by);
  if (next !== null) startEditing(env.store, next, Math.min(info.start, titleOf(env, next).length));
  return true;
}

/** Alt+Backspace: deletes the row and keeps its children, then edits the row above at its end. */
export function outlineDeleteRowKeepChildren(env: OutlineEnv, info: OutlineEditing | null): boolean {
  const { store, rows } = env;
  const id = info?.id ?? anchorOf(store.doc, store.selection);
  const prev = rows.step(id, -1);
  if (id === rows.rootId || prev === null || !store.doc.nodes.has(id)) return true;
  store.dispatch({ type: 'node.delete', id, keepChildren: true }, { label: LABELS.deleteTopicOnly, select: [prev] });
  startEditing(store, prev, 'end');
  return true;
}

/** Left on a row: collapses it when it is expanded with children, else selects its parent. */
export function outlineLeft(env: OutlineEnv): boolean {
  const { store, rows } = env;
  if (store.selection.editingId !== null) return false;
  const id = anchorOf(store.doc, store.selection);
  const t = store.doc.nodes.get(id);
  if (!t) return false;
  if (t.childIds.length > 0 && !t.collapsed) setCollapsed(env, [id], true);
  else if (id !== rows.rootId && t.parentId !== null) store.select([t.parentId]);
  return true;
}

/** Right on a row: expands it when it is collapsed, else selects its first child. */
export function outlineRight(env: OutlineEnv): boolean {
  const { store } = env;
  if (store.selection.editingId !== null) return false;
  const t = store.doc.nodes.get(anchorOf(store.doc, store.selection));
  if (!t || t.childIds.length === 0) return true;
  if (t.collapsed) setCollapsed(env, [t.id], false);
  else store.select([t.childIds[0]!]);
  return true;
}

/** Enter or Space on a row: edits its title with the caret at the end. */
export function outlineEditEnd(env: OutlineEnv): boolean {
  const { store } = env;
  if (store.selection.editingId !== null) return false;
  startEditing(store, anchorOf(store.doc, store.selection), 'end');
  return true;
}
