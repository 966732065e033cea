import { runToEnd } from '../../platform/slices';
import { IdIndex } from './idIndex';
import { floatColumn, intColumn } from './spareColumns';
import type { LayoutSource, LayoutTopic, ShownTree, SizeOf, TopicSize } from './types';

export type { ShownTree };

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
export function buildWorkingTree<T extends LayoutTopic>(source: LayoutSource<T>, rootId: string, sizeOf: SizeOf<T>): WorkingTree {
  return runToEnd(workingTreeSteps(source, rootId, sizeOf));
}

/** The topics `buildWorkingTree` lays out, without their sizes, for a caller that needs them first. */
export function shownTree<T extends LayoutTopic>(source: LayoutSource<T>, rootId: string): ShownTree<T> {
  return runToEnd(shownTreeSteps(source, rootId));
}

/** The working tree of a shown tree: every topic sized, once, as `buildWorkingTree` sizes them. */
export function sizedTree<T extends LayoutTopic>(shown: ShownTree<T>, sizeOf: SizeOf<T>): WorkingTree {
  return runToEnd(sizedTreeSteps(shown, sizeOf));
}

/** Topics walked or sized between two chances to yield: a few milliseconds' work. */
const TOPICS_PER_STEP = 4096;

/**
 * What `buildWorkingTree` does, as steps of a generator that walk and size a few thousand topics
 * each, for a caller that gives the page a turn in between. The source must not change meanwhile.
 * Each topic is sized as the walk meets it: no list of the records is kept for a second pass.
 */
export function* workingTreeSteps<T extends LayoutTopic>(source: LayoutSource<T>, rootId: string, sizeOf: SizeOf<T>): Generator<void, WorkingTree, undefined> {
  const builder = new TreeBuilder(source, rootId, sizeOf);
  while (!builder.take(TOPICS_PER_STEP)) yield;
  return builder.working();
}

/** What `shownTree` does, in steps as `workingTreeSteps` takes them. */
export function* shownTreeSteps<T extends LayoutTopic>(source: LayoutSource<T>, rootId: string): Generator<void, ShownTree<T>, undefined> {
  const builder = new TreeBuilder(source, rootId);
  while (!builder.take(TOPICS_PER_STEP)) yield;
  return builder.tree();
}

/**
 * The shown topics of a sound tree in pre-order as a reader of its records found them: the place of
 * each among the records in the order they came (`places`) and the slot of its parent (`parents`,
 * -1 for the shown root). A shown tree is made of them and the records without looking a single
 * identifier up, which a large map's walk spends most of its time on.
 */
export interface ShownOrder {
  readonly places: Int32Array;
  readonly parents: Int32Array;
}

/**
 * The shown order below the record at place `root` of records whose children are given as places,
 * `kids[kidStart[i]]` to `kids[kidStart[i + 1] - 1]` for the record at place i, in their order; the
 * children of a `collapsed` record are not shown. Every place must be listed once at most.
 */
export function shownOrderOfPlaces(root: number, kidStart: Int32Array, kids: Int32Array, collapsed: (place: number) => boolean): ShownOrder {
  const n = kidStart.length - 1;
  const places = new Int32Array(n);
  const parents = new Int32Array(n);
  const stack = new Int32Array(n + 1);
  const below = new Int32Array(n + 1);
  let top = 0;
  stack[top] = root;
  below[top++] = -1;
  let count = 0;
  while (top > 0) {
    const i = stack[--top]!;
    const slot = count++;
    places[slot] = i;
    parents[slot] = below[top]!;
    if (collapsed(i)) continue;
    for (let k = kidStart[i + 1]! - 1; k >= kidStart[i]!; k--) {
      stack[top] = kids[k]!;
      below[top++] = slot;
    }
  }
  return { places: places.subarray(0, count), parents: parents.subarray(0, count) };
}

/**
 * What `shownTreeSteps` gives for a source whose records, in the order of their places, are
 * `records`, when `order` is their shown order below `rootId`; null when the order cannot be theirs
 * (another root, a place out of range or met twice), and the caller walks the source instead.
 */
export function* shownTreeOfOrderSteps<T extends LayoutTopic & { readonly id: string }>(
  source: LayoutSource<T>,
  rootId: string,
  records: readonly T[],
  order: ShownOrder,
): Generator<void, ShownTree<T> | null, undefined> {
  const { places, parents } = order;
  const n = places.length;
  if (n === 0 || records[places[0]!]?.id !== rootId) return null;
  const index = new IdIndex(n);
  const topics = new Array<T>(n);
  const depth = new Int32Array(n);
  const boundary = new Uint8Array(n);
  const boundaryPath = new Int32Array(n);
  for (let from = 0; from < n; from += TOPICS_PER_STEP) {
    if (from > 0) yield;
    const to = Math.min(n, from + TOPICS_PER_STEP);
    for (let k = from; k < to; k++) {
      const place = places[k]!;
      const p = parents[k]!;
      const topic = records[place];
      if (topic === undefined || p >= k || (k > 0) !== p >= 0) return null;
      const id = topic.id;
      if (index.add(id) < 0) return null;
      topics[k] = topic;
      depth[k] = p < 0 ? 0 : depth[p]! + 1;
      const b = source.hasBoundary(id) ? 1 : 0;
      boundary[k] = b;
      boundaryPath[k] = (p < 0 ? 0 : boundaryPath[p]!) + b;
    }
  }
  return { source, rootId, n, ids: index.ids, index, parent: parents, depth, boundary, boundaryPath, topics };
}

