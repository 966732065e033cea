// Constructors, tree queries and the structural check of a document.
// Every walk is iterative: a chain many thousands of topics deep is fine.
import { emptyMap, mapFromEntries } from './persistentMap';
import { newId } from './ids';
import {
  DEFAULT_LAYOUT,
  OPTIONAL_TOPIC_FIELDS,
  type Boundary,
  type JsonValue,
  type LayoutKind,
  type MapDocument,
  type Relationship,
  type Summary,
  type Topic,
} from './types';

export const DEFAULT_ROOT_TITLE = 'Central Topic';

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

/** Fields accepted by `createTopic`; all optional. */
export type TopicFields = Partial<Topic>;

/** A topic with defaults filled in; optional fields are copied only when given. Arrays are copied. */
export function createTopic(fields: TopicFields = {}): Topic {
  const t: Mutable<Topic> = {
    id: fields.id ?? newId(),
    parentId: fields.parentId ?? null,
    childIds: fields.childIds ? fields.childIds.slice() : [],
    title: fields.title ?? '',
    tags: fields.tags ? fields.tags.slice() : [],
    collapsed: fields.collapsed ?? false,
  };
  copyOptional(fields, t);
  return t;
}

/** A deep copy of a topic record, so that later changes to the given record cannot reach the document. */
export function copyTopic(t: Topic): Topic {
  return createTopic(t);
}

function copyOptional(from: TopicFields, to: Mutable<Topic>): void {
  if (from.notes !== undefined) to.notes = from.notes;
  if (from.href !== undefined) to.href = from.href;
  if (from.image !== undefined) to.image = { src: from.image.src, w: from.image.w, h: from.image.h };
  if (from.task !== undefined) {
    to.task =
      from.task.progress !== undefined
        ? { checked: from.task.checked, progress: from.task.progress }
        : { checked: from.task.checked };
  }
  if (from.priority !== undefined) to.priority = from.priority;
  if (from.extra !== undefined) to.extra = structuredClone(from.extra) as Record<string, JsonValue>;
}

/** Parts of a document, each table given as a list of records keyed by their own `id`. */
export interface DocumentParts {
  id: string;
  rootId: string;
  nodes: Iterable<Topic>;
  summaries?: Iterable<Summary>;
  boundaries?: Iterable<Boundary>;
  relationships?: Iterable<Relationship>;
  layout?: LayoutKind;
}

/** Builds a document value from records (no checks: see `validateDocument`). */
export function makeDocument(parts: DocumentParts): MapDocument {
  return Object.freeze({
    id: parts.id,
    rootId: parts.rootId,
    nodes: byId(parts.nodes),
    summaries: byId(parts.summaries ?? []),
    boundaries: byId(parts.boundaries ?? []),
    relationships: byId(parts.relationships ?? []),
    layout: parts.layout ?? DEFAULT_LAYOUT,
  });
}

function byId<T extends { readonly id: string }>(records: Iterable<T>) {
  return mapFromEntries<T>(
    (function* () {
      for (const r of records) yield [r.id, r] as const;
    })(),
  );
}

export function newDocument(title: string = DEFAULT_ROOT_TITLE, layout: LayoutKind = DEFAULT_LAYOUT): MapDocument {
  const root = createTopic({ title });
  return Object.freeze({
    id: newId(),
    rootId: root.id,
    nodes: emptyMap<Topic>().set(root.id, root),
    summaries: emptyMap<Summary>(),
    boundaries: emptyMap<Boundary>(),
    relationships: emptyMap<Relationship>(),
    layout,
  });
}

/** A nested outline for sample and fixture documents. */
export interface OutlineNode extends Omit<TopicFields, 'id' | 'parentId' | 'childIds' | 'collapsed'> {
  title: string;
  children?: readonly OutlineNode[];
  collapsed?: unknown;
}

/**
 * Builds a document in preorder. With a prefix, identifiers are the prefix
 * followed by a preorder counter from 0, and the document is prefix + "doc".
 */
export function documentFromTree(tree: OutlineNode, layout: LayoutKind = DEFAULT_LAYOUT, prefix?: string): MapDocument {
  let counter = 0;
  const nextId = () => (prefix === undefined ? newId() : `${prefix}${counter++}`);
  const topics: Mutable<Topic>[] = [];
  const stack: { node: OutlineNode; parent: Mutable<Topic> | null }[] = [{ node: tree, parent: null }];
  while (stack.length > 0) {
    const { node, parent } = stack.pop()!;
    const { children, collapsed, ...fields } = node;
    const t = createTopic({ ...fields, id: nextId(), parentId: parent?.id ?? null, collapsed: Boolean(collapsed) }) as Mutable<Topic>;
    if (parent) (parent.childIds as string[]).push(t.id);
    topics.push(t);
    const kids = children ?? [];
    for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i]!, parent: t });
  }
  return makeDocument({
    id: prefix === undefined ? newId() : `${prefix}doc`,
    rootId: topics[0]!.id,
    nodes: topics,
    layout,
  });
}

