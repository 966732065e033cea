import { runToEnd } from '../../platform/slices';
import { slotAfterAdding } from './insertedSlots';
import { BOUNDARY_GAP, COUSIN_GAP, SIBLING_GAP } from './metrics';
import type { WorkingTree } from './workingTree';

/**
 * Input and output of a tidy placement, one slot per working-tree node. The caller
 * fills `breadth` (box size across the growth direction) and `extent` (box size along
 * it plus the level gap below it); the placement writes `pos` (centre across the growth
 * direction) and `start` (where the node starts along it). The shown root is at (0, 0).
 */
export interface TidyPlacement {
  readonly breadth: Float64Array;
  readonly extent: Float64Array;
  readonly pos: Float64Array;
  readonly start: Float64Array;
}

export function createTidyPlacement(n: number): TidyPlacement {
  return {
    breadth: new Float64Array(n),
    extent: new Float64Array(n),
    pos: new Float64Array(n),
    start: new Float64Array(n),
  };
}

// A placement is read only while the caller writes its boxes, so one set of columns serves every
// layout.
let sharedPlacement: TidyPlacement | null = null;

/** A placement for `n` nodes whose columns the next call may reuse: read it before laying out again. */
export function sharedTidyPlacement(n: number): TidyPlacement {
  if (sharedPlacement === null || sharedPlacement.pos.length < n) sharedPlacement = createTidyPlacement(roomFor(n));
  const { breadth, extent, pos, start } = sharedPlacement;
  return { breadth: breadth.subarray(0, n), extent: extent.subarray(0, n), pos: pos.subarray(0, n), start: start.subarray(0, n) };
}

/** Room for `n` nodes and then some, so that a map gaining a topic at a time does not reallocate each time. */
function roomFor(n: number): number {
  return Math.max(n + (n >> 1), 1024);
}

/**
 * Non-layered tidy-tree placement (van der Ploeg's linear-time algorithm, with the
 * contour threads and the lowest-sibling index list), for the shown root together with
 * those of its children whose subtrees fill the pre-order range [firstTop, endTop):
 * the whole tree is (1, n), one side of the balanced layout a part of it. Nodes outside
 * the range are left untouched, so the two sides can be placed into one `TidyPlacement`.
 *
 * Two neighbouring contour boxes are kept apart by the sibling spacing. Their lowest
 * common ancestor is always the node whose children are being separated, so the
 * boundaries crossed on both paths come from the boundary counts along the root path
 * in constant time.
 *
 * Every walk is a loop over pre-order indices: nodes are finished in reverse pre-order
 * (children before parents) and resolved in pre-order, so depth costs no stack.
 * The arithmetic follows the reference formulation step by step, so that the result
 * is the same to the last bit as the library implementation of the same algorithm.
 */
export function placeTidy(tree: WorkingTree, out: TidyPlacement, firstTop: number, endTop: number): void {
  runToEnd(placeTidySteps(tree, out, firstTop, endTop));
}

/** Nodes placed between two chances to yield: a few milliseconds' work. */
const NODES_PER_STEP = 8192;

/**
 * What `placeTidy` does, as steps of a generator that each place a few thousand nodes. The working
 * state is shared with every other placement: the caller must place again from the start when
 * `placementCount` moved on while it yielded.
 */
export function* placeTidySteps(tree: WorkingTree, out: TidyPlacement, firstTop: number, endTop: number): Generator<void, void, undefined> {
  placements++;
  const { parent } = tree;
  const { extent, start } = out;
  const s = scratchFor(tree.n);
  const pass = tidyPass(tree, out, s);
  pass.reset(0);
  start[0] = 0;
  for (let v = firstTop; v < endTop; v++) {
    pass.reset(v);
    const p = parent[v]!;
    start[v] = start[p]! + extent[p]!;
    if ((v - firstTop + 1) % NODES_PER_STEP === 0) yield;
  }
  yield;
  // Children before their parents: each step places the nodes of a range of slots, from the last.
  for (let top = endTop; top > firstTop; top -= NODES_PER_STEP) {
    pass.layoutRange(Math.max(firstTop, top - NODES_PER_STEP), top);
    yield;
  }
  if (firstTop < endTop) pass.layoutChildren(0, firstTop, endTop);
  pass.resolve(firstTop, endTop);
}