/** What `sizedTree` does, in steps as `workingTreeSteps` takes them. */
export function* sizedTreeSteps<T extends LayoutTopic>(shown: ShownTree<T>, sizeOf: SizeOf<T>): Generator<void, WorkingTree, undefined> {
  const { n, ids, topics, depth } = shown;
  const w = new Float64Array(n);
  const h = new Float64Array(n);
  for (let from = 0; from < n; from += TOPICS_PER_STEP) {
    if (from > 0) yield;
    const to = Math.min(n, from + TOPICS_PER_STEP);
    for (let i = from; i < to; i++) {
      const size = sizeOf(ids[i]!, depth[i]!, topics[i]!);
      w[i] = size.w;
      h[i] = size.h;
    }
  }
  const { end, lastChild } = extentsOf(shown.parent, n);
  return {
    n,
    ids,
    index: shown.index,
    parent: shown.parent,
    depth,
    w,
    h,
    boundary: shown.boundary,
    boundaryPath: shown.boundaryPath,
    end,
    lastChild,
  };
}

/**
 * The shown topics of a source being walked in pre-order, a number of topics at a time: either kept
 * with their records for sizing later (`tree`), or sized as they are met (`working`).
 */
class TreeBuilder<T extends LayoutTopic> {
  private cap: number;
  private parent: Int32Array;
  private depth: Int32Array;
  private boundary: Uint8Array;
  private boundaryPath: Int32Array;
  private w: Float64Array;
  private h: Float64Array;
  private readonly index: IdIndex;
  private readonly topics: T[];
  // Pending topics, last pushed is laid out next. A topic is looked up when it is laid
  // out, so that its record is read once, all at one time.
  private readonly stackIds: string[];
  private readonly stackParents: number[] = [-1];
  private n = 0;

  /** With `sizeOf`, each topic is sized when it is met, and the records are not kept. */
  constructor(
    private readonly source: LayoutSource<T>,
    private readonly rootId: string,
    private readonly sizeOf?: SizeOf<T>,
  ) {
    if (source.topic(rootId) === undefined) throw new Error(`unknown topic: ${rootId}`);
    const cap = (this.cap = Math.max(256, source.topicCount ?? 0));
    this.parent = new Int32Array(cap);
    this.depth = new Int32Array(cap);
    this.boundary = new Uint8Array(cap);
    this.boundaryPath = new Int32Array(cap);
    const sized = sizeOf !== undefined ? cap : 0;
    this.w = new Float64Array(sized);
    this.h = new Float64Array(sized);
    // Room for every record at once: pushing 100,000 of them copies the list again at each growth.
    this.topics = sizeOf === undefined && source.topicCount !== undefined ? new Array<T>(source.topicCount) : [];
    this.index = new IdIndex(source.topicCount);
    this.stackIds = [rootId];
  }

