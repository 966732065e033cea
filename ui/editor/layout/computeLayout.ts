import { runToEnd } from '../../platform/slices';
import { roundHalfUp } from './geometry';
import { edgeKindOf } from './kinds';
import {
  DIRECTORY_BOUNDARY_PAD,
  DIRECTORY_INDENT,
  DIRECTORY_ROOT_ROW_GAP,
  DIRECTORY_ROW_GAP,
  levelGap,
} from './metrics';
import { insertTidySlots, placeTidySteps, placementCount, replaceTidy, sharedTidyPlacement, type TidyPlacement } from './tidy';
import { IdIndex } from './idIndex';
import { slotAfterAdding, slotBeforeAdding } from './insertedSlots';
import { RectTable, type RectColumns, type SlotDiff } from './rectTable';
import { copyColumn, prepareColumns, slotList } from './spareColumns';
import type { LayoutInput, LayoutKind, LayoutResult, LayoutSource, LayoutTopic, SizeOf, TopicSize } from './types';
import { shownTree, shownTreeSteps, sizedTreeSteps, withLeaves, workingTreeSteps, type NewLeaf, type ShownTree, type WorkingTree } from './workingTree';

/**
 * Lays out the shown subtree of a document in the document's layout. Pure: reads the
 * source and the sizes, calls `sizeOf` once per laid-out topic, returns a new result.
 */
export function computeLayout<T extends LayoutTopic>(input: LayoutInput<T>): LayoutResult {
  return runToEnd(computeLayoutSteps(input));
}

/**
 * What `computeLayout` does, in steps of a few milliseconds for a caller that gives the page a turn
 * between them: the shown topics are gathered (unless given), sized, then placed. The source must
 * not change meanwhile.
 */
export function* computeLayoutSteps<T extends LayoutTopic>(input: LayoutInput<T>): Generator<void, LayoutResult, undefined> {
  const { source, sizeOf } = input;
  const rootId = shownRootId(source, input.rootId);
  const given = input.shown;
  // Topics walked already are sized in a pass of their own; otherwise each is sized as the walk meets it.
  const tree = given !== undefined && given.source === source && given.rootId === rootId ? yield* sizedTreeSteps(given, sizeOf) : yield* workingTreeSteps(source, rootId, sizeOf);
  yield;
  return yield* placeSteps(tree, source.layout);
}

/**
 * The topics `computeLayout` lays out for a source and an asked shown root, without their sizes:
 * given back to it as `shown`, they are not walked again.
 */
export function shownTopics<T extends LayoutTopic>(source: LayoutSource<T>, rootId?: string | null): ShownTree<T> {
  return shownTree(source, shownRootId(source, rootId));
}

/** What `shownTopics` does, in steps as `computeLayoutSteps` takes them. */
export function shownTopicsSteps<T extends LayoutTopic>(source: LayoutSource<T>, rootId?: string | null): Generator<void, ShownTree<T>, undefined> {
  return shownTreeSteps(source, shownRootId(source, rootId));
}

/** The shown root: the asked one when it is a topic of the source, else the source's root. */
function shownRootId(source: LayoutSource<LayoutTopic>, asked: string | null | undefined): string {
  return asked !== undefined && asked !== null && asked !== '' && source.topic(asked) !== undefined ? asked : source.rootId;
}

/**
 * The layout that `computeLayout` gives for the document and shown root that `previous` was made
 * for when only the sizes of some of its topics change: the shown topics and their order stay,
 * so the working tree is kept and only the placement runs again. `sizes` holds the new sizes;
 * identifiers that `previous` does not lay out are ignored. Null when `previous` was not made by
 * this module.
 */
