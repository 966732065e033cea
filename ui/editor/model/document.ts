// Constructors, tree queries and the structural check of a document.
// Every walk is iterative: a chain many thousands of topics deep is fine.
import { emptyMap, isPersistentMap, mapOfValues, type PersistentMap } from './persistentMap';
import { newId } from './ids';
import { BOUNDARY_RULES, RELATIONSHIP_RULES, SUMMARY_RULES, isLayoutKind, isPlainObject, problemText, recordProblem, topicProblem } from './fields';
import { markWhole, unlistedTopics } from './unlisted';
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
  // An empty record of unknown keys is no record: the file would not carry it back.
  if (from.extra !== undefined && Object.keys(from.extra).length > 0) {
    to.extra = structuredClone(from.extra) as Record<string, JsonValue>;
  }
}

/**
 * Parts of a document, each table given as a list of records keyed by their own `id`; the topics
 * may come as a table already built (a large map read a batch at a time).
 */
export interface DocumentParts {
  id: string;
  rootId: string;
  nodes: Iterable<Topic> | PersistentMap<Topic>;
  summaries?: Iterable<Summary>;
  boundaries?: Iterable<Boundary>;
  relationships?: Iterable<Relationship>;
  layout?: LayoutKind;
}

/**
 * Builds a document value from records (no checks: see `validateDocument`). Its unlisted topics are
 * found when first asked for: a store finds them after the map is shown (`findUnlistedSoon`), so
 * the walk stays out of the task that opens a map.
 */
export function makeDocument(parts: DocumentParts): MapDocument {
  return documentOf(parts);
}

/**
 * `makeDocument` for records this program has just built as one whole tree (an import): every topic
 * but the root is listed by its parent, so there is no unlisted topic to look for.
 */
export function makeWholeDocument(parts: DocumentParts): MapDocument {
  const doc = documentOf(parts);
  markWhole(doc);
  return doc;
}

function documentOf(parts: DocumentParts): MapDocument {
  return Object.freeze({
    id: parts.id,
    rootId: parts.rootId,
    nodes: isPersistentMap(parts.nodes) ? (parts.nodes as PersistentMap<Topic>) : byId(parts.nodes as Iterable<Topic>),
    summaries: byId(parts.summaries ?? []),
    boundaries: byId(parts.boundaries ?? []),
    relationships: byId(parts.relationships ?? []),
    layout: parts.layout ?? DEFAULT_LAYOUT,
  });
}

const idOf = (r: { readonly id: string }): string => r.id;

function byId<T extends { readonly id: string }>(records: Iterable<T>) {
  return mapOfValues<T>(records, idOf);
}

export function newDocument(title: string = DEFAULT_ROOT_TITLE, layout: LayoutKind = DEFAULT_LAYOUT): MapDocument {
  const root = createTopic({ title });
  const doc: MapDocument = Object.freeze({
    id: newId(),
    rootId: root.id,
    nodes: emptyMap<Topic>().set(root.id, root),
    summaries: emptyMap<Summary>(),
    boundaries: emptyMap<Boundary>(),
    relationships: emptyMap<Relationship>(),
    layout,
  });
  unlistedTopics(doc);
  return doc;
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

/** Each child's place in its parent's list, cached per list (lists are replaced, never changed). */
const placesOf = new WeakMap<readonly string[], Map<string, number>>();

function placeIn(list: readonly string[], id: string): number {
  let places = placesOf.get(list);
  if (!places) {
    places = new Map();
    for (let i = 0; i < list.length; i++) if (!places.has(list[i]!)) places.set(list[i]!, i);
    placesOf.set(list, places);
  }
  return places.get(id) ?? -1;
}

/** Path of child positions from the root; compares topics by document preorder. */
function positionPath(doc: MapDocument, id: string): number[] {
  const path: number[] = [];
  let t = doc.nodes.get(id);
  for (let steps = 0; t && t.parentId !== null && steps <= doc.nodes.size; steps++) {
    const parent = doc.nodes.get(t.parentId);
    if (!parent) break;
    path.push(placeIn(parent.childIds, t.id));
    t = parent;
  }
  return path.reverse();
}

function comparePaths(a: readonly number[], b: readonly number[]): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i]! - b[i]!;
  return a.length - b.length;
}

/** Sorts topics of a document into document preorder, in place. */
export function sortPreorder(doc: MapDocument, ids: string[]): string[] {
  const paths = new Map(ids.map((id) => [id, positionPath(doc, id)]));
  return ids.sort((a, b) => comparePaths(paths.get(a)!, paths.get(b)!));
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
  return sortPreorder(doc, kept);
}

export function topicCount(doc: MapDocument): number {
  return doc.nodes.size;
}

/**
 * A topic whose box holds its title and nothing else (no tags, task, priority, link, notes or image).
 * Takes a checked topic or a record not yet checked (a file being read), whose missing tags count as none.
 */