  /** Adds up to `count` topics; true when every topic is in. */
  take(count: number): boolean {
    const { source, index, topics, stackIds, stackParents, sizeOf } = this;
    let { n, parent, depth, boundary, boundaryPath, w, h } = this;
    for (let taken = 0; taken < count && stackIds.length > 0; ) {
      const id = stackIds.pop() as string;
      const p = stackParents.pop() as number;
      const topic = source.topic(id);
      if (topic === undefined) continue;
      if (n === this.cap) {
        this.grow();
        ({ parent, depth, boundary, boundaryPath, w, h } = this);
      }
      const i = index.add(id);
      if (i < 0) continue;
      n++;
      taken++;
      parent[i] = p;
      const d = p < 0 ? 0 : depth[p]! + 1;
      depth[i] = d;
      if (sizeOf === undefined) {
        if (i < topics.length) topics[i] = topic;
        else topics.push(topic);
      } else {
        const size = sizeOf(id, d, topic);
        w[i] = size.w;
        h[i] = size.h;
      }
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
    this.n = n;
    return stackIds.length === 0;
  }

  private grow(): void {
    const cap = (this.cap *= 2);
    this.parent = grow(this.parent, new Int32Array(cap));
    this.depth = grow(this.depth, new Int32Array(cap));
    this.boundary = grow(this.boundary, new Uint8Array(cap));
    this.boundaryPath = grow(this.boundaryPath, new Int32Array(cap));
    if (this.sizeOf !== undefined) {
      this.w = grow(this.w, new Float64Array(cap));
      this.h = grow(this.h, new Float64Array(cap));
    }
  }

  /** The topics added, with their records. */
  tree(): ShownTree<T> {
    const { n, index, topics } = this;
    if (topics.length !== n) topics.length = n;
    return {
      source: this.source,
      rootId: this.rootId,
      n,
      ids: index.ids,
      index,
      parent: this.parent.subarray(0, n),
      depth: this.depth.subarray(0, n),
      boundary: this.boundary.subarray(0, n),
      boundaryPath: this.boundaryPath.subarray(0, n),
      topics: this.topics,
    };
  }

  /** The topics added as a working tree, when they were sized as they came. */
  working(): WorkingTree {
    const { n, index } = this;
    const parent = this.parent.subarray(0, n);
    const { end, lastChild } = extentsOf(parent, n);
    return {
      n,
      ids: index.ids,
      index,
      parent,
      depth: this.depth.subarray(0, n),
      w: this.w.subarray(0, n),
      h: this.h.subarray(0, n),
      boundary: this.boundary.subarray(0, n),
      boundaryPath: this.boundaryPath.subarray(0, n),
      end,
      lastChild,
    };
  }
}

function grow<T extends Int32Array | Float64Array | Uint8Array>(from: T, to: T): T {
  to.set(from);
  return to;
}

/** A childless topic to add to a working tree: under the node at `parentSlot`, just before the node at `before` (n: at the end). */
export interface NewLeaf {
  readonly id: string;
  readonly parentSlot: number;
  readonly before: number;
  readonly size: TopicSize;
  readonly boundary: 0 | 1;
}

/**
 * The working tree that `buildWorkingTree` gives once the childless topics `leaves` are added,
 * given in the order they take in pre-order: the columns are copied a run of old slots at a time
 * with the new slots spliced in between, and the subtree extents made again from the parent
 * links. `tree` is left as it was.
 */
export function withLeaves(tree: WorkingTree, leaves: readonly NewLeaf[]): WorkingTree {
  const k = leaves.length;
  const old = tree.n;
  const n = old + k;
  // Columns written ahead while the page was idle: new memory costs more than copying into it.
  const parent = intColumn(n);
  const depth = intColumn(n);
  const w = floatColumn(n);
  const h = floatColumn(n);
  const boundary = new Uint8Array(n);
  const boundaryPath = intColumn(n);
  const slots = new Array<number>(k);
  // The old slots between two insertion points keep their order: each run is copied whole, and
  // only the parent links are rewritten one by one. `gaps[j]` counts the leaves that go before the
  // old slot at the start of run j, which is what every old slot in that run moves by.
  const starts: number[] = [];
  const gaps: number[] = [];
  let q = 0;
  for (let from = 0; from <= old; ) {
    const at = q;
    while (q < k && leaves[q]!.before === from) q++;
    for (let j = at; j < q; j++) {
      const leaf = leaves[j]!;
      const out = from + j;
      const p = moveSlot(leaf.parentSlot, starts, gaps);
      parent[out] = p;
      depth[out] = depth[p]! + 1;
      w[out] = leaf.size.w;
      h[out] = leaf.size.h;
      boundary[out] = leaf.boundary;
      boundaryPath[out] = boundaryPath[p]! + leaf.boundary;
      slots[j] = out;
    }
    if (from === old) break;
    const to = q < k ? Math.min(leaves[q]!.before, old) : old;
    const shift = q;
    starts.push(from);
    gaps.push(shift);
    depth.set(tree.depth.subarray(from, to), from + shift);
    w.set(tree.w.subarray(from, to), from + shift);
    h.set(tree.h.subarray(from, to), from + shift);
    boundary.set(tree.boundary.subarray(from, to), from + shift);
    boundaryPath.set(tree.boundaryPath.subarray(from, to), from + shift);
    const oldParent = tree.parent;
    // A parent in this run moves by the run's shift; one before it, by that of its own run.
    for (let i = from; i < to; i++) {
      const p = oldParent[i]!;
      parent[i + shift] = p < 0 ? -1 : p >= from ? p + shift : moveSlot(p, starts, gaps);
    }
    from = to;
  }
  const { end, lastChild } = extentsOf(parent, n);
  const index = tree.index.withInsertedMany(slots, leaves.map((l) => l.id));
  return { n, ids: index.ids, index, parent, depth, w, h, boundary, boundaryPath, end, lastChild };
}

/** Where the old slot `i` goes: shifted by the leaves before the run it lies in (`starts` ascend). */
function moveSlot(i: number, starts: readonly number[], gaps: readonly number[]): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= i) lo = mid;
    else hi = mid - 1;
  }
  return i + gaps[lo]!;
}

/** Subtree extents and last children, from the parent links alone. */
function extentsOf(parent: Int32Array, n: number): { end: Int32Array; lastChild: Int32Array } {
  const end = intColumn(n);
  const lastChild = intColumn(n).fill(-1);
  for (let i = 0; i < n; i++) end[i] = 1;
  for (let i = n - 1; i > 0; i--) {
    const p = parent[i]!;
    end[p] = end[p]! + end[i]!;
  }
  for (let i = 0; i < n; i++) end[i] = end[i]! + i;
  for (let i = 1; i < n; i++) lastChild[parent[i]!] = i;
  return { end, lastChild };
}