export function resizeLayout(previous: LayoutResult, sizes: ReadonlyMap<string, TopicSize>): LayoutResult | null {
  const tree = trees.get(previous);
  if (tree === undefined) return null;
  // The previous result's rects keep reading the old size columns.
  const w = copyColumn(tree.w);
  const h = copyColumn(tree.h);
  const resized: number[] = [];
  for (const [id, size] of sizes) {
    const i = tree.index.slotOf(id);
    if (i < 0 || (size.w === w[i] && size.h === h[i])) continue;
    w[i] = size.w;
    h[i] = size.h;
    resized.push(i);
  }
  const next = { ...tree, w, h };
  return replace(previous, tree, next, resized) ?? place(next, previous.kind);
}

/**
 * The layout that `computeLayout` gives when the only change to the document and shown root that
 * `previous` was made for is a childless topic `id` added under `parentId`, laid out and expanded, and
 * the sizes in `sizes` (as for `resizeLayout`): the working tree is patched instead of built
 * again. `sizeOf` gives the new topic's size. Null when that is not the change `source` shows, or
 * when `previous` was not made by this module; the caller then lays out from scratch.
 */
export function layoutWithLeaf<T extends LayoutTopic>(
  previous: LayoutResult,
  source: LayoutSource<T>,
  parentId: string,
  id: string,
  sizes: ReadonlyMap<string, TopicSize>,
  sizeOf: SizeOf<T>,
): LayoutResult | null {
  return layoutWithLeaves(previous, source, [{ id, parentId }], sizes, sizeOf);
}

/**
 * What `layoutWithLeaf` does for any number of childless topics added at once, each under a topic
 * that `previous` lays out and `source` shows expanded (a step of many edits): one copy of the
 * working tree takes them all.
 */
export function layoutWithLeaves<T extends LayoutTopic>(
  previous: LayoutResult,
  source: LayoutSource<T>,
  added: readonly { readonly id: string; readonly parentId: string }[],
  sizes: ReadonlyMap<string, TopicSize>,
  sizeOf: SizeOf<T>,
): LayoutResult | null {
  const tree = trees.get(previous);
  if (tree === undefined || source.layout !== previous.kind || added.length === 0) return null;
  const fresh = new Map<string, T>();
  const parents = new Set<string>();
  const newIds = new Set<string>();
  for (const a of added) {
    newIds.add(a.id);
    const topic = source.topic(a.id);
    if (topic === undefined || topic.childIds.length > 0 || tree.index.slotOf(a.id) >= 0 || fresh.has(a.id)) return null;
    fresh.set(a.id, topic);
    parents.add(a.parentId);
  }
  const leaves: (NewLeaf & { readonly depth: number; readonly order: number })[] = [];
  for (const parentId of parents) {
    const p = tree.index.slotOf(parentId);
    const parent = source.topic(parentId);
    if (p < 0 || parent === undefined || parent.collapsed) return null;
    // The parent's children as laid out must be its children in `source` without the new ones.
    let c = p + 1;
    let order = 0;
    for (const kid of parent.childIds) {
      const topic = fresh.get(kid);
      if (topic !== undefined) {
        fresh.delete(kid);
        const depth = tree.depth[p]! + 1;
        leaves.push({ id: kid, parentSlot: p, before: c, size: sizeOf(kid, depth, topic), boundary: source.hasBoundary(kid) ? 1 : 0, depth, order: order++ });
        continue;
      }
      if (c >= tree.end[p]! || tree.ids[c] !== kid) return null;
      c = tree.end[c]!;
    }
    if (c !== tree.end[p]) return null;
  }
  // Every added topic is listed under the parent it was given with.
  if (fresh.size > 0) return null;
  // In pre-order: by the node they go before; where several go before the same node, the deeper
  // ones (they end the subtree before it) first, and siblings in their order.
  leaves.sort((a, b) => a.before - b.before || b.depth - a.depth || a.order - b.order);
  const next = withLeaves(tree, leaves);
  const resized: number[] = [];
  for (const [key, size] of sizes) {
    const i = next.index.slotOf(key);
    if (i < 0 || newIds.has(key)) continue;
    next.w[i] = size.w;
    next.h[i] = size.h;
    resized.push(i);
  }
  // The leaves' slots ascend, as they were given in pre-order.
  const slots = leaves.map((leaf) => next.index.slotOf(leaf.id));
  return replace(previous, tree, next, resized, slots) ?? place(next, previous.kind);
}

