// The sixteen editing operations. Each reads and writes only the records it
// touches, so its cost follows the size of the change, not of the map.
import { childLinksErrorSteps, copyTopic, depthsBelowRoot, topicShapeError, topLevelIds, validateDocument } from './document';
import * as rules from './fields';
import { LimitError, MAX_DEPTH, checkDepth, checkDepthSteps, checkTopicCount, depthIn, mayBeTooDeep, type TopicLookup } from './limits';
import { runToEnd } from '../../platform/slices';
import { mapFromEntries } from './persistentMap';
import { sameUnlisted, unlistedTopics } from './unlisted';
import { record, recordSteps, type DocDraft, type Recorded } from './patches';
import {
  ModelError,
  type Boundary,
  type LayoutKind,
  type MapDocument,
  type Relationship,
  type Summary,
  type Topic,
} from './types';

/** Fields `node.patch` may set or (with an undefined value) remove. */
export type TopicPatch = {
  notes?: string | undefined;
  href?: string | undefined;
  image?: Topic['image'] | undefined;
  task?: Topic['task'] | undefined;
  priority?: Topic['priority'] | undefined;
  extra?: Topic['extra'] | undefined;
  tags?: readonly string[] | undefined;
  // Structural keys are accepted and ignored.
  id?: unknown;
  parentId?: unknown;
  childIds?: unknown;
  title?: unknown;
  collapsed?: unknown;
};

export type EditOp =
  | { type: 'node.insert'; parentId: string; index?: number; node: Topic }
  | { type: 'subtree.insert'; parentId: string; index?: number; rootIds: readonly string[]; nodes: Readonly<Record<string, Topic>> }
  | { type: 'node.setTitle'; id: string; title: string }
  | { type: 'node.patch'; id: string; patch: TopicPatch }
  | { type: 'node.collapse'; id: string; collapsed: boolean }
  | { type: 'node.move'; id: string; parentId: string; index?: number }
  | { type: 'node.moveMany'; ids: readonly string[]; parentId: string; beforeId?: string }
  | { type: 'node.delete'; id: string; keepChildren?: boolean }
  | { type: 'node.deleteMany'; ids: readonly string[] }
  | { type: 'summary.set'; summary: Summary }
  | { type: 'summary.remove'; id: string }
  | { type: 'boundary.set'; boundary: Boundary }
  | { type: 'boundary.remove'; id: string }
  | { type: 'relationship.set'; relationship: Relationship }
  | { type: 'relationship.remove'; id: string }
  | { type: 'doc.setLayout'; layout: LayoutKind }
  | { type: 'doc.replace'; doc: MapDocument };

export type EditOpType = EditOp['type'];

export const DEFAULT_LABELS: Readonly<Record<EditOpType, string>> = {
  'node.insert': 'Add Topic',
  'subtree.insert': 'Paste',
  'node.setTitle': 'Typing',
  'node.patch': 'Change Topic',
  'node.collapse': 'Collapse',
  'node.move': 'Move Topic',
  'node.moveMany': 'Move Topics',
  'node.delete': 'Delete Topic',
  'node.deleteMany': 'Delete Topics',
  'summary.set': 'Summary',
  'summary.remove': 'Remove Summary',
  'boundary.set': 'Boundary',
  'boundary.remove': 'Remove Boundary',
  'relationship.set': 'Relationship',
  'relationship.remove': 'Remove Relationship',
  'doc.setLayout': 'Change Layout',
  'doc.replace': 'Replace Document',
};

/** Runs one operation on `doc`: the next document and its patches, or a thrown `ModelError`. */
export function runOp(doc: MapDocument, op: EditOp): Recorded {
  return record(doc, (draft) => applyOp(draft, op));
}

/**
 * What `runOp` gives, in steps for a caller that works in slices: a paste of many topics is checked,
 * copied and recorded a few thousand topics at a time. Other operations run in one step.
 */
export function runOpSteps(doc: MapDocument, op: EditOp): Generator<void, Recorded, undefined> {
  return recordSteps(doc, function* (draft) {
    if (op.type === 'subtree.insert' && opProblem(op) === null) yield* subtreeInsertSteps(draft, op);
    else applyOp(draft, op);
  });
}