/** The topic, or undefined for an unknown identifier. */
export function getTopic(doc: MapDocument, id: string): Topic | undefined {
  return doc.nodes.get(id);
}

/** The topic's children in display order (unknown entries skipped). */
export function childTopics(doc: MapDocument, id: string): Topic[] {
  const t = doc.nodes.get(id);
  const out: Topic[] = [];
  if (!t) return out;
  for (const c of t.childIds) {
    const child = doc.nodes.get(c);
    if (child) out.push(child);
  }
  return out;
}

/** The parent, its parent and so on up to the root. */
export function ancestorsOf(doc: MapDocument, id: string): string[] {
  const out: string[] = [];
  let t = doc.nodes.get(id);
  // The bound guards against a malformed cycle in a document that was never checked.
  while (t && t.parentId !== null && out.length < doc.nodes.size) {
    out.push(t.parentId);
    t = doc.nodes.get(t.parentId);
  }
  return out;
}

/** True when `ancestorId` is a proper ancestor of `id`. */
export function isAncestor(doc: MapDocument, ancestorId: string, id: string): boolean {
  let t = doc.nodes.get(id);
  let steps = 0;
  while (t && t.parentId !== null && steps++ < doc.nodes.size) {
    if (t.parentId === ancestorId) return true;
    t = doc.nodes.get(t.parentId);
  }
  return false;
}

/** The topic and all its descendants in preorder, collapsed branches included. */
export function subtreeIds(doc: MapDocument, id: string): string[] {
  return preorder(doc, id, false);
}

/** Preorder from `start` (default the root), not descending below a collapsed topic. */
export function visibleIds(doc: MapDocument, start: string = doc.rootId): string[] {
  return preorder(doc, start, true);
}

function preorder(doc: MapDocument, start: string, stopAtCollapsed: boolean): string[] {
  const out: string[] = [];
  if (!doc.nodes.has(start)) return out;
  const stack = [start];
  while (stack.length > 0) {
    const id = stack.pop()!;
    const t = doc.nodes.get(id);
    if (!t) continue;
    out.push(id);
    if (stopAtCollapsed && t.collapsed) continue;
    for (let i = t.childIds.length - 1; i >= 0; i--) stack.push(t.childIds[i]!);
  }
  return out;
}

/** Path of child positions from the root; compares topics by document preorder. */
function positionPath(doc: MapDocument, id: string): number[] {
  const path: number[] = [];
  let t = doc.nodes.get(id);
  while (t && t.parentId !== null) {
    const parent = doc.nodes.get(t.parentId);
    if (!parent) break;
    path.push(parent.childIds.indexOf(t.id));
    t = parent;
  }
  return path.reverse();
}

function comparePaths(a: readonly number[], b: readonly number[]): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i]! - b[i]!;
  return a.length - b.length;
}

/** The ids that exist and have no ancestor in the list, in document preorder. */
export function topLevelIds(doc: MapDocument, ids: readonly string[]): string[] {
  const wanted = new Set(ids.filter((id) => doc.nodes.has(id)));
  // Whether a topic or one of its ancestors is wanted, remembered for every topic a walk passed, so
  // that the walks up from many topics of one branch stop where an earlier walk went by: the cost
  // grows with the topics passed once, not with the depth of each selected topic.
  const covered = new Map<string, boolean>();
  const path: string[] = [];
  const isCovered = (start: string | null): boolean => {
    path.length = 0;
    let id = start;
    let known = false;
    // The bound guards against a malformed cycle in a document that was never checked.
    while (id !== null && path.length <= doc.nodes.size) {
      const seen = covered.get(id);
      if (seen !== undefined) {
        known = seen;
        break;
      }
      path.push(id);
      id = doc.nodes.get(id)?.parentId ?? null;
    }
    for (let i = path.length - 1; i >= 0; i--) {
      known ||= wanted.has(path[i]!);
      covered.set(path[i]!, known);
    }
    return known;
  };
  const kept = [...wanted].filter((id) => !isCovered(doc.nodes.get(id)!.parentId));
  if (kept.length > 64) {
    // Many ids: one walk of the whole document is cheaper than comparing paths.
    const keep = new Set(kept);
    return subtreeIds(doc, doc.rootId).filter((id) => keep.has(id));
  }
  const paths = new Map(kept.map((id) => [id, positionPath(doc, id)]));
  return kept.sort((a, b) => comparePaths(paths.get(a)!, paths.get(b)!));
}

export function topicCount(doc: MapDocument): number {
  return doc.nodes.size;
}

export function isImageOnly(t: Topic): boolean {
  return (
    t.image !== undefined &&
    t.title.trim() === '' &&
    t.task === undefined &&
    t.priority === undefined &&
    t.href === undefined &&
    t.notes === undefined &&
    t.tags.length === 0
  );
}