/**
 * The topics whose rects differ between two layouts of which one was made from the other by
 * `resizeLayout` (any number of times); null for two layouts that do not share their topics
 * that way.
 */
export function changedRects(previous: LayoutResult, next: LayoutResult): string[] | null {
  const changed = changedSlots(previous, next);
  return changed && Array.from(changed.slots, (i) => changed.columns.ids[i]!);
}

/** The columns a layout of this module reads its rects from; null for another layout. */
export function rectColumnsOf(layout: LayoutResult): RectColumns | null {
  return layout.rects instanceof RectTable ? layout.rects.columns : null;
}

/**
 * What `changedRects` finds, as slots of `next`'s columns: a large change is then read without
 * making a rect object per topic.
 */
export function changedSlots(previous: LayoutResult, next: LayoutResult): { readonly columns: RectColumns; readonly slots: ArrayLike<number> } | null {
  const a = previous.rects;
  const b = next.rects;
  if (!(a instanceof RectTable && b instanceof RectTable)) return null;
  const slots = patchOf(previous, next)?.changed ?? b.changedSince(a);
  return slots && { columns: b.columns, slots };
}

/**
 * What differs between any two layouts of this module: the topics of `next` whose rects differ
 * from those in `previous` or that `previous` does not lay out (in `next`'s order), and the topics
 * of `previous` that `next` does not lay out. Null when either layout was not made here.
 */
export function rectChanges(previous: LayoutResult, next: LayoutResult): { changed: string[]; removed: string[] } | null {
  const a = previous.rects;
  const b = next.rects;
  return a instanceof RectTable && b instanceof RectTable ? b.diffSince(a) : null;
}

/**
 * The columns of any layout: those of a layout of this module as they are, those of another built
 * once from its rects (in pre-order, as every layout lists them).
 */
export function columnsFor(layout: LayoutResult): RectColumns {
  const own = rectColumnsOf(layout);
  if (own !== null) return own;
  let built = foreignColumns.get(layout);
  if (built === undefined) foreignColumns.set(layout, (built = buildColumns(layout)));
  return built;
}

/** How any two layouts differ, by slot (see `RectTable.slotDiffSince`). */
export function slotChanges(previous: LayoutResult, next: LayoutResult): SlotDiff {
  const known = patchOf(previous, next);
  if (known !== null && next.rects instanceof RectTable && previous.rects instanceof RectTable) {
    return { previous: previous.rects.columns, next: next.rects.columns, changed: known.changed, was: known.was, removed: [] };
  }
  const a = previous.rects instanceof RectTable ? previous.rects : new RectTable(columnsFor(previous));
  const b = next.rects instanceof RectTable ? next.rects : new RectTable(columnsFor(next));
  return b.slotDiffSince(a);
}

const foreignColumns = new WeakMap<LayoutResult, RectColumns>();

function buildColumns(layout: LayoutResult): RectColumns {
  const index = new IdIndex();
  const ids: string[] = [];
  for (const id of layout.order) if (layout.rects.has(id) && index.add(id) >= 0) ids.push(id);
  const n = ids.length;
  const cols = {
    ids: index.ids,
    slotOf: (id: string) => index.slotOf(id),
    parent: new Int32Array(n),
    end: new Int32Array(n),
    x: new Float64Array(n),
    y: new Float64Array(n),
    w: new Float64Array(n),
    h: new Float64Array(n),
    depth: new Int32Array(n),
    side: new Int8Array(n),
  };
  for (let i = 0; i < n; i++) {
    const r = layout.rects.get(ids[i]!)!;
    cols.parent[i] = r.parentId === null ? -1 : index.slotOf(r.parentId);
    cols.x[i] = r.x;
    cols.y[i] = r.y;
    cols.w[i] = r.w;
    cols.h[i] = r.h;
    cols.depth[i] = r.depth;
    cols.side[i] = r.side;
    cols.end[i] = i + 1;
  }
  // Subtrees are contiguous in pre-order: each ends where the last of its descendants ends.
  for (let i = n - 1; i > 0; i--) {
    const p = cols.parent[i]!;
    if (p >= 0 && cols.end[i]! > cols.end[p]!) cols.end[p] = cols.end[i]!;
  }
  return cols;
}