/** Topics an operation handles between two chances to yield. */
const TOPICS_PER_STEP = 2048;

const PATCHABLE = new Set(['notes', 'href', 'image', 'task', 'priority', 'extra', 'tags']);
const IGNORED = new Set(['id', 'parentId', 'childIds', 'title', 'collapsed']);

/** Applies one operation to a working copy, or raises `ModelError` (the draft is then dropped). */
export function applyOp(d: DocDraft, op: EditOp): void {
  const problem = opProblem(op);
  if (problem) throw new ModelError(problem);
  switch (op.type) {
    case 'node.insert': {
      const parent = d.topic(op.parentId);
      if (d.hasTopic(op.node.id)) throw new ModelError('duplicate id');
      const size = d.base.nodes.size + 1;
      checkTopicCount(size);
      if (mayBeTooDeep(size)) checkDepth(lookup(d), [], depthIn(lookup(d), parent.id) + 1);
      d.put('nodes', { ...copyTopic(op.node), parentId: parent.id, childIds: [] });
      d.put('nodes', expand(withChildren(parent, insertAt(parent.childIds, [op.node.id], op.index))));
      return;
    }
    case 'subtree.insert':
      runToEnd(subtreeInsertSteps(d, op));
      return;
    case 'node.setTitle': {
      const t = d.topic(op.id);
      if (t.title !== op.title) d.put('nodes', { ...t, title: op.title });
      return;
    }
    case 'node.patch': {
      const t = d.topic(op.id);
      const next: Record<string, unknown> = { ...t };
      for (const key of Object.keys(op.patch)) {
        if (IGNORED.has(key)) continue;
        const value = (op.patch as Record<string, unknown>)[key];
        // Tags are always present on a topic: unsetting them empties the list.
        if (key === 'tags') next.tags = value === undefined ? [] : (value as readonly string[]).slice();
        else if (value === undefined) delete next[key];
        else next[key] = value;
      }
      d.put('nodes', copyTopic(next as unknown as Topic));
      return;
    }
    case 'node.collapse': {
      const t = d.topic(op.id);
      if (t.childIds.length === 0 && op.collapsed) return;
      if (t.collapsed !== op.collapsed) d.put('nodes', { ...t, collapsed: op.collapsed });
      return;
    }
    case 'node.move': {
      const t = d.topic(op.id);
      const target = d.topic(op.parentId);
      if (t.id === d.rootId) throw new ModelError('cannot move root');
      if (target.id === t.id || isAncestorIn(d, t.id, target.id)) throw new ModelError('cannot move into own subtree');
      if (mayBeTooDeep(d.base.nodes.size)) checkMovedDepth(d, [t.id], target.id);
      const oldParent = d.topic(t.parentId!);
      d.put('nodes', withChildren(oldParent, oldParent.childIds.filter((c) => c !== t.id)));
      const tgt = d.topic(target.id); // re-read: it may be the old parent
      d.put('nodes', expand(withChildren(tgt, insertAt(tgt.childIds, [t.id], op.index))));
      d.put('nodes', { ...d.topic(t.id), parentId: tgt.id });
      expandIfEmpty(d, oldParent.id);
      prune(d);
      return;
    }
    case 'node.moveMany': {
      const target = d.topic(op.parentId);
      const ids = [...new Set(op.ids)].filter((id) => d.hasTopic(id));
      if (ids.length === 0) return;
      // The target's line up to the root, walked once: a moved topic on it would move into itself.
      const line = lineToRoot(d, target.id);
      for (const id of ids) {
        if (id === d.rootId) throw new ModelError('cannot move root');
        if (line.has(id)) throw new ModelError('cannot move into own subtree');
      }
      const moved = new Set(ids);
      if (op.beforeId !== undefined && (moved.has(op.beforeId) || !target.childIds.includes(op.beforeId))) {
        throw new ModelError('bad anchor');
      }
      if (mayBeTooDeep(d.base.nodes.size)) checkMovedDepth(d, ids, target.id, line.size - 1);
      const oldParents = [...new Set(ids.map((id) => d.topic(id).parentId!))];
      for (const pid of oldParents) {
        const p = d.topic(pid);
        d.put('nodes', withChildren(p, p.childIds.filter((c) => !moved.has(c))));
      }
      for (const id of ids) d.put('nodes', { ...d.topic(id), parentId: target.id });
      const tgt = d.topic(target.id);
      const at = op.beforeId === undefined ? tgt.childIds.length : tgt.childIds.indexOf(op.beforeId);
      d.put('nodes', expand(withChildren(tgt, insertAt(tgt.childIds, ids, at))));
      for (const pid of oldParents) expandIfEmpty(d, pid);
      prune(d);
      return;
    }
    case 'node.delete': {
      const t = d.topic(op.id);
      if (t.id === d.rootId) throw new ModelError('cannot delete root');
      const parent = d.topic(t.parentId!);
      const pos = parent.childIds.indexOf(t.id);
      const kids = parent.childIds.slice();
      // Topics their parent does not list are where they are, unseen; they go or stay with that parent.
      const unlisted = [...unlistedTopics(d.base)].map((id) => d.topic(id));
      if (op.keepChildren) {
        if (pos >= 0) kids.splice(pos, 1, ...t.childIds);
        for (const c of t.childIds) d.put('nodes', { ...d.topic(c), parentId: parent.id });
        for (const u of unlisted) if (u.parentId === t.id) d.put('nodes', { ...u, parentId: parent.id });
        d.remove('nodes', t.id);
      } else {
        if (pos >= 0) kids.splice(pos, 1);
        d.removeBranch(t, unlisted);
      }
      // An unlisted topic lists no child of its parent, which is left as it was.
      if (pos >= 0) d.put('nodes', withChildren(parent, kids));
      expandIfEmpty(d, parent.id);
      prune(d);
      return;
    }
    case 'node.deleteMany': {
      // Every parent's list is rewritten once, however many of its children go: deleting the
      // thousands of children of one topic one by one copied the whole list (and kept each copy for
      // undo) once per child.
      // Nothing is changed yet, so the version before the operation answers for the draft: a topic
      // under another that goes goes with it.
      const tops = topLevelIds(d.base, op.ids);
      if (tops.includes(d.rootId)) throw new ModelError('cannot delete root');
      const topSet = new Set(tops);
      const unlisted = [...unlistedTopics(d.base)].map((id) => d.topic(id));
      const parents = new Set(tops.map((id) => d.topic(id).parentId!));
      for (const pid of parents) {
        const parent = d.topic(pid);
        const kids = parent.childIds.filter((c) => !topSet.has(c));
        // An unlisted topic lists no child of its parent, which is left as it was.
        if (kids.length !== parent.childIds.length) d.put('nodes', withChildren(parent, kids));
      }
      for (const id of tops) {
        const t = d.peek('nodes', id);
        if (t) d.removeBranch(t, unlisted);
      }
      for (const pid of parents) expandIfEmpty(d, pid);
      prune(d);
      return;
    }
    case 'summary.set': {
      const s = op.summary;
      const parent = d.topic(s.parentId);
      const from = parent.childIds.indexOf(s.fromId);
      const to = parent.childIds.indexOf(s.toId);
      if (from < 0 || to < 0) throw new ModelError('summary range not under parent');
      const [a, b] = from > to ? [s.toId, s.fromId] : [s.fromId, s.toId];
      d.put('summaries', { id: s.id, parentId: s.parentId, fromId: a, toId: b, title: s.title });
      return;
    }
    case 'boundary.set':
      d.topic(op.boundary.nodeId);
      d.put('boundaries', copyBoundary(op.boundary));
      return;
    case 'relationship.set': {
      const r = op.relationship;
      d.topic(r.fromId);
      d.topic(r.toId);
      if (r.fromId === r.toId) throw new ModelError('relationship to self');
      d.put('relationships', copyRelationship(r));
      return;
    }
    case 'summary.remove':
      if (d.peek('summaries', op.id)) d.remove('summaries', op.id);
      return;
    case 'boundary.remove':
      if (d.peek('boundaries', op.id)) d.remove('boundaries', op.id);
      return;
    case 'relationship.remove':
      if (d.peek('relationships', op.id)) d.remove('relationships', op.id);
      return;
    case 'doc.setLayout':
      d.layout = op.layout;
      return;
    case 'doc.replace': {
      const problem = validateDocument(op.doc);
      if (problem) throw new ModelError(`malformed tree: ${problem}`);
      checkTopicCount(op.doc.nodes.size);
      if (mayBeTooDeep(op.doc.nodes.size)) {
        for (const depth of depthsBelowRoot(op.doc.nodes, op.doc.rootId, MAX_DEPTH).values()) if (depth === Infinity) throw new LimitError('depth');
      }
      d.replaceAll(deepCopyDocument(op.doc));
      return;
    }
  }
}

