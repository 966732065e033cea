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
  const { parent, end, lastChild, boundaryPath } = tree;
  const { breadth, extent, pos, start } = out;
  const n = tree.n;
  const s = scratchFor(n);
  const { relX, prelim, shift, change, lExtRelX, rExtRelX, sum, lExt, rExt, lThr, rThr, lowsY, lowsOrd, lowsNode } = s;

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
  };
  reset(0);
  start[0] = 0;
  for (let v = firstTop; v < endTop; v++) {
    reset(v);
    const p = parent[v]!;
    start[v] = start[p]! + extent[p]!;
  }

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
      lThr[li] = l;
      const diff = lSum - relX[l]! - lExtRelX[first]!;
      relX[li] = relX[li]! + diff;
      prelim[li] = prelim[li]! - diff;
      lExt[first] = lExt[cur]!;
      lExtRelX[first] = lExtRelX[cur]!;
    } else if (r >= 0 && l < 0) {
      // The left siblings reach deeper: thread the new subtree's right contour on into them.
      const ri = rExt[cur]!;
      rThr[ri] = r;
      const diff = rSum - relX[r]! - rExtRelX[cur]!;
      relX[ri] = relX[ri]! + diff;
      prelim[ri] = prelim[ri]! - diff;
      rExt[cur] = rExt[prev]!;
      rExtRelX[cur] = rExtRelX[prev]!;
    }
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
    lExt[w] = lExt[k0]!;
    lExtRelX[w] = lExtRelX[k0]!;
    rExt[w] = rExt[kf]!;
    rExtRelX[w] = rExtRelX[kf]!;
  };

  for (let v = endTop - 1; v >= firstTop; v--) {
    if (end[v]! > v + 1) layoutChildren(v, v + 1, end[v]!);
  }
  if (firstTop < endTop) layoutChildren(0, firstTop, endTop);

  // Resolve relative positions top-down.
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
  };
  return scratch;
}