/** The working tree of every result, for laying it out again with other sizes. */
const trees = new WeakMap<LayoutResult, WorkingTree>();

/**
 * For a result made by placing part of the previous one again: that previous result, the slots
 * whose rects differ from it, in order, and the slot of each in the previous result (-1 for a
 * topic new to it). Only the placed part can differ, so comparing the two layouts needs no pass
 * over the whole map.
 */
const patches = new WeakMap<LayoutResult, Patch>();

interface Patch {
  readonly from: number;
  readonly changed: Int32Array;
  readonly was: Int32Array;
}

/**
 * A number per result placed here, by which a patch names the result it was made from: holding
 * that result itself would keep every layout of an editing session alive.
 */
const stamps = new WeakMap<LayoutResult, number>();
let stamped = 0;

/** The changes recorded for `next` when it was made from `previous` by placing part of it again. */
function patchOf(previous: LayoutResult, next: LayoutResult): Patch | null {
  const known = patches.get(next);
  return known !== undefined && known.from === stamps.get(previous) ? known : null;
}

/**
 * The last result placed by a tidy placement, whose working state the shared placement columns
 * still hold, with the ranges of its placements and the root's unrounded centre: a result made
 * from it by new sizes can place again only what the sizes touch. Any other placement replaces it.
 */
let lastTidy: {
  readonly result: LayoutResult;
  readonly ranges: readonly (readonly [number, number])[];
  readonly cx: number;
  readonly cy: number;
  /** `placementCount` after its placements: a placement made since by anyone else spoils the state. */
  readonly count: number;
  /** The extremes of the root's rect, and of the rects of each range. */
  readonly root: Extremes;
  readonly bboxes: readonly Extremes[];
} | null = null;

/** At most this many resized topics are placed again on their own; more are placed with the whole map. */
const MAX_REPLACED = 32;

function place(tree: WorkingTree, kind: LayoutKind): LayoutResult {
  return runToEnd(placeSteps(tree, kind));
}

function* placeSteps(tree: WorkingTree, kind: LayoutKind): Generator<void, LayoutResult, undefined> {
  lastTidy = null;
  let boxes: Boxes;
  for (const steps = placeBoxesSteps(tree, kind); ; ) {
    const r = steps.next();
    if (r.done) {
      boxes = r.value;
      break;
    }
    const count = placementCount();
    yield;
    // Another layout placed while this one waited, in the working state they share: placed again, at once.
    if (placementCount() !== count) {
      boxes = runToEnd(placeBoxesSteps(tree, kind));
      break;
    }
  }
  const { result, root, bboxes } = finish(tree, kind, boxes);
  trees.set(result, tree);
  stamps.set(result, ++stamped);
  if (boxes.ranges.length > 0) {
    // The next edit of this map most likely places part of it again.
    prepareColumns(tree.n);
    lastTidy = { result, ranges: boxes.ranges, cx: boxes.cx, cy: boxes.cy, count: placementCount(), root, bboxes };
  }
  return result;
}

