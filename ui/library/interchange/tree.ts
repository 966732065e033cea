// The one format-neutral tree that every foreign format passes through: importers build it from a
// file and `treeToDocument` makes a new map of it; exporters get it from `documentToTree`. Keys tie
// relationships, summaries and boundaries to topics within one tree only; the map's identifiers are
// always new. Every walk is iterative, so an outline nested many thousands of levels deep is fine.
import {
  DEFAULT_LAYOUT,
  makeWholeDocument,
  newId,
  type Boundary,
  type LayoutKind,
  type MapDocument,
  type Priority,
  type Relationship,
  type Summary,
  type Topic,
  type TopicImage,
  type TopicTask,
} from '../../editor/model';
import { MAX_DEPTH, MapFileError } from '../mapFile';
import { runToEnd } from '../../platform/slices';

export interface InterchangeTopic {
  key?: string;
  title: string;
  children: InterchangeTopic[];
  notes?: string;
  tags?: string[];
  href?: string;
  image?: TopicImage;
  task?: TopicTask;
  priority?: Priority;
  collapsed?: true;
}

export interface InterchangeRelationship {
  from: string;
  to: string;
  label?: string;
}
export interface InterchangeSummary {
  parent: string;
  fromIndex: number;
  toIndex: number;
  title: string;
}
export interface InterchangeBoundary {
  key: string;
  label?: string;
}

export interface InterchangeTree {
  root: InterchangeTopic;
  relationships: InterchangeRelationship[];
  summaries: InterchangeSummary[];
  boundaries: InterchangeBoundary[];
  layout?: LayoutKind;
}

type TopicExtras = Omit<InterchangeTopic, 'title' | 'children'>;

export function makeTopic(title: string, children: InterchangeTopic[] = [], fields?: TopicExtras): InterchangeTopic {
  const t: InterchangeTopic = { title, children };
  return fields === undefined ? t : Object.assign(t, fields);
}

export function makeTree(root: InterchangeTopic, fields: Partial<Omit<InterchangeTree, 'root'>> = {}): InterchangeTree {
  const tree: InterchangeTree = {
    root,
    relationships: fields.relationships ?? [],
    summaries: fields.summaries ?? [],
    boundaries: fields.boundaries ?? [],
  };
  if (fields.layout !== undefined) tree.layout = fields.layout;
  return tree;
}

/** Depth first, parents before children, children in order; depth 0 is the start. */
export function walkTree(
  topic: InterchangeTopic,
  visit: (topic: InterchangeTopic, depth: number, parent: InterchangeTopic | null) => void,
): void {
  const stack: [InterchangeTopic, number, InterchangeTopic | null][] = [[topic, 0, null]];
  while (stack.length > 0) {
    const [t, depth, parent] = stack.pop()!;
    visit(t, depth, parent);
    for (let i = t.children.length - 1; i >= 0; i--) stack.push([t.children[i]!, depth + 1, t]);
  }
}

/** The single topic when there is exactly one, else a new root titled `title` over them. */
export function forestToRoot(topics: InterchangeTopic[], title: string): InterchangeTopic {
  if (topics.length === 1) return topics[0]!;
  return makeTopic(title === '' ? 'Untitled' : title, topics);
}