/** Counts the calls of `placeTidy`: a caller that notes the count can tell whether the working state is still that of its own placements. */
let placements = 0;

/** How many placements were made so far; `replaceTidy` may follow only while this has not moved on. */
export function placementCount(): number {
  return placements;
}

/**
 * Places again, after `placeTidy` placed the same tree into the same `out` with the same range and
 * nothing was placed since, when only the boxes of the nodes in `changed` (not the root) have new
 * sizes in `out.breadth` and `out.extent`: the result is the one `placeTidy` gives, to the last bit.
 * Only the changed nodes' ancestors are placed again, and the whole subtree of a node whose extent
 * changed (its descendants start elsewhere); every other subtree keeps its placement. The
 * positions of the whole range are resolved again (a subtree moved as a whole still gets its
 * positions through the same sums). `extentChanged` says which of `changed` changed their extent.
 */
export function replaceTidy(
  tree: WorkingTree,
  out: TidyPlacement,
  firstTop: number,
  endTop: number,
  changed: readonly number[],
  extentChanged: readonly boolean[],
  added: readonly number[] = [],
): void {
  const { parent, end } = tree;
  const { extent, start } = out;
  const s = scratchFor(tree.n);
  const pass = tidyPass(tree, out, s);
  // Leaves new to the tree (`insertTidySlots` made room for them) start unplaced, below their parents.
  for (const v of added) {
    pass.reset(v);
    start[v] = start[parent[v]!]! + extent[parent[v]!]!;
  }
  // The ancestors of the changed and added nodes, each once, in pre-order: their placements are
  // undone from the root down (the reverse of the order they were made in) and made again from the
  // bottom up.
  const onPath = new Set<number>();
  const redone: number[] = [];
  for (const list of [changed, added]) {
    for (const c of list) for (let v = parent[c]!; v >= 0 && !onPath.has(v); v = parent[v]!) onPath.add(v);
  }
  const path = [...onPath].sort((a, b) => a - b);
  for (const w of path) pass.undo(w, w === 0 ? firstTop : w + 1, w === 0 ? endTop : end[w]!);
  // A node whose extent changed has its descendants start elsewhere: its subtree is placed afresh,
  // once when one such subtree holds another.
  const grown = changed.filter((_, k) => extentChanged[k]);
  const within = (v: number, c: number): boolean => c <= v && v < end[c]!;
  for (const c of grown) if (!grown.some((o) => o !== c && within(c, o))) redone.push(c);
  for (const c of redone) {
    const e = end[c]!;
    for (let v = c + 1; v < e; v++) {
      pass.reset(v);
      start[v] = start[parent[v]!]! + extent[parent[v]!]!;
    }
    pass.layoutRange(c, e);
  }
  for (let k = path.length - 1; k >= 0; k--) {
    const w = path[k]!;
    // A node inside a subtree placed afresh was placed with it.
    if (redone.some((c) => within(w, c))) continue;
    if (w === 0) pass.layoutChildren(0, firstTop, endTop);
    else pass.layoutChildren(w, w + 1, end[w]!);
  }
  pass.resolve(firstTop, endTop);
}

/**
 * Makes room in the working state of the last placement of an `oldN`-node tree for leaves inserted
 * at the slots `slots` of the tree with them (ascending): the state of every node moves to its new
 * slot, and the slots it names follow, so that `replaceTidy` can place the tree with the leaves
 * again from that state. False, with the state left as it was, when its columns have no room for
 * the larger tree.
 */