/**
 * The result `place(next, …)` gives when `next` is the working tree of `previous` (`tree`) with new
 * sizes at the slots `resized` and the childless topics at the slots `added` (ascending; slots of
 * `next`) added, made by placing again only the ancestors of the resized and added topics (and the
 * branches of those whose extent changed) and resolving the ranges they lie in; null when the
 * working state of `previous` is gone (another layout was placed since), the root was resized, too
 * many were, a topic added under the root of the balanced layout may move its split, or the layout
 * has no tidy placement.
 */
function replace(previous: LayoutResult, tree: WorkingTree, next: WorkingTree, resized: readonly number[], added: readonly number[] = []): LayoutResult | null {
  const last = lastTidy;
  if (last === null || last.result !== previous || last.count !== placementCount() || resized.length + added.length > MAX_REPLACED || resized.includes(0)) return null;
  const kind = previous.kind;
  if (kind === 'balanced' && added.some((i) => next.parent[i] === 0)) return null;
  if (added.length > 0 && !insertTidySlots(tree.n, added)) return null;
  const n = next.n;
  const prev = rectColumnsOf(previous)!;
  // The previous rects at the slots of `next`; an added topic has none, so its rect differs.
  const old = added.length > 0 ? spreadColumns(prev, next, added) : prev;
  const moved = (i: number): number => slotAfterAdding(i, added);
  const ranges = last.ranges.map(([from, to]) => [from === 1 ? 1 : moved(from), to === tree.n ? n : moved(to)] as const);
  const vertical = kind === 'org';
  const placed = sharedTidyPlacement(n);
  const x = copyColumn(old.x);
  const y = copyColumn(old.y);
  const side = added.length > 0 ? new Int8Array(old.side) : prev.side;
  const changed = { slots: slotList(n), count: 0 };
  const bboxes = last.bboxes.slice();
  const sizeAt = (i: number): boolean => {
    const extent = (vertical ? next.h[i]! : next.w[i]!) + levelGap(next.depth[i]!);
    placed.breadth[i] = vertical ? next.w[i]! : next.h[i]!;
    const grew = extent !== placed.extent[i];
    placed.extent[i] = extent;
    return grew;
  };
  // In slot order, as a comparison of the whole columns lists them: only the ranges placed again can differ.
  const order = ranges.map((_, k) => k).sort((a, b) => ranges[a]![0] - ranges[b]![0]);
  for (const k of order) {
    const [from, to] = ranges[k]!;
    const inside = resized.filter((i) => i >= from && i < to);
    const fresh = added.filter((i) => i >= from && i < to);
    if (inside.length === 0 && fresh.length === 0) continue;
    const grew = inside.map(sizeAt);
    for (const i of fresh) sizeAt(i);
    replaceTidy(next, placed, from, to, inside, grew, fresh);
    bboxes[k] = writeRange(next, placed, old, x, y, from, to, kind === 'logic-left' || (kind === 'balanced' && from > 1) ? -1 : 1, vertical, last.cx, last.cy, changed);
  }
  const result = resultOf(next, kind, x, y, side, unionOf([last.root, ...bboxes]));
  trees.set(result, next);
  stamps.set(result, ++stamped);
  const slots = changed.slots.subarray(0, changed.count);
  const was = added.length > 0 ? slots.map((i) => slotBeforeAdding(i, added)) : slots;
  patches.set(result, { from: stamps.get(previous)!, changed: slots, was });
  lastTidy = { ...last, result, ranges, bboxes };
  return result;
}

/**
 * The corners, sizes and sides of `old` moved to the slots of `next`, which has topics added at the
 * slots `added`: those have no corners and no size, and the side of their parents. The columns are
 * shared by every call: they are read only while the layout made with them is placed.
 */