/** The open map as a tree; topic extras and relationship bends are not carried. */
export function documentToTree(doc: MapDocument): InterchangeTree {
  const inTree = new Set<string>();
  const make = (t: Topic): InterchangeTopic => {
    inTree.add(t.id);
    const out: InterchangeTopic = { key: t.id, title: t.title, children: [] };
    if (t.notes !== undefined && t.notes !== '') out.notes = t.notes;
    if (t.tags.length > 0) out.tags = t.tags.slice();
    if (t.href !== undefined && t.href !== '') out.href = t.href;
    if (t.image) out.image = { src: t.image.src, w: t.image.w, h: t.image.h };
    if (t.task) out.task = t.task.progress === undefined ? { checked: t.task.checked } : { checked: t.task.checked, progress: t.task.progress };
    if (t.priority !== undefined) out.priority = t.priority;
    if (t.collapsed && t.childIds.length > 0) out.collapsed = true;
    return out;
  };
  const rootTopic = doc.nodes.get(doc.rootId)!;
  const root = make(rootTopic);
  const stack: [Topic, InterchangeTopic][] = [[rootTopic, root]];
  while (stack.length > 0) {
    const [t, out] = stack.pop()!;
    for (const id of t.childIds) {
      const c = doc.nodes.get(id);
      if (!c) continue;
      const child = make(c);
      out.children.push(child);
      stack.push([c, child]);
    }
  }
  const tree = makeTree(root, { layout: doc.layout });
  for (const r of doc.relationships.values()) {
    if (!inTree.has(r.fromId) || !inTree.has(r.toId)) continue;
    tree.relationships.push(r.label ? { from: r.fromId, to: r.toId, label: r.label } : { from: r.fromId, to: r.toId });
  }
  // Child positions of the parents that summaries name, each parent's found once.
  const positions = new Map<string, Map<string, number>>();
  const positionIn = (parent: Topic, id: string): number => {
    let at = positions.get(parent.id);
    if (!at) {
      at = new Map();
      for (let i = parent.childIds.length - 1; i >= 0; i--) at.set(parent.childIds[i]!, i);
      positions.set(parent.id, at);
    }
    return at.get(id) ?? -1;
  };
  for (const s of doc.summaries.values()) {
    const parent = inTree.has(s.parentId) ? doc.nodes.get(s.parentId) : undefined;
    if (!parent) continue;
    const a = positionIn(parent, s.fromId);
    const b = positionIn(parent, s.toId);
    if (a < 0 || b < 0) continue;
    tree.summaries.push({ parent: s.parentId, fromIndex: Math.min(a, b), toIndex: Math.max(a, b), title: s.title });
  }
  for (const b of doc.boundaries.values()) {
    if (inTree.has(b.nodeId)) tree.boundaries.push(b.label ? { key: b.nodeId, label: b.label } : { key: b.nodeId });
  }
  return tree;
}

// Digits grouped by hand: the number formatter, used while the page's modules load, would wake the
// engine's locale data before the first paint.
export const TOO_DEEP = `The outline is nested too deeply (more than ${String(MAX_DEPTH).replace(/\B(?=(\d{3})+$)/g, ',')} levels).`;

/** Topics a walk of a tree makes between two chances to yield. */
const TOPICS_PER_STEP = 2048;

/**
 * The records of the topics of the tree under `root`, parents before children, each with a new
 * identifier (`rootId` for the root), in steps for a caller that works in slices. A topic with
 * children `maxDepth` levels below the root is refused with `TOO_DEEP`. The first topic holding a
 * `wanted` key is noted in `byKey` with its identifier, and in `childIds` with its children's.
 */
export function* treeRecordsSteps(
  root: InterchangeTopic,
  rootId: string,
  maxDepth: number,
  wanted: ReadonlySet<string>,
  byKey: Map<string, string>,
  childIds: Map<string, readonly string[]>,
): Generator<void, Topic[], undefined> {
  const nodes: Topic[] = [];
  // Parallel stacks, so no walk allocates per topic: the topic, its new identifier, its parent's and its depth.
  const todo: InterchangeTopic[] = [root];
  const ids: string[] = [rootId];
  const parents: (string | null)[] = [null];
  const depths: number[] = [0];
  while (todo.length > 0) {
    const t = todo.pop()!;
    const id = ids.pop()!;
    const parentId = parents.pop()!;
    const depth = depths.pop()!;
    const children = t.children;
    const n = children.length;
    if (n > 0 && depth >= maxDepth) throw new MapFileError(TOO_DEEP);
    let kids = NO_IDS;
    if (n > 0) {
      const made = new Array<string>(n);
      for (let i = 0; i < n; i++) made[i] = newId();
      kids = made;
    }
    nodes.push(topicRecord(t, id, parentId, kids));
    const key = t.key;
    if (key !== undefined && wanted.size > 0 && wanted.has(key) && !byKey.has(key)) {
      byKey.set(key, id);
      childIds.set(id, kids);
    }
    for (let i = n - 1; i >= 0; i--) {
      todo.push(children[i]!);
      ids.push(kids[i]!);
      parents.push(id);
      depths.push(depth + 1);
    }
    if (nodes.length % TOPICS_PER_STEP === 0) yield;
  }
  return nodes;
}