export function insertTidySlots(oldN: number, slots: readonly number[]): boolean {
  const k = slots.length;
  const n = oldN + k;
  const placed = sharedPlacement;
  const s = scratch;
  if (k === 0 || placed === null || s === null || placed.pos.length < n || s.relX.length < n) return false;
  const moved = [placed.breadth, placed.extent, placed.pos, placed.start, s.relX, s.prelim, s.shift, s.change, s.lExtRelX, s.rExtRelX];
  moved.push(s.ownLExtRelX, s.ownRExtRelX, s.relXWas, s.prelimWas);
  const slotsNamed = [s.lExt, s.rExt, s.lThr, s.rThr, s.ownLExt, s.ownRExt, s.threadNode, s.threadWas];
  // Old slots from `slots[j] - j` up to the next insertion move by j + 1: the last run first.
  for (let j = k - 1; j >= 0; j--) {
    const from = slots[j]! - j;
    const to = j + 1 < k ? slots[j + 1]! - (j + 1) : oldN;
    for (const column of [...moved, ...slotsNamed, s.threaded]) column.copyWithin(from + j + 1, from, to);
  }
  for (const column of slotsNamed) renameSlots(column, n, slots);
  return true;
}

/** Adds to every slot named in `column[0, n)` the count of the leaves inserted before it (see `insertTidySlots`). */
function renameSlots(column: Int32Array, n: number, slots: readonly number[]): void {
  if (slots.length === 1) {
    // Mostly one leaf: every slot from its place on moves by one, and no slot named is below 0.
    const at = slots[0]!;
    for (let i = 0; i < n; i++) {
      const v = column[i]!;
      if (v >= at) column[i] = v + 1;
    }
    return;
  }
  for (let i = 0; i < n; i++) {
    const v = column[i]!;
    if (v >= 0) column[i] = slotAfterAdding(v, slots);
  }
}

