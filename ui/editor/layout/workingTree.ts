import { IdIndex } from './idIndex';
import type { LayoutSource, SizeOf, TopicSize } from './types';

/**
 * The shown subtree flattened in pre-order, one slot per topic, index 0 the shown root.
 * Children of node i are i + 1, end[i + 1], end[end[i + 1]] … up to end[i].
 * Arrays instead of node objects keep 100,000 topics cheap to build and walk.
 */
export interface WorkingTree {
  readonly n: number;
  readonly ids: readonly string[];
  /** Identifier → index. */
  readonly index: IdIndex;
  /** Parent index, -1 for the shown root. */
  readonly parent: Int32Array;
  /** Counted from the shown root. */
  readonly depth: Int32Array;
  readonly w: Float64Array;
  readonly h: Float64Array;
  /** 1 when a boundary of the document has this topic as its node. */
  readonly boundary: Uint8Array;
  /** Boundary-carrying topics on the path from the shown root to the node, both included. */
  readonly boundaryPath: Int32Array;
  /** Index just past the node's subtree. */
  readonly end: Int32Array;
  /** Index of the last child, -1 without children. */
  readonly lastChild: Int32Array;
}

/**
 * Builds the working tree below `rootId` (which must be a topic of `source`).
 * `sizeOf` is called once per topic. Unknown child identifiers are skipped, and so is
 * a topic met a second time, so a malformed document can neither loop nor lay out a
 * topic twice.
 */
export function buildWorkingTree(source: LayoutSource, rootId: string, sizeOf: SizeOf): WorkingTree {
  if (source.topic(rootId) === undefined) throw new Error(`unknown topic: ${rootId}`);

  let cap = Math.max(256, source.topicCount ?? 0);
  let parent = new Int32Array(cap);
  let depth = new Int32Array(cap);
  let w = new Float64Array(cap);
  let h = new Float64Array(cap);
  let boundary = new Uint8Array(cap);
  let boundaryPath = new Int32Array(cap);
  const index = new IdIndex(source.topicCount);

  // Pending topics, last pushed is laid out next. A topic is looked up when it is laid
  // out, so that its record is read once, all at one time.
  const stackIds: string[] = [rootId];
  const stackParents: number[] = [-1];

  let n = 0;
  while (stackIds.length > 0) {
    const id = stackIds.pop() as string;
    const p = stackParents.pop() as number;
    const topic = source.topic(id);
    if (topic === undefined) continue;
    if (n === cap) {
      cap *= 2;
      parent = grow(parent, new Int32Array(cap));
      depth = grow(depth, new Int32Array(cap));
      w = grow(w, new Float64Array(cap));
      h = grow(h, new Float64Array(cap));
      boundary = grow(boundary, new Uint8Array(cap));
      boundaryPath = grow(boundaryPath, new Int32Array(cap));
    }
    const i = index.add(id);
    if (i < 0) continue;
    n++;
    const d = p < 0 ? 0 : depth[p]! + 1;
    parent[i] = p;
    depth[i] = d;
    const size = sizeOf(id, d);
    w[i] = size.w;
    h[i] = size.h;
    const b = source.hasBoundary(id) ? 1 : 0;
    boundary[i] = b;
    boundaryPath[i] = (p < 0 ? 0 : boundaryPath[p]!) + b;
    if (topic.collapsed) continue;
    const kids = topic.childIds;
    for (let k = kids.length - 1; k >= 0; k--) {
      stackIds.push(kids[k]!);
      stackParents.push(i);
    }
  }

  // Subtree extents and last children, from the parent links alone.
  const end = new Int32Array(n);
  const lastChild = new Int32Array(n).fill(-1);
  for (let i = 0; i < n; i++) end[i] = 1;
  for (let i = n - 1; i > 0; i--) {
    const p = parent[i]!;
    end[p] = end[p]! + end[i]!;
  }
  for (let i = 0; i < n; i++) end[i] = end[i]! + i;
  for (let i = 1; i < n; i++) lastChild[parent[i]!] = i;

  return {
    n,
    ids: index.ids,
    index,
    parent: parent.subarray(0, n),
    depth: depth.subarray(0, n),
    w: w.subarray(0, n),
    h: h.subarray(0, n),
    boundary: boundary.subarray(0, n),
    boundaryPath: boundaryPath.subarray(0, n),
    end,
    lastChild,
  };
}

function grow<T extends Int32Array | Float64Array | Uint8Array>(from: T, to: T): T {
  to.set(from);
  return to;
}

/**
 * The working tree that `buildWorkingTree` gives once a childless topic `id` is added as a child
 * of the node at `parentSlot`, at pre-order slot `at` (just past the subtree of the sibling before
 * it, or just after the parent): the columns are copied with one slot spliced in and the slots
 * past it renumbered. `tree` is left as it was.
 */
export function withLeaf(tree: WorkingTree, parentSlot: number, at: number, id: string, size: TopicSize, boundary: 0 | 1): WorkingTree {
  const n = tree.n + 1;
  const depth = spliced(tree.depth, new Int32Array(n), at, tree.depth[parentSlot]! + 1);
  const w = spliced(tree.w, new Float64Array(n), at, size.w);
  const h = spliced(tree.h, new Float64Array(n), at, size.h);
  const bound = spliced(tree.boundary, new Uint8Array(n), at, boundary);
  const boundaryPath = spliced(tree.boundaryPath, new Int32Array(n), at, tree.boundaryPath[parentSlot]! + boundary);
  const parent = new Int32Array(n);
  const end = new Int32Array(n);
  const lastChild = new Int32Array(n);
  const { parent: oldParent, end: oldEnd, lastChild: oldLast } = tree;
  // Before the new slot: parents come before their children, so they keep their slots; subtrees
  // end at or before it, except those of its ancestors (below).
  parent.set(oldParent.subarray(0, at));
  end.set(oldEnd.subarray(0, at));
  for (let i = 0; i < at; i++) {
    const last = oldLast[i]!;
    lastChild[i] = last >= at ? last + 1 : last;
  }
  parent[at] = parentSlot;
  end[at] = at + 1;
  lastChild[at] = -1;
  // From the new slot on, every slot is one further.
  for (let i = at + 1; i < n; i++) {
    const p = oldParent[i - 1]!;
    parent[i] = p >= at ? p + 1 : p;
    end[i] = oldEnd[i - 1]! + 1;
    const last = oldLast[i - 1]!;
    lastChild[i] = last >= at ? last + 1 : last;
  }
  if (oldEnd[parentSlot] === at) lastChild[parentSlot] = at;
  for (let a = parentSlot; a >= 0; a = parent[a]!) end[a] = end[a]! + 1;
  const index = tree.index.withInserted(at, id);
  return { n, ids: index.ids, index, parent, depth, w, h, boundary: bound, boundaryPath, end, lastChild };
}

function spliced<T extends Int32Array | Float64Array | Uint8Array>(from: T, to: T, at: number, value: number): T {
  to.set(from.subarray(0, at));
  to[at] = value;
  to.set(from.subarray(at), at + 1);
  return to;
}