export function showsTitleAlone(t: {
  readonly tags?: unknown;
  readonly task?: unknown;
  readonly priority?: unknown;
  readonly href?: unknown;
  readonly notes?: unknown;
  readonly image?: unknown;
}): boolean {
  return (
    (t.tags === undefined || (Array.isArray(t.tags) && t.tags.length === 0)) &&
    t.task === undefined &&
    t.priority === undefined &&
    t.href === undefined &&
    t.notes === undefined &&
    t.image === undefined
  );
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
 * topic that points back to its parent, and no topic may be met twice. Iterative, so any depth works;
 * in steps, for a caller that works in slices.
 */
export function* childLinksErrorSteps(
  nodes: ReadonlyMap<string, Topic>,
  stack: Topic[],
  seen: Set<string>,
  twice: string,
): Generator<void, string | null, undefined> {
  let n = 0;
  while (stack.length > 0) {
    if (++n % 2048 === 0) yield;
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
 * The number of steps from every topic up to the root through `parentId`, each topic walked once;
 * Infinity for a topic that never arrives (a cycle of parents, a missing parent) or arrives only
 * after more than `limit` steps.
 */
export function depthsBelowRoot(
  nodes: ReadonlyMap<string, { readonly parentId: string | null }>,
  rootId: string,
  limit = Infinity,
): Map<string, number> {
  const steps = depthsBelowRootSteps(nodes, rootId, limit);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/**
 * What `depthsBelowRoot` does, yielding after every few thousand topics, for a caller that works in
 * slices. `known` may hold depths found already (the root's among them); it is filled in and returned.
 */
export function* depthsBelowRootSteps(
  nodes: ReadonlyMap<string, { readonly parentId: string | null }>,
  rootId: string,
  limit = Infinity,
  known: Map<string, number> = new Map<string, number>([[rootId, 0]]),
): Generator<void, Map<string, number>, undefined> {
  // A walk up stops at the first topic whose depth is known and fills in the topics it passed.
  const depth = known;
  const path: string[] = [];
  const onPath = new Set<string>();
  let count = 0;
  for (const start of nodes.keys()) {
    if (++count % 2048 === 0) yield;
    let cur: string | null = start;
    let base = Infinity;
    while (cur !== null) {
      const known = depth.get(cur);
      if (known !== undefined) {
        base = known;
        break;
      }
      if (onPath.has(cur)) break; // a cycle of parents that never meets the root
      onPath.add(cur);
      path.push(cur);
      const parent: string | null = nodes.get(cur)!.parentId;
      cur = parent !== null && nodes.has(parent) ? parent : null;
    }
    for (let i = path.length - 1, d = base + 1; i >= 0; i--, d++) depth.set(path[i]!, d > limit ? Infinity : d);
    path.length = 0;
    onPath.clear();
  }
  return depth;
}

const isTable = (v: unknown): v is ReadonlyMap<string, unknown> =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as Map<string, unknown>).get === 'function' &&
  typeof (v as Map<string, unknown>).has === 'function' &&
  typeof (v as Map<string, unknown>)[Symbol.iterator] === 'function';

/**
 * Checks a document against every rule that the map file reader guarantees of what it returns;
 * answers the first violation found, or null when the document is sound. So every map that opened
 * passes, with what the reader keeps as it was: a topic that its parent does not list, a summary
 * whose ends are gone or out of order, a relationship from a topic to itself.
 */
export function validateDocument(doc: MapDocument): string | null {
  if (!isPlainObject(doc)) return 'not a document';
  if (typeof doc.id !== 'string' || typeof doc.rootId !== 'string') return 'the document identifiers are not texts';
  if (!isLayoutKind(doc.layout)) return `unknown layout ${String(doc.layout)}`;
  for (const name of ['nodes', 'summaries', 'boundaries', 'relationships'] as const) {
    if (!isTable(doc[name])) return `${name} is not a table`;
  }
  const { nodes } = doc;
  const root = nodes.get(doc.rootId);
  if (!root) return `root ${doc.rootId} does not exist`;
  if (root.parentId !== null) return `root ${doc.rootId} has a parent`;
  for (const [key, t] of nodes) {
    const shape = topicShapeError(key, t);
    if (shape) return shape;
    if (t.parentId === null) {
      if (key !== doc.rootId) return `topic ${key} has no parent`;
    } else if (!nodes.has(t.parentId)) return `topic ${key} names missing parent ${t.parentId}`;
  }
  // Every child link points back, and no topic is listed twice.
  const listed = new Set<string>();
  for (const [key, t] of nodes) {
    for (const c of t.childIds) {
      const child = nodes.get(c);
      if (!child) return `topic ${key} lists missing child ${c}`;
      if (child.parentId !== key) return `topic ${c} is listed under ${key} but its parent is ${String(child.parentId)}`;
      if (listed.has(c)) return `topic ${c} is listed twice`;
      listed.add(c);
    }
  }
  for (const [id, d] of depthsBelowRoot(nodes, doc.rootId)) if (d === Infinity) return `topic ${id} is not below the root`;
  const records = [
    ['summary', doc.summaries, SUMMARY_RULES, ['id', 'parentId', 'fromId', 'toId', 'title'], ['parentId']],
    ['boundary', doc.boundaries, BOUNDARY_RULES, ['id', 'nodeId'], ['nodeId']],
    ['relationship', doc.relationships, RELATIONSHIP_RULES, ['id', 'fromId', 'toId', 'bend'], ['fromId', 'toId']],
  ] as const;
  for (const [kind, table, rules, required, ends] of records) {
    for (const [key, r] of table as unknown as ReadonlyMap<string, Record<string, unknown>>) {
      const p = recordProblem(r, rules, required);
      if (p) return `${kind} ${key}: ${problemText(p)}`;
      if (r.id !== key) return `${kind} key ${key} holds ${String(r.id)}`;
      for (const end of ends) if (!nodes.has(r[end] as string)) return `${kind} ${key} names missing topic ${String(r[end])}`;
    }
  }
  return null;
}

/** A topic record keyed by its own identifier, every field obeying its rule. */
export function topicShapeError(key: string, t: Topic): string | null {
  if (!isPlainObject(t)) return `topic ${key} is not a record`;
  if (t.id !== key) return `topic key ${key} holds ${String(t.id)}`;
  if (key === '') return 'a topic has an empty id';
  const p = topicProblem(t);
  return p ? `topic ${key}: ${problemText(p)}` : null;
}