/** The steps of one placement over the scratch state `s`. */
function tidyPass(tree: WorkingTree, out: TidyPlacement, s: Scratch) {
  const { parent, end, lastChild, boundaryPath } = tree;
  const { breadth, extent, pos, start } = out;
  const { relX, prelim, shift, change, lExtRelX, rExtRelX, sum, lExt, rExt, lThr, rThr, lowsY, lowsOrd, lowsNode } = s;
  const { ownLExt, ownRExt, ownLExtRelX, ownRExtRelX, threaded, threadNode, threadWas, relXWas, prelimWas } = s;

  const reset = (v: number): void => {
    relX[v] = 0;
    prelim[v] = 0;
    shift[v] = 0;
    change[v] = 0;
    lExtRelX[v] = 0;
    rExtRelX[v] = 0;
    lExt[v] = v;
    rExt[v] = v;
    lThr[v] = -1;
    rThr[v] = -1;
    ownLExt[v] = v;
    ownRExt[v] = v;
    ownLExtRelX[v] = 0;
    ownRExtRelX[v] = 0;
    threaded[v] = 0;
  };

  const bottom = (v: number): number => start[v]! + extent[v]!;
  const nextLeft = (v: number): number => (end[v]! > v + 1 ? v + 1 : lThr[v]!);
  const nextRight = (v: number): number => (end[v]! > v + 1 ? lastChild[v]! : rThr[v]!);

  // Moves the subtree `cur` (ordinal `ord` among the children of `w`, `prev` its left
  // sibling, `first` the first child) clear of the subtrees of its left siblings.
  const separate = (w: number, first: number, prev: number, cur: number, ord: number, lowsTop: number): void => {
    let r = prev;
    let rSum = relX[prev]!;
    let l = cur;
    let lSum = relX[cur]!;
    let isFirst = true;
    let low = lowsTop - 1;
    const wPath = boundaryPath[w]!;
    while (r >= 0 && l >= 0) {
      if (low > 0 && bottom(r) > lowsY[low]!) low--;
      const spacing =
        (parent[r] === w && parent[l] === w ? SIBLING_GAP : COUSIN_GAP) +
        BOUNDARY_GAP * (boundaryPath[r]! - wPath + (boundaryPath[l]! - wPath));
      const dist =
        rSum + prelim[r]! - (lSum + prelim[l]!) + breadth[r]! / 2 + breadth[l]! / 2 + spacing;
      // The first pair (the two sibling roots) is set exactly the spacing apart;
      // deeper pairs only push further apart.
      if (dist > 0 || (dist < 0 && isFirst)) {
        lSum += dist;
        relX[cur] = relX[cur]! + dist;
        lExtRelX[cur] = lExtRelX[cur]! + dist;
        rExtRelX[cur] = rExtRelX[cur]! + dist;
        // Spread the move over the siblings in between.
        const between = ord - lowsOrd[low]!;
        if (between > 1) {
          const delta = dist / between;
          const next = end[lowsNode[low]!]!;
          shift[next] = shift[next]! + delta;
          shift[cur] = shift[cur]! - delta;
          change[cur] = change[cur]! - (dist - delta);
        }
      }
      isFirst = false;
      const rb = bottom(r);
      const lb = bottom(l);
      if (rb <= lb) {
        r = nextRight(r);
        if (r >= 0) rSum += relX[r]!;
      }
      if (rb >= lb) {
        l = nextLeft(l);
        if (l >= 0) lSum += relX[l]!;
      }
    }
    if (r < 0 && l >= 0) {
      // The new subtree reaches deeper: thread the left contour of the siblings on into it.
      const li = lExt[first]!;
      note(cur, 1, li, lThr[li]!);
      lThr[li] = l;
      const diff = lSum - relX[l]! - lExtRelX[first]!;
      relX[li] = relX[li]! + diff;
      prelim[li] = prelim[li]! - diff;
      lExt[first] = lExt[cur]!;
      lExtRelX[first] = lExtRelX[cur]!;
    } else if (r >= 0 && l < 0) {
      // The left siblings reach deeper: thread the new subtree's right contour on into them.
      const ri = rExt[cur]!;
      note(cur, 2, ri, rThr[ri]!);
      rThr[ri] = r;
      const diff = rSum - relX[r]! - rExtRelX[cur]!;
      relX[ri] = relX[ri]! + diff;
      prelim[ri] = prelim[ri]! - diff;
      rExt[cur] = rExt[prev]!;
      rExtRelX[cur] = rExtRelX[prev]!;
    }
  };

  /** Remembers what the separation of child `cur` changes below its siblings, so that it can be undone. */
  const note = (cur: number, kind: 1 | 2, node: number, thread: number): void => {
    threaded[cur] = kind;
    threadNode[cur] = node;
    threadWas[cur] = thread;
    relXWas[cur] = relX[node]!;
    prelimWas[cur] = prelim[node]!;
  };

  // Places the children of `w`, which are first, end[first], … before `stop`.
  const layoutChildren = (w: number, first: number, stop: number): void => {
    let lowsTop = 0;
    let ord = 0;
    let prev = -1;
    for (let c = first; c < stop; c = end[c]!, ord++) {
      const lowY = ord === 0 ? bottom(lExt[c]!) : bottom(rExt[c]!);
      if (ord !== 0) separate(w, first, prev, c, ord, lowsTop);
      while (lowsTop > 0 && lowY >= lowsY[lowsTop - 1]!) lowsTop--;
      lowsY[lowsTop] = lowY;
      lowsOrd[lowsTop] = ord;
      lowsNode[lowsTop] = c;
      lowsTop++;
      prev = c;
    }
    // Apply the spread moves to the children.
    let shiftSum = 0;
    let changeSum = 0;
    for (let c = first; c < stop; c = end[c]!) {
      shiftSum += shift[c]!;
      changeSum = changeSum + shiftSum + change[c]!;
      relX[c] = relX[c]! + changeSum;
    }
    // Centre the parent over its children.
    const k0 = first;
    const kf = prev;
    prelim[w] =
      (prelim[k0]! + relX[k0]! - breadth[k0]! / 2 + relX[kf]! + prelim[kf]! + breadth[kf]! / 2) / 2;
    lExt[w] = ownLExt[w] = lExt[k0]!;
    lExtRelX[w] = ownLExtRelX[w] = lExtRelX[k0]!;
    rExt[w] = ownRExt[w] = rExt[kf]!;
    rExtRelX[w] = ownRExtRelX[w] = rExtRelX[kf]!;
  };

  /**
   * Takes back what `layoutChildren(w, first, stop)` did below `w`: its children and the contour
   * nodes it threaded are as their own subtrees' placements left them.
   */
  const undo = (w: number, first: number, stop: number): void => {
    const kids: number[] = [];
    for (let c = first; c < stop; c = end[c]!) kids.push(c);
    // Threads were made left to right, so they are taken back right to left.
    for (let k = kids.length - 1; k > 0; k--) {
      const c = kids[k]!;
      const kind = threaded[c];
      if (kind === 0) continue;
      const node = threadNode[c]!;
      if (kind === 1) lThr[node] = threadWas[c]!;
      else rThr[node] = threadWas[c]!;
      relX[node] = relXWas[c]!;
      prelim[node] = prelimWas[c]!;
      threaded[c] = 0;
    }
    for (const c of kids) {
      relX[c] = 0;
      shift[c] = 0;
      change[c] = 0;
      lExt[c] = ownLExt[c]!;
      rExt[c] = ownRExt[c]!;
      lExtRelX[c] = ownLExtRelX[c]!;
      rExtRelX[c] = ownRExtRelX[c]!;
    }
  };

  /** Places the children of every node in [from, to) that has children, the last node first. */
  const layoutRange = (from: number, to: number): void => {
    for (let v = to - 1; v >= from; v--) {
      if (end[v]! > v + 1) layoutChildren(v, v + 1, end[v]!);
    }
  };

  // Resolve relative positions top-down.
  const resolve = (firstTop: number, endTop: number): void => {
    {
      const rootSum = -relX[0]! - prelim[0]! + relX[0]!;
      const rel = rootSum + prelim[0]! - 0;
      pos[0] = 0 + rel;
      sum[0] = rootSum;
    }
    for (let v = firstTop; v < endTop; v++) {
      const p = parent[v]!;
      const px = pos[p]!;
      const sv = sum[p]! + relX[v]!;
      const rel = sv + prelim[v]! - px;
      pos[v] = px + rel;
      sum[v] = sv;
    }
  };

  return { reset, layoutChildren, layoutRange, undo, resolve };
}