function spreadColumns(old: RectColumns, next: WorkingTree, added: readonly number[]): Pick<RectColumns, 'x' | 'y' | 'w' | 'h' | 'side'> {
  const n = next.n;
  if (spread === null || spread.x.length < n) {
    const room = n + (n >> 1);
    spread = { x: new Float64Array(room), y: new Float64Array(room), w: new Float64Array(room), h: new Float64Array(room), side: new Int8Array(room) };
  }
  const cols = { x: spread.x.subarray(0, n), y: spread.y.subarray(0, n), w: spread.w.subarray(0, n), h: spread.h.subarray(0, n), side: spread.side.subarray(0, n) };
  for (let j = 0, from = 0; j <= added.length; j++) {
    const to = j < added.length ? added[j]! - j : n - added.length;
    cols.x.set(old.x.subarray(from, to), from + j);
    cols.y.set(old.y.subarray(from, to), from + j);
    cols.w.set(old.w.subarray(from, to), from + j);
    cols.h.set(old.h.subarray(from, to), from + j);
    cols.side.set(old.side.subarray(from, to), from + j);
    from = to;
  }
  for (const i of added) {
    cols.x[i] = cols.y[i] = cols.w[i] = cols.h[i] = NaN;
    cols.side[i] = cols.side[next.parent[i]!]!;
  }
  return cols;
}

let spread: { x: Float64Array; y: Float64Array; w: Float64Array; h: Float64Array; side: Int8Array } | null = null;

/**
 * Writes the rounded corners of the slots [from, to) of a placement into `x` and `y`, as
 * `placeBoxesSteps` and `finish` write them (`side` as `writeSideways` takes it, unless `vertical`);
 * adds the slots whose rects differ from those of `old` to `changed`, and answers their extremes.
 */
function writeRange(
  tree: WorkingTree,
  placed: TidyPlacement,
  old: Pick<RectColumns, 'x' | 'y' | 'w' | 'h'>,
  x: Float64Array,
  y: Float64Array,
  from: number,
  to: number,
  side: 1 | -1,
  vertical: boolean,
  cx: number,
  cy: number,
  changed: SlotList,
): Extremes {
  const { w, h } = tree;
  const { pos, start } = placed;
  // Unrounded corners first, then one loop rounds and compares; each loop in a function of its own,
  // so that the engine compiles each with what it has seen of it.
  if (vertical) cornersDown(x, y, pos, start, w, from, to);
  else cornersSideways(x, y, pos, start, w, h, from, to, side);
  return roundRange(x, y, w, h, old.x, old.y, old.w, old.h, from, to, cx, cy, changed);
}

function cornersDown(x: Float64Array, y: Float64Array, pos: Float64Array, start: Float64Array, w: Float64Array, from: number, to: number): void {
  for (let i = from; i < to; i++) {
    x[i] = pos[i]! - w[i]! / 2;
    y[i] = start[i]!;
  }
}

function cornersSideways(
  x: Float64Array,
  y: Float64Array,
  pos: Float64Array,
  start: Float64Array,
  w: Float64Array,
  h: Float64Array,
  from: number,
  to: number,
  side: 1 | -1,
): void {
  const rootW = w[0]!;
  for (let i = from; i < to; i++) {
    const sx = start[i]!;
    x[i] = side === 1 ? sx : rootW - sx - w[i]!;
    y[i] = pos[i]! - h[i]! / 2;
  }
}

function roundRange(
  x: Float64Array,
  y: Float64Array,
  w: Float64Array,
  h: Float64Array,
  oldX: Float64Array,
  oldY: Float64Array,
  oldW: Float64Array,
  oldH: Float64Array,
  from: number,
  to: number,
  cx: number,
  cy: number,
  changed: SlotList,
): Extremes {
  const slots = changed.slots;
  let count = changed.count;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = from; i < to; i++) {
    const xi = roundHalfUp(x[i]! - cx);
    const yi = roundHalfUp(y[i]! - cy);
    const wi = w[i]!;
    const hi = h[i]!;
    x[i] = xi;
    y[i] = yi;
    if (xi !== oldX[i] || yi !== oldY[i] || wi !== oldW[i] || hi !== oldH[i]) slots[count++] = i;
    if (xi < minX) minX = xi;
    if (yi < minY) minY = yi;
    if (xi + wi > maxX) maxX = xi + wi;
    if (yi + hi > maxY) maxY = yi + hi;
  }
  changed.count = count;
  return { minX, minY, maxX, maxY };
}

