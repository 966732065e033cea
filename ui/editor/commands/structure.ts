// Structural editing commands: each turns an intent on the selection into editing operations
// dispatched on the store as one undo step with its own label.
import {
  createTopic,
  subtreeIds,
  type DispatchOptions,
  type DocumentStore,
  type MapDocument,
  type Topic,
} from '../model';
import { newId } from '../model';
import { payloadOfForest, renewIds } from '../clipboard/payload';
import { startEditing } from './editing';
import { LABELS } from './labels';
import {
  anchorOf,
  focusRootOf,
  shownRootOf,
  siblingsOfFirst,
  targetsOf,
  topLevelSelection,
  type CommandEnv,
} from './scope';

export interface AddOptions {
  /** The new topic's title; empty when absent. */
  readonly title?: string;
  /** Start editing the new topic (default true). */
  readonly edit?: boolean;
}

/** A new topic at the end of the anchor's children; answers its id (null when nothing was added). */
export function addChild(env: CommandEnv, options: AddOptions = {}): string | null {
  const { doc, selection } = env.store;
  return insertNewTopic(env.store, anchorOf(doc, selection), undefined, LABELS.addChild, options);
}

/** A new topic right after (or before) the anchor; on the shown root this adds a child. */
export function addSibling(env: CommandEnv, before: boolean, options: AddOptions = {}): string | null {
  const { doc, selection } = env.store;
  const anchor = anchorOf(doc, selection);
  const topic = doc.nodes.get(anchor);
  const parent = topic?.parentId == null ? undefined : doc.nodes.get(topic.parentId);
  if (!parent || anchor === focusRootOf(env)) {
    return insertNewTopic(env.store, anchor, undefined, LABELS.addChild, options);
  }
  const pos = parent.childIds.indexOf(anchor);
  return insertNewTopic(env.store, parent.id, before ? pos : pos + 1, LABELS.addSibling, options);
}

/**
 * Inserts a new topic under a parent (at the end without an index) as one step with its own label;
 * unless told otherwise it is selected and edited, awaiting its title. Answers its id, or null.
 */
export function insertNewTopic(
  store: DocumentStore,
  parentId: string,
  index: number | undefined,
  label: string,
  options: AddOptions,
): string | null {
  const node = createTopic({ title: options.title ?? '' });
  const edit = options.edit !== false;
  const dispatch: DispatchOptions = { label, select: [node.id] };
  // The first title input joins this step, and a topic left empty goes away with it.
  if (edit) {
    dispatch.coalesceKey = `title:${node.id}`;
    dispatch.awaitTitle = true;
  }
  const op = index === undefined
    ? { type: 'node.insert' as const, parentId, node }
    : { type: 'node.insert' as const, parentId, index, node };
  if (!store.dispatch(op, dispatch)) return null;
  if (edit) startEditing(store, node.id, 'end');
  return node.id;
}

/**
 * A new empty topic takes the place of the first selected topic; the selected siblings of
 * that topic's parent move under it in document order.
 */
export function addParent(env: CommandEnv): string | null {
  const { store } = env;
  const doc = store.doc;
  const group = siblingsOfFirst(doc, topLevelSelection(env));
  const first = group[0] === undefined ? undefined : doc.nodes.get(group[0]);
  const parent = first?.parentId == null ? undefined : doc.nodes.get(first.parentId);
  if (!parent) return null;
  const at = Math.min(...group.map((id) => parent.childIds.indexOf(id)));
  const node = createTopic();
  const added = store.batch(
    LABELS.addParent,
    () => {
      if (!store.dispatch({ type: 'node.insert', parentId: parent.id, index: at, node })) return false;
      group.forEach((id, i) => store.dispatch({ type: 'node.move', id, parentId: node.id, index: i }));
      return true;
    },
    [node.id],
  );
  // Refused whole (the topics would lie too deep under it): nothing was added.
  if (!added || !store.doc.nodes.has(node.id)) return null;
  startEditing(store, node.id, 'end');
  return node.id;
}