interface Scratch {
  readonly relX: Float64Array;
  readonly prelim: Float64Array;
  readonly shift: Float64Array;
  readonly change: Float64Array;
  readonly lExtRelX: Float64Array;
  readonly rExtRelX: Float64Array;
  readonly sum: Float64Array;
  readonly lExt: Int32Array;
  readonly rExt: Int32Array;
  readonly lThr: Int32Array;
  readonly rThr: Int32Array;
  readonly lowsY: Float64Array;
  readonly lowsOrd: Int32Array;
  readonly lowsNode: Int32Array;
  /** Each node's extreme nodes as its own placement left them, before its parent's moved them. */
  readonly ownLExt: Int32Array;
  readonly ownRExt: Int32Array;
  readonly ownLExtRelX: Float64Array;
  readonly ownRExtRelX: Float64Array;
  /**
   * Per child: 1 or 2 when separating it threaded a contour node on the left or right, with that
   * node, its thread and its relative position and preliminary position before.
   */
  readonly threaded: Uint8Array;
  readonly threadNode: Int32Array;
  readonly threadWas: Int32Array;
  readonly relXWas: Float64Array;
  readonly prelimWas: Float64Array;
}

// Per-node working state, kept between calls only to spare the allocation; every slot
// a placement reads is reset by that placement first.
let scratch: Scratch | null = null;

function scratchFor(n: number): Scratch {
  if (scratch !== null && scratch.relX.length >= n) return scratch;
  const cap = roomFor(n);
  scratch = {
    relX: new Float64Array(cap),
    prelim: new Float64Array(cap),
    shift: new Float64Array(cap),
    change: new Float64Array(cap),
    lExtRelX: new Float64Array(cap),
    rExtRelX: new Float64Array(cap),
    sum: new Float64Array(cap),
    lExt: new Int32Array(cap),
    rExt: new Int32Array(cap),
    lThr: new Int32Array(cap),
    rThr: new Int32Array(cap),
    lowsY: new Float64Array(cap),
    lowsOrd: new Int32Array(cap),
    lowsNode: new Int32Array(cap),
    ownLExt: new Int32Array(cap),
    ownRExt: new Int32Array(cap),
    ownLExtRelX: new Float64Array(cap),
    ownRExtRelX: new Float64Array(cap),
    threaded: new Uint8Array(cap),
    threadNode: new Int32Array(cap),
    threadWas: new Int32Array(cap),
    relXWas: new Float64Array(cap),
    prelimWas: new Float64Array(cap),
  };
  return scratch;
}