/**
 * A new map of the tree: every identifier is new; broken references are left out. With `maxDepth`, a
 * tree nested deeper than that below its root is refused with `TOO_DEEP` in the same walk.
 */
export function treeToDocument(
  tree: InterchangeTree,
  layout: LayoutKind = tree.layout ?? DEFAULT_LAYOUT,
  maxDepth = Number.POSITIVE_INFINITY,
): MapDocument {
  // Only the keys that a relationship, summary or boundary names are remembered, each with the
  // topic's new identifier (the first topic holding it wins) and, for a summary's parent, its children.
  const wanted = namedKeys(tree);
  const byKey = new Map<string, string>();
  const childIds = new Map<string, readonly string[]>();
  const rootId = newId();
  const nodes = runToEnd(treeRecordsSteps(tree.root, rootId, maxDepth, wanted, byKey, childIds));
  return makeWholeDocument({ id: newId(), rootId, nodes, ...linkTables(tree, byKey, childIds), layout });
}

/** The keys that a relationship, summary or boundary of the lists names. */
export function namedKeys(links: TreeLinks): Set<string> {
  const wanted = new Set<string>();
  for (const r of links.relationships) wanted.add(r.from).add(r.to);
  for (const s of links.summaries) wanted.add(s.parent);
  for (const b of links.boundaries) wanted.add(b.key);
  return wanted;
}

/** What ties the topics of a tree together, by their keys. */
export type TreeLinks = Pick<InterchangeTree, 'relationships' | 'summaries' | 'boundaries'>;

/**
 * A new map's relationships, summaries and boundaries, each with a new identifier: `byKey` gives the
 * topic a key names (the first holding it), `childIds` the children of a summary's parent. Broken
 * references are left out, as is every boundary after a topic's first.
 */
export function linkTables(
  links: TreeLinks,
  byKey: ReadonlyMap<string, string>,
  childIds: ReadonlyMap<string, readonly string[]>,
): { relationships: Relationship[]; summaries: Summary[]; boundaries: Boundary[] } {
  const relationships: Relationship[] = [];
  for (const r of links.relationships) {
    const fromId = byKey.get(r.from);
    const toId = byKey.get(r.to);
    if (fromId === undefined || toId === undefined || fromId === toId) continue;
    relationships.push(r.label ? { id: newId(), fromId, toId, bend: 0, label: r.label } : { id: newId(), fromId, toId, bend: 0 });
  }
  const summaries: Summary[] = [];
  for (const s of links.summaries) {
    const parentId = byKey.get(s.parent);
    const kids = parentId === undefined ? undefined : childIds.get(parentId);
    if (!kids || !Number.isFinite(s.fromIndex) || !Number.isFinite(s.toIndex)) continue;
    const from = Math.max(0, Math.min(s.fromIndex, s.toIndex));
    const to = Math.min(kids.length - 1, Math.max(s.fromIndex, s.toIndex));
    if (from > to) continue;
    summaries.push({ id: newId(), parentId: parentId!, fromId: kids[from]!, toId: kids[to]!, title: s.title });
  }
  const boundaries: Boundary[] = [];
  const bounded = new Set<string>();
  for (const b of links.boundaries) {
    const nodeId = byKey.get(b.key);
    if (nodeId === undefined || bounded.has(nodeId)) continue;
    bounded.add(nodeId);
    boundaries.push(b.label ? { id: newId(), nodeId, label: b.label } : { id: newId(), nodeId });
  }
  return { relationships, summaries, boundaries };
}