/** Deletes the top-level selection (never the root or the focus root) in one step. */
export function deleteTopics(env: CommandEnv, keepChildren: boolean): boolean {
  const { store } = env;
  const doc = store.doc;
  const ids = topLevelSelection(env, true);
  if (ids.length === 0) return false;
  const label = keepChildren ? LABELS.deleteTopicOnly : ids.length > 1 ? LABELS.deleteTopics : LABELS.deleteTopic;
  const after = selectionAfterDelete(doc, ids, keepChildren);
  if (!keepChildren) {
    // One operation for all: the parents' lists are rewritten once each.
    store.dispatch({ type: 'node.deleteMany', ids }, { label, select: [after] });
    return true;
  }
  store.batch(
    label,
    () => {
      // The final selection from the start: the many topics still selected are not looked up after each step.
      for (const id of ids) store.dispatch({ type: 'node.delete', id, keepChildren }, { select: [after] });
    },
    [after],
  );
  return true;
}

/**
 * Keeping children: the first child of the first deleted topic. Otherwise the next sibling
 * that survives, else the nearest surviving one before it, else the parent.
 */
function selectionAfterDelete(doc: MapDocument, ids: readonly string[], keepChildren: boolean): string {
  const first = doc.nodes.get(ids[0]!)!;
  const firstChild = first.childIds[0];
  if (keepChildren && firstChild !== undefined) return firstChild;
  const parent = doc.nodes.get(first.parentId!)!;
  const gone = new Set(ids);
  const pos = parent.childIds.indexOf(first.id);
  for (let i = pos + 1; i < parent.childIds.length; i++) if (!gone.has(parent.childIds[i]!)) return parent.childIds[i]!;
  for (let i = pos - 1; i >= 0; i--) if (!gone.has(parent.childIds[i]!)) return parent.childIds[i]!;
  return parent.id;
}

/** Moves the selected siblings of the first one up (−1) or down (+1) by one place. */
export function moveAmongSiblings(env: CommandEnv, step: -1 | 1): boolean {
  const { store } = env;
  const doc = store.doc;
  const group = siblingsOfFirst(doc, topLevelSelection(env));
  const first = group[0] === undefined ? undefined : doc.nodes.get(group[0]);
  const parent = first?.parentId == null ? undefined : doc.nodes.get(first.parentId);
  if (!parent) return false;
  const moves = group.map((id) => ({ id, pos: parent.childIds.indexOf(id) }));
  // Upwards the lowest position moves first, downwards the highest, so moved topics never pass each other.
  moves.sort((a, b) => (a.pos - b.pos) * -step);
  const lead = moves[0]!;
  if (step < 0 ? lead.pos === 0 : lead.pos === parent.childIds.length - 1) return false;
  store.batch(LABELS.moveTopic, () => {
    for (const m of moves) store.dispatch({ type: 'node.move', id: m.id, parentId: parent.id, index: m.pos + step });
  });
  return true;
}

/** Moves the selected siblings of the first one to the end of the children of the topic before it. */
export function indentTopics(env: CommandEnv): boolean {
  const { store } = env;
  const doc = store.doc;
  const group = siblingsOfFirst(doc, topLevelSelection(env));
  const first = group[0] === undefined ? undefined : doc.nodes.get(group[0]);
  const parent = first?.parentId == null ? undefined : doc.nodes.get(first.parentId);
  if (!first || !parent) return false;
  const prev = parent.childIds[parent.childIds.indexOf(first.id) - 1];
  if (prev === undefined) return false;
  store.batch(LABELS.indent, () => {
    for (const id of group) store.dispatch({ type: 'node.move', id, parentId: prev });
  });
  return true;
}