/** `subtree.insert`, in steps: nothing of the draft changes before every check has passed. */
function* subtreeInsertSteps(d: DocDraft, op: Extract<EditOp, { type: 'subtree.insert' }>): Generator<void, void, undefined> {
  const parent = d.topic(op.parentId);
  const given = yield* ownEntriesSteps(op.nodes);
  let n = 0;
  for (const id of given.keys()) {
    if (d.hasTopic(id)) throw new ModelError('duplicate id');
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  const size = d.base.nodes.size + given.size;
  checkTopicCount(size);
  const problem = yield* forestErrorSteps(given, op.rootIds);
  if (problem) throw new ModelError(`malformed tree: ${problem}`);
  if (mayBeTooDeep(size)) {
    const room = MAX_DEPTH - (depthIn(lookup(d), parent.id) + 1);
    // The pasted forest is no higher than it has topics: only a large one is walked.
    if (given.size > room + 1) yield* checkDepthSteps((id) => given.get(id), op.rootIds, MAX_DEPTH - room);
  }
  const roots = new Set(op.rootIds);
  n = 0;
  for (const [id, t] of given) {
    const copy = copyTopic(t);
    d.put('nodes', roots.has(id) ? { ...copy, parentId: parent.id } : copy);
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  d.put('nodes', expand(withChildren(parent, insertAt(parent.childIds, op.rootIds, op.index))));
}

function withChildren(t: Topic, childIds: readonly string[]): Topic {
  return { ...t, childIds };
}

function expand(t: Topic): Topic {
  return t.collapsed ? { ...t, collapsed: false } : t;
}

function expandIfEmpty(d: DocDraft, id: string): void {
  const t = d.peek('nodes', id);
  if (t && t.childIds.length === 0 && t.collapsed) d.put('nodes', { ...t, collapsed: false });
}

/** `list` with `ids` inserted at the clamped index (a missing or non-finite index means the end). */
function insertAt(list: readonly string[], ids: readonly string[], index: number | undefined): string[] {
  const n = list.length;
  const at = index !== undefined && Number.isFinite(index) ? Math.max(0, Math.min(n, Math.trunc(index))) : n;
  return [...list.slice(0, at), ...ids, ...list.slice(at)];
}

/** The topic and its ancestors. */
function lineToRoot(d: DocDraft, id: string): Set<string> {
  const line = new Set<string>();
  for (let t = d.peek('nodes', id); t && !line.has(t.id); t = t.parentId === null ? undefined : d.peek('nodes', t.parentId)) line.add(t.id);
  return line;
}

const lookup = (d: DocDraft): TopicLookup => (id) => d.peek('nodes', id);

/**
 * Refuses moving the topics, with their subtrees, under `targetId` when any would then lie deeper
 * than `MAX_DEPTH`. Topics of one parent share their depth, found once; only a topic that goes
 * deeper than it was has its subtree's height looked for.
 */
function checkMovedDepth(d: DocDraft, ids: readonly string[], targetId: string, targetDepth = depthIn(lookup(d), targetId)): void {
  const get = lookup(d);
  const parentDepths = new Map<string, number>();
  const oldDepth = (id: string): number => {
    const parentId = d.topic(id).parentId!;
    let depth = parentDepths.get(parentId);
    if (depth === undefined) parentDepths.set(parentId, (depth = depthIn(get, parentId)));
    return depth + 1;
  };
  checkDepth(get, ids, targetDepth + 1, oldDepth);
}

function isAncestorIn(d: DocDraft, ancestorId: string, id: string): boolean {
  let t = d.peek('nodes', id);
  while (t && t.parentId !== null) {
    if (t.parentId === ancestorId) return true;
    t = d.peek('nodes', t.parentId);
  }
  return false;
}

/** Drops summaries, boundaries and relationships whose topics are gone or no longer in place. */
function prune(d: DocDraft): void {
  for (const s of [...d.records('summaries')]) {
    const parent = d.peek('nodes', s.parentId);
    const from = parent ? parent.childIds.indexOf(s.fromId) : -1;
    const to = parent ? parent.childIds.indexOf(s.toId) : -1;
    if (from < 0 || to < 0) d.remove('summaries', s.id);
    // A reorder inside the parent can put the ends the wrong way round: keep the bracket, ends in order.
    else if (from > to) d.put('summaries', { ...s, fromId: s.toId, toId: s.fromId });
  }
  for (const b of [...d.records('boundaries')]) if (!d.hasTopic(b.nodeId)) d.remove('boundaries', b.id);
  for (const r of [...d.records('relationships')]) {
    if (!d.hasTopic(r.fromId) || !d.hasTopic(r.toId)) d.remove('relationships', r.id);
  }
}

/** Own entries of a plain record; inherited names such as "constructor" are never read. */
function* ownEntriesSteps(rec: Readonly<Record<string, Topic>>): Generator<void, Map<string, Topic>, undefined> {
  const out = new Map<string, Topic>();
  let n = 0;
  for (const key of Object.keys(rec)) {
    const desc = Object.getOwnPropertyDescriptor(rec, key);
    if (desc && 'value' in desc) out.set(key, desc.value as Topic);
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  return out;
}

/**
 * Checks that `nodes` is a closed set of subtrees hanging from `rootIds`:
 * keys match ids, every child link points back, nothing is reached twice
 * (no cycle, no topic under two parents) and nothing is left over.
 */
function* forestErrorSteps(nodes: ReadonlyMap<string, Topic>, rootIds: readonly string[]): Generator<void, string | null, undefined> {
  let n = 0;
  for (const [key, t] of nodes) {
    // A pasted root may come without a parent; it gets one.
    const shape = topicShapeError(key, rules.isPlainObject(t) ? { ...t, parentId: t.parentId ?? null } : t);
    if (shape) return shape;
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  const seen = new Set<string>();
  const stack: Topic[] = [];
  for (const id of rootIds) {
    const t = nodes.get(id);
    if (!t) return `root ${id} is not among the given topics`;
    if (seen.has(id)) return `root ${id} is given twice`;
    seen.add(id);
    stack.push(t);
  }
  const linkError = yield* childLinksErrorSteps(nodes, stack, seen, 'reached twice');
  if (linkError) return linkError;
  for (const id of nodes.keys()) if (!seen.has(id)) return `topic ${id} is not under the given roots`;
  return null;
}

function deepCopyDocument(doc: MapDocument): MapDocument {
  const copyAll = <T>(m: ReadonlyMap<string, T>, copy: (v: T) => T) =>
    mapFromEntries<T>(
      (function* () {
        for (const [k, v] of m) yield [k, copy(v)] as const;
      })(),
    );
  const copy: MapDocument = Object.freeze({
    id: doc.id,
    rootId: doc.rootId,
    nodes: copyAll(doc.nodes, copyTopic),
    summaries: copyAll(doc.summaries, (s) => ({ id: s.id, parentId: s.parentId, fromId: s.fromId, toId: s.toId, title: s.title })),
    boundaries: copyAll(doc.boundaries, copyBoundary),
    relationships: copyAll(doc.relationships, copyRelationship),
    layout: doc.layout,
  });
  sameUnlisted(doc, copy);
  return copy;
}

function copyBoundary(b: Boundary): Boundary {
  return b.label === undefined ? { id: b.id, nodeId: b.nodeId } : { id: b.id, nodeId: b.nodeId, label: b.label };
}

function copyRelationship(r: Relationship): Relationship {
  const out = { id: r.id, fromId: r.fromId, toId: r.toId, bend: r.bend };
  return r.label === undefined ? out : { ...out, label: r.label };
}

/** Whether a topic's `index` is usable: a number, or absent for the end. */
const indexOk = (v: unknown): boolean => v === undefined || typeof v === 'number';
const isText = (v: unknown): v is string => typeof v === 'string';
const textList = (v: unknown): boolean => rules.textList(v) === null;

/**
 * The first reason an operation's own values are unusable, checked before it touches the document
 * by the field rules of the map file, so that nothing an operation accepts fails to be written or
 * read back; the cost is that of the values given.
 */
function opProblem(op: EditOp): string | null {
  if (!rules.isPlainObject(op)) return 'not an operation';
  const o = op as unknown as Record<string, unknown>;
  const ids = (...keys: string[]) => keys.every((k) => isText(o[k]));
  const bad = (what: string) => `bad ${what}`;
  const record = (kind: string, value: unknown, table: rules.FieldRules, required: readonly string[]) => {
    const p = rules.recordProblem(value, table, required);
    return p ? `bad ${kind}: ${rules.problemText(p)}` : null;
  };
  switch (op.type) {
    case 'node.insert': {
      if (!ids('parentId') || !indexOk(o.index)) return bad('insert');
      if (!rules.isPlainObject(op.node)) return bad('topic');
      // The record's parent and children are replaced, so only its own fields count.
      const shape = topicShapeError(op.node.id, { ...op.node, parentId: null, childIds: [] });
      return shape ? `malformed tree: ${shape}` : null;
    }
    case 'subtree.insert':
      if (!ids('parentId') || !indexOk(o.index) || !textList(op.rootIds) || !rules.isPlainObject(op.nodes)) return bad('paste');
      return null; // each record is checked with the forest
    case 'node.setTitle':
      return ids('id', 'title') ? null : bad('title');
    case 'node.patch': {
      if (!ids('id') || !rules.isPlainObject(op.patch)) return bad('patch');
      for (const key of Object.keys(op.patch)) {
        if (IGNORED.has(key)) continue;
        if (!PATCHABLE.has(key)) return `bad patch key ${key}`;
        const value = (op.patch as Record<string, unknown>)[key];
        const p = value === undefined ? null : rules.MODEL_TOPIC_RULES[key]!(value);
        if (p) return `bad patch: ${rules.problemText({ path: [key, ...p.path], message: p.message })}`;
      }
      return null;
    }
    case 'node.collapse':
      return ids('id') && typeof op.collapsed === 'boolean' ? null : bad('collapse');
    case 'node.move':
      return ids('id', 'parentId') && indexOk(o.index) ? null : bad('move');
    case 'node.moveMany':
      return ids('parentId') && textList(op.ids) && (op.beforeId === undefined || isText(op.beforeId)) ? null : bad('move');
    case 'node.delete':
      return ids('id') && (op.keepChildren === undefined || typeof op.keepChildren === 'boolean') ? null : bad('delete');
    case 'node.deleteMany':
      return textList(op.ids) ? null : bad('delete');
    case 'summary.set':
      return record('summary', op.summary, rules.SUMMARY_RULES, ['id', 'parentId', 'fromId', 'toId', 'title']);
    case 'boundary.set':
      return record('boundary', op.boundary, rules.BOUNDARY_RULES, ['id', 'nodeId']);
    case 'relationship.set':
      return record('relationship', op.relationship, rules.RELATIONSHIP_RULES, ['id', 'fromId', 'toId', 'bend']);
    case 'summary.remove':
    case 'boundary.remove':
    case 'relationship.remove':
      return ids('id') ? null : bad('identifier');
    case 'doc.setLayout':
      return rules.isLayoutKind(op.layout) ? null : bad('layout');
    case 'doc.replace':
      return null; // checked whole by validateDocument
    default:
      return `unknown operation ${String(o.type)}`;
  }
}