/**
 * The interchange topics of a reader's records (parents before children, as `topicRecord` makes
 * them): the top ones, those whose parent is not among the records. Each is keyed by `keyOf` of its
 * position when that gives a key.
 */
export function recordsToTopics(records: readonly Topic[], keyOf?: (at: number) => string | undefined): InterchangeTopic[] {
  const byId = new Map<string, InterchangeTopic>();
  const tops: InterchangeTopic[] = [];
  for (let i = 0; i < records.length; i++) {
    const r = records[i]!;
    const t = makeTopic(r.title);
    const key = keyOf?.(i);
    if (key !== undefined) t.key = key;
    if (r.notes !== undefined) t.notes = r.notes;
    if (r.tags.length > 0) t.tags = r.tags.slice();
    if (r.href !== undefined) t.href = r.href;
    if (r.image) t.image = { src: r.image.src, w: r.image.w, h: r.image.h };
    if (r.task) t.task = r.task.progress === undefined ? { checked: r.task.checked } : { checked: r.task.checked, progress: r.task.progress };
    if (r.priority !== undefined) t.priority = r.priority;
    if (r.collapsed) t.collapsed = true;
    byId.set(r.id, t);
    const parent = r.parentId === null ? undefined : byId.get(r.parentId);
    (parent ? parent.children : tops).push(t);
  }
  return tops;
}

/**
 * The one empty list of every leaf's children and every untagged topic's tags: topics are values
 * no one changes in place, and most topics of a large outline would otherwise each hold two.
 */
export const NO_IDS: readonly string[] = Object.freeze([]);

/** A new topic record, built directly (its lists are its own), in the fields' usual order. */
export function topicRecord(t: InterchangeTopic, id: string, parentId: string | null, childIds: readonly string[]): Topic {
  return newRecord(id, parentId, childIds, t.title, ownTags(t.tags), t.collapsed === true && childIds.length > 0, t.notes, t.href, t.image, t.task, t.priority);
}

/** A record's own list of the tags, each once, without empty ones; the shared empty list when none is left. */
export function ownTags(tags: readonly string[] | undefined): readonly string[] {
  if (tags === undefined || tags.length === 0) return NO_IDS;
  // Started from the first tag, the list is as long as most topics' lists: an empty one pushed to would be made larger.
  let own: string[] | undefined;
  for (let i = 0; i < tags.length; i++) {
    const tag = tags[i]!;
    if (tag === '') continue;
    if (own === undefined) own = [tag];
    else if (!own.includes(tag)) own.push(tag);
  }
  return own ?? NO_IDS;
}

/**
 * A new topic record of its fields, in their usual order: an optional field is set only when it
 * holds something, and an image or a task is the record's own copy. The fields come one by one
 * rather than in an object: a reader of a large file makes its records without reading fields out
 * of objects of the many shapes that the readers' topics take, which the engine reads slowly.
 */
export function newRecord(
  id: string,
  parentId: string | null,
  childIds: readonly string[],
  title: string,
  tags: readonly string[],
  collapsed: boolean,
  notes: string | undefined,
  href: string | undefined,
  image: TopicImage | undefined,
  task: TopicTask | undefined,
  priority: Priority | undefined,
): Topic {
  // Most records hold none of the optional fields: made whole at once, they take no change of shape.
  if (!notes && !href && !image && !task && priority === undefined) return { id, parentId, childIds, title, tags, collapsed };
  const out: { -readonly [K in keyof Topic]: Topic[K] } = { id, parentId, childIds, title, tags, collapsed };
  if (notes) out.notes = notes;
  if (href) out.href = href;
  if (image) out.image = { src: image.src, w: image.w, h: image.h };
  if (task) out.task = task.progress === undefined ? { checked: task.checked } : { checked: task.checked, progress: task.progress };
  if (priority !== undefined) out.priority = priority;
  return out;
}