/** Moves the selected siblings of the first one into the grandparent, right after their old parent. */
export function outdentTopics(env: CommandEnv): boolean {
  const { store } = env;
  const doc = store.doc;
  const group = siblingsOfFirst(doc, topLevelSelection(env));
  const first = group[0] === undefined ? undefined : doc.nodes.get(group[0]);
  const parent = first?.parentId == null ? undefined : doc.nodes.get(first.parentId);
  if (!parent || parent.id === shownRootOf(env)) return false;
  const grand = parent.parentId === null ? undefined : doc.nodes.get(parent.parentId);
  if (!grand) return false;
  const at = grand.childIds.indexOf(parent.id) + 1;
  store.batch(LABELS.outdent, () => {
    group.forEach((id, i) => store.dispatch({ type: 'node.move', id, parentId: grand.id, index: at + i }));
  });
  return true;
}

/** Collapses or expands the given topics that have children and are not in that state yet. */
export function setCollapsed(env: CommandEnv, ids: readonly string[], collapsed: boolean): boolean {
  const { store } = env;
  const doc = store.doc;
  const todo = [...new Set(ids)].filter((id) => {
    const t = doc.nodes.get(id);
    return t !== undefined && t.childIds.length > 0 && t.collapsed !== collapsed;
  });
  if (todo.length === 0) return false;
  store.batch(collapsed ? LABELS.collapse : LABELS.expand, () => {
    for (const id of todo) store.dispatch({ type: 'node.collapse', id, collapsed });
  });
  return true;
}

/** Collapses or expands the selected topics with children, to the opposite of the first one's state. */
export function toggleCollapse(env: CommandEnv): boolean {
  const doc = env.store.doc;
  const withKids = targetsOf(doc, env.store.selection).filter((id) => (doc.nodes.get(id)?.childIds.length ?? 0) > 0);
  const first = withKids[0] === undefined ? undefined : doc.nodes.get(withKids[0]);
  if (!first) return false;
  return setCollapsed(env, withKids, !first.collapsed);
}

/** Collapses or expands every topic with children in the selected subtrees; the root stays open. */
export function setCollapsedDeep(env: CommandEnv, collapse: boolean): boolean {
  const { doc, selection } = env.store;
  const starts = selection.ids.filter((id) => doc.nodes.has(id));
  const ids: string[] = [];
  for (const start of starts.length > 0 ? starts : [doc.rootId]) {
    for (const id of subtreeIds(doc, start)) {
      if (collapse && id === doc.rootId) continue;
      ids.push(id);
    }
  }
  return setCollapsed(env, ids, collapse);
}

/** Copies of the top-level selection with new identifiers, each right after its original. */
export function duplicateTopics(env: CommandEnv): string[] {
  const { store } = env;
  const ids = topLevelSelection(env);
  if (ids.length === 0) return [];
  const copies: string[] = [];
  store.batch(
    LABELS.duplicate,
    () => {
      for (const id of ids) {
        const doc = store.doc;
        const parent = doc.nodes.get(doc.nodes.get(id)?.parentId ?? '');
        if (!parent) continue;
        const branch = copyBranches(doc, [id]);
        const ok = store.dispatch({
          type: 'subtree.insert',
          parentId: parent.id,
          index: parent.childIds.indexOf(id) + 1,
          rootIds: branch.rootIds,
          nodes: branch.nodes,
        });
        if (ok) copies.push(...branch.rootIds);
      }
    },
    // Read when the batch closes, by then filled with the copies.
    copies,
  );
  return copies;
}

/** Deep copies of whole branches with new identifiers; the top topics have no parent. */
export interface BranchCopy {
  readonly rootIds: string[];
  readonly nodes: Readonly<Record<string, Topic>>;
}

/** Copies the subtrees of `ids` (collapsed branches included) with fresh identifiers. */
export function copyBranches(doc: MapDocument, ids: readonly string[]): BranchCopy {
  return renewIds(payloadOfForest(doc, ids));
}
