import { roundHalfUp } from './geometry';
import { edgeKindOf } from './kinds';
import {
  DIRECTORY_BOUNDARY_PAD,
  DIRECTORY_INDENT,
  DIRECTORY_ROOT_ROW_GAP,
  DIRECTORY_ROW_GAP,
  levelGap,
} from './metrics';
import { placeTidy, sharedTidyPlacement, type TidyPlacement } from './tidy';
import { IdIndex } from './idIndex';
import { RectTable, type RectColumns, type SlotDiff } from './rectTable';
import type { LayoutInput, LayoutKind, LayoutResult, LayoutSource, SizeOf, TopicSize } from './types';
import { buildWorkingTree, withLeaves, type NewLeaf, type WorkingTree } from './workingTree';

/**
 * Lays out the shown subtree of a document in the document's layout. Pure: reads the
 * source and the sizes, calls `sizeOf` once per laid-out topic, returns a new result.
 */
export function computeLayout(input: LayoutInput): LayoutResult {
  const steps = computeLayoutSteps(input);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/**
 * What `computeLayout` does, in two steps for a caller that gives the page a turn between them:
 * the shown topics are gathered with their sizes in the first, and placed in the second.
 */
export function* computeLayoutSteps(input: LayoutInput): Generator<void, LayoutResult, undefined> {
  const { source, sizeOf } = input;
  const asked = input.rootId;
  const rootId =
    asked !== undefined && asked !== null && asked !== '' && source.topic(asked) !== undefined
      ? asked
      : source.rootId;
  const kind = source.layout;
  const tree = buildWorkingTree(source, rootId, sizeOf);
  yield;
  return place(tree, kind);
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
  const w = tree.w.slice();
  const h = tree.h.slice();
  for (const [id, size] of sizes) {
    const i = tree.index.slotOf(id);
    if (i < 0) continue;
    w[i] = size.w;
    h[i] = size.h;
  }
  return place({ ...tree, w, h }, previous.kind);
}

/**
 * The layout that `computeLayout` gives when the only change to the document and shown root that
 * `previous` was made for is a childless topic `id` added under `parentId`, laid out and expanded, and
 * the sizes in `sizes` (as for `resizeLayout`): the working tree is patched instead of built
 * again. `sizeOf` gives the new topic's size. Null when that is not the change `source` shows, or
 * when `previous` was not made by this module; the caller then lays out from scratch.
 */
export function layoutWithLeaf(
  previous: LayoutResult,
  source: LayoutSource,
  parentId: string,
  id: string,
  sizes: ReadonlyMap<string, TopicSize>,
  sizeOf: SizeOf,
): LayoutResult | null {
  return layoutWithLeaves(previous, source, [{ id, parentId }], sizes, sizeOf);
}

/**
 * What `layoutWithLeaf` does for any number of childless topics added at once, each under a topic
 * that `previous` lays out and `source` shows expanded (a step of many edits): one copy of the
 * working tree takes them all.
 */
export function layoutWithLeaves(
  previous: LayoutResult,
  source: LayoutSource,
  added: readonly { readonly id: string; readonly parentId: string }[],
  sizes: ReadonlyMap<string, TopicSize>,
  sizeOf: SizeOf,
): LayoutResult | null {
  const tree = trees.get(previous);
  if (tree === undefined || source.layout !== previous.kind || added.length === 0) return null;
  const fresh = new Set<string>();
  const parents = new Set<string>();
  const newIds = new Set<string>();
  for (const a of added) {
    newIds.add(a.id);
    const topic = source.topic(a.id);
    if (topic === undefined || topic.childIds.length > 0 || tree.index.slotOf(a.id) >= 0 || fresh.has(a.id)) return null;
    fresh.add(a.id);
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
      if (fresh.has(kid)) {
        if (!fresh.delete(kid)) return null;
        const depth = tree.depth[p]! + 1;
        leaves.push({ id: kid, parentSlot: p, before: c, size: sizeOf(kid, depth), boundary: source.hasBoundary(kid) ? 1 : 0, depth, order: order++ });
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
  for (const [key, size] of sizes) {
    const i = next.index.slotOf(key);
    if (i < 0 || newIds.has(key)) continue;
    next.w[i] = size.w;
    next.h[i] = size.h;
  }
  return place(next, previous.kind);
}

/**
 * The topics whose rects differ between two layouts of which one was made from the other by
 * `resizeLayout` (any number of times); null for two layouts that do not share their topics
 * that way.
 */
export function changedRects(previous: LayoutResult, next: LayoutResult): string[] | null {
  const changed = changedSlots(previous, next);
  return changed && changed.slots.map((i) => changed.columns.ids[i]!);
}

/** The columns a layout of this module reads its rects from; null for another layout. */
export function rectColumnsOf(layout: LayoutResult): RectColumns | null {
  return layout.rects instanceof RectTable ? layout.rects.columns : null;
}

/**
 * What `changedRects` finds, as slots of `next`'s columns: a large change is then read without
 * making a rect object per topic.
 */
export function changedSlots(previous: LayoutResult, next: LayoutResult): { readonly columns: RectColumns; readonly slots: readonly number[] } | null {
  const a = previous.rects;
  const b = next.rects;
  if (!(a instanceof RectTable && b instanceof RectTable)) return null;
  const slots = b.changedSince(a);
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

function place(tree: WorkingTree, kind: LayoutKind): LayoutResult {
  const result = finish(tree, kind, placeBoxes(tree, kind));
  trees.set(result, tree);
  return result;
}

/** Top-left corners before centring, and sides. */
interface Boxes {
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly side: Int8Array;
}

function placeBoxes(tree: WorkingTree, kind: LayoutKind): Boxes {
  const n = tree.n;
  const boxes: Boxes = { x: new Float64Array(n), y: new Float64Array(n), side: new Int8Array(n) };
  switch (kind) {
    case 'logic-right':
    case 'logic-left': {
      const placed = placeAcross(tree, false);
      placeTidy(tree, placed, 1, n);
      writeSideways(tree, placed, boxes, 0, n, kind === 'logic-right' ? 1 : -1);
      break;
    }
    case 'balanced': {
      // The first half of the root's children (rounded up) go right, the rest left.
      let count = 0;
      for (let c = 1; c < n; c = tree.end[c]!) count++;
      let split = 1;
      for (let k = 0; k < Math.ceil(count / 2); k++) split = tree.end[split]!;
      const placed = placeAcross(tree, false);
      placeTidy(tree, placed, 1, split);
      writeSideways(tree, placed, boxes, 0, split, 1);
      placeTidy(tree, placed, split, n);
      writeSideways(tree, placed, boxes, split, n, -1);
      boxes.side[0] = 0;
      break;
    }
    case 'org': {
      const placed = placeAcross(tree, true);
      placeTidy(tree, placed, 1, n);
      const { w } = tree;
      for (let i = 0; i < n; i++) {
        boxes.x[i] = placed.pos[i]! - w[i]! / 2;
        boxes.y[i] = placed.start[i]!;
      }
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

/** Centres on the shown root, rounds, and builds the rects and the bounding box. */
function finish(tree: WorkingTree, kind: LayoutKind, boxes: Boxes): LayoutResult {
  const { n, ids, w, h } = tree;
  const cx = boxes.x[0]! + w[0]! / 2;
  const cy = boxes.y[0]! + h[0]! / 2;
  // Rounded in place: the unrounded corners are not needed any more.
  const { x: xs, y: ys } = boxes;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < n; i++) {
    const x = roundHalfUp(xs[i]! - cx);
    const y = roundHalfUp(ys[i]! - cy);
    xs[i] = x;
    ys[i] = y;
    if (x < minX) minX = x;
    if (y < minY) minY = y;
    if (x + w[i]! > maxX) maxX = x + w[i]!;
    if (y + h[i]! > maxY) maxY = y + h[i]!;
  }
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
      side: boxes.side,
    }),
    bbox: { x: minX, y: minY, w: maxX - minX, h: maxY - minY },
  };
}