/** Slots listed into a typed array with room for all. */
interface SlotList {
  readonly slots: Int32Array;
  count: number;
}

/** The extremes of some boxes, grown by `cover`. */
interface Extremes {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

function emptyBox(): Extremes {
  return { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
}

function cover(b: Extremes, x: number, y: number, w: number, h: number): void {
  if (x < b.minX) b.minX = x;
  if (y < b.minY) b.minY = y;
  if (x + w > b.maxX) b.maxX = x + w;
  if (y + h > b.maxY) b.maxY = y + h;
}

/** Top-left corners before centring, and sides. */
interface Boxes {
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly side: Int8Array;
  /** The ranges of slots placed by one tidy placement each; none for the directory layout. */
  ranges: (readonly [number, number])[];
  /** The centre of the shown root's box before rounding, set by `finish`. */
  cx: number;
  cy: number;
}

function* placeBoxesSteps(tree: WorkingTree, kind: LayoutKind): Generator<void, Boxes, undefined> {
  const n = tree.n;
  const boxes: Boxes = { x: new Float64Array(n), y: new Float64Array(n), side: new Int8Array(n), ranges: [], cx: 0, cy: 0 };
  switch (kind) {
    case 'logic-right':
    case 'logic-left': {
      const placed = placeAcross(tree, false);
      yield* placeTidySteps(tree, placed, 1, n);
      writeSideways(tree, placed, boxes, 0, n, kind === 'logic-right' ? 1 : -1);
      boxes.ranges = [[1, n]];
      break;
    }
    case 'balanced': {
      // The first half of the root's children (rounded up) go right, the rest left.
      let count = 0;
      for (let c = 1; c < n; c = tree.end[c]!) count++;
      let split = 1;
      for (let k = 0; k < Math.ceil(count / 2); k++) split = tree.end[split]!;
      const placed = placeAcross(tree, false);
      yield* placeTidySteps(tree, placed, 1, split);
      writeSideways(tree, placed, boxes, 0, split, 1);
      yield* placeTidySteps(tree, placed, split, n);
      writeSideways(tree, placed, boxes, split, n, -1);
      boxes.side[0] = 0;
      boxes.ranges = [[1, split], [split, n]];
      break;
    }
    case 'org': {
      const placed = placeAcross(tree, true);
      yield* placeTidySteps(tree, placed, 1, n);
      const { w } = tree;
      for (let i = 0; i < n; i++) {
        boxes.x[i] = placed.pos[i]! - w[i]! / 2;
        boxes.y[i] = placed.start[i]!;
      }
      boxes.ranges = [[1, n]];
      break;
    }
    case 'directory':
      placeDirectory(tree, boxes);
      break;
  }
  return boxes;
}

/** Breadth and extent for a placement growing downwards (`vertical`) or sideways. */
function placeAcross(tree: WorkingTree, vertical: boolean): TidyPlacement {
  const { n, w, h, depth } = tree;
  const placed = sharedTidyPlacement(n);
  const across = vertical ? w : h;
  const along = vertical ? h : w;
  for (let i = 0; i < n; i++) {
    placed.breadth[i] = across[i]!;
    placed.extent[i] = along[i]! + levelGap(depth[i]!);
  }
  return placed;
}

/**
 * Writes the boxes of the nodes in [from, to) (0 is the shown root) for a placement
 * growing right (`side` 1) or left (-1: mirrored about the root, which keeps x = 0).
 */
function writeSideways(
  tree: WorkingTree,
  placed: TidyPlacement,
  boxes: Boxes,
  from: number,
  to: number,
  side: 1 | -1,
): void {
  const { w, h } = tree;
  const rootW = w[0]!;
  for (let i = from; i < to; i++) {
    const x = placed.start[i]!;
    boxes.x[i] = side === 1 ? x : rootW - x - w[i]!;
    boxes.y[i] = placed.pos[i]! - h[i]! / 2;
    boxes.side[i] = side;
  }
}

/** Rows in pre-order, indented by depth; a boundary pads above its topic and after its subtree. */
function placeDirectory(tree: WorkingTree, boxes: Boxes): void {
  const { n, h, depth, boundary, end } = tree;
  // Ends of the subtrees of the open boundary-carrying topics, innermost last.
  const open: number[] = [];
  let y = 0;
  for (let i = 0; i < n; i++) {
    while (open.length > 0 && open[open.length - 1]! <= i) {
      open.pop();
      y += DIRECTORY_BOUNDARY_PAD;
    }
    if (boundary[i] === 1) {
      y += DIRECTORY_BOUNDARY_PAD;
      open.push(end[i]!);
    }
    boxes.x[i] = DIRECTORY_INDENT * depth[i]!;
    boxes.y[i] = y;
    y += h[i]! + (i === 0 ? DIRECTORY_ROOT_ROW_GAP : DIRECTORY_ROW_GAP);
  }
}

/**
 * Centres on the shown root, rounds, and builds the rects and the bounding box; answers the
 * extremes of the root's rect and of the rects of each placed range as well, for the next edit.
 */
function finish(tree: WorkingTree, kind: LayoutKind, boxes: Boxes): { result: LayoutResult; root: Extremes; bboxes: Extremes[] } {
  const { n, w, h } = tree;
  const cx = boxes.x[0]! + w[0]! / 2;
  const cy = boxes.y[0]! + h[0]! / 2;
  boxes.cx = cx;
  boxes.cy = cy;
  // The placed ranges cover every slot but the root's: each is rounded (in place, the unrounded
  // corners are not needed any more) in the pass that finds its extremes.
  const { x: xs, y: ys } = boxes;
  const parts = boxes.ranges.length > 0 ? [[0, 1] as const, ...boxes.ranges] : [[0, n] as const];
  const found = parts.map(([from, to]) => {
    const b = emptyBox();
    for (let i = from; i < to; i++) {
      const x = (xs[i] = roundHalfUp(xs[i]! - cx));
      const y = (ys[i] = roundHalfUp(ys[i]! - cy));
      cover(b, x, y, w[i]!, h[i]!);
    }
    return b;
  });
  return { result: resultOf(tree, kind, xs, ys, boxes.side, unionOf(found)), root: found[0]!, bboxes: found.slice(1) };
}

/** The extremes covering all of the given ones. */
function unionOf(parts: readonly Extremes[]): Extremes {
  const box = emptyBox();
  for (const b of parts) {
    box.minX = Math.min(box.minX, b.minX);
    box.minY = Math.min(box.minY, b.minY);
    box.maxX = Math.max(box.maxX, b.maxX);
    box.maxY = Math.max(box.maxY, b.maxY);
  }
  return box;
}

/** The result of a tree's rounded corners and sides, with the bounding box of its rects from their extremes. */
function resultOf(tree: WorkingTree, kind: LayoutKind, xs: Float64Array, ys: Float64Array, side: Int8Array, extremes: Extremes): LayoutResult {
  const { ids, w, h } = tree;
  const { minX, minY, maxX, maxY } = extremes;
  return {
    kind,
    edgeKind: edgeKindOf(kind),
    rootId: ids[0]!,
    order: ids,
    rects: new RectTable({
      ids,
      slotOf: (id) => tree.index.slotOf(id),
      parent: tree.parent,
      end: tree.end,
      x: xs,
      y: ys,
      w,
      h,
      depth: tree.depth,
      side,
    }),
    bbox: { x: minX, y: minY, w: maxX - minX, h: maxY - minY },
  };
}