/** Shallow structural equality of two topics (nested JSON compared by value). */
export function sameTopic(a: Topic, b: Topic): boolean {
  if (a === b) return true;
  return (
    a.id === b.id &&
    a.parentId === b.parentId &&
    a.title === b.title &&
    a.collapsed === b.collapsed &&
    sameList(a.childIds, b.childIds) &&
    sameList(a.tags, b.tags) &&
    OPTIONAL_TOPIC_FIELDS.every((k) => jsonEqual(a[k], b[k]))
  );
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Value equality of JSON-like data, iterative so deep nesting cannot overflow. */
export function jsonEqual(x: unknown, y: unknown): boolean {
  const stack: [unknown, unknown][] = [[x, y]];
  while (stack.length > 0) {
    const [a, b] = stack.pop()!;
    if (a === b) continue;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    if (ka.length !== kb.length) return false;
    for (const k of ka) {
      if (!Object.hasOwn(b, k)) return false;
      stack.push([(a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]]);
    }
  }
  return true;
}

/** Value equality of two documents (tables compared entry by entry). */
export function documentsEqual(a: MapDocument, b: MapDocument): boolean {
  if (a === b) return true;
  if (a.id !== b.id || a.rootId !== b.rootId || a.layout !== b.layout) return false;
  if (a.nodes.size !== b.nodes.size) return false;
  for (const [id, t] of a.nodes) {
    const u = b.nodes.get(id);
    if (!u || !sameTopic(t, u)) return false;
  }
  return (
    tableEqual(a.summaries, b.summaries) &&
    tableEqual(a.boundaries, b.boundaries) &&
    tableEqual(a.relationships, b.relationships)
  );
}

function tableEqual<T>(a: ReadonlyMap<string, T>, b: ReadonlyMap<string, T>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [id, v] of a) if (!b.has(id) || !jsonEqual(v, b.get(id))) return false;
  return true;
}

/**
 * Walks down from `stack`, adding every topic met to `seen`: each child link must name an existing
 * topic that points back to its parent, and no topic may be met twice. Iterative, so any depth works.
 */
export function childLinksError(
  nodes: ReadonlyMap<string, Topic>,
  stack: Topic[],
  seen: Set<string>,
  twice: string,
): string | null {
  while (stack.length > 0) {
    const t = stack.pop()!;
    for (const c of t.childIds) {
      const child = nodes.get(c);
      if (!child) return `topic ${t.id} lists missing child ${c}`;
      if (child.parentId !== t.id) return `topic ${c} is listed under ${t.id} but its parent is ${String(child.parentId)}`;
      if (seen.has(c)) return `topic ${c} is ${twice}`;
      seen.add(c);
      stack.push(child);
    }
  }
  return null;
}

/**
 * Checks every structural rule of a document; returns the first violation
 * found, or null when the document is sound.
 */
export function validateDocument(doc: MapDocument): string | null {
  const { nodes } = doc;
  const root = nodes.get(doc.rootId);
  if (!root) return `root ${doc.rootId} does not exist`;
  if (root.parentId !== null) return `root ${doc.rootId} has a parent`;
  for (const [key, t] of nodes) {
    const shape = topicShapeError(key, t);
    if (shape) return shape;
    if (t.parentId === null && key !== doc.rootId) return `topic ${key} has no parent`;
  }
  // One walk from the root: every child link must point back, and each topic is met once.
  const seen = new Set<string>([doc.rootId]);
  const linkError = childLinksError(nodes, [root], seen, 'listed twice');
  if (linkError) return linkError;
  if (seen.size !== nodes.size) {
    for (const id of nodes.keys()) if (!seen.has(id)) return `topic ${id} is not reachable from the root`;
  }
  for (const [key, s] of doc.summaries) {
    if (s.id !== key) return `summary key ${key} holds ${s.id}`;
    const parent = nodes.get(s.parentId);
    const from = parent ? parent.childIds.indexOf(s.fromId) : -1;
    const to = parent ? parent.childIds.indexOf(s.toId) : -1;
    if (from < 0 || to < 0 || from > to) return `summary ${key} does not span children of ${s.parentId}`;
  }
  for (const [key, b] of doc.boundaries) {
    if (b.id !== key) return `boundary key ${key} holds ${b.id}`;
    if (!nodes.has(b.nodeId)) return `boundary ${key} names missing topic ${b.nodeId}`;
  }
  for (const [key, r] of doc.relationships) {
    if (r.id !== key) return `relationship key ${key} holds ${r.id}`;
    if (!nodes.has(r.fromId) || !nodes.has(r.toId) || r.fromId === r.toId) return `relationship ${key} has bad ends`;
  }
  return null;
}

/** The required fields of a topic record have their types and the key matches. */
export function topicShapeError(key: string, t: Topic): string | null {
  if (typeof t !== 'object' || t === null) return `topic ${key} is not a record`;
  if (t.id !== key) return `topic key ${key} holds ${String(t.id)}`;
  if (key === '') return 'a topic has an empty id';
  if (t.parentId !== null && typeof t.parentId !== 'string') return `topic ${key} has a bad parent`;
  if (!Array.isArray(t.childIds) || !t.childIds.every((c) => typeof c === 'string')) return `topic ${key} has bad children`;
  if (typeof t.title !== 'string' || typeof t.collapsed !== 'boolean' || !Array.isArray(t.tags)) {
    return `topic ${key} has bad fields`;
  }
  return null;
}
