// Where topics dragged in the outline (or files dropped on it) would land: a slot between rows
// and a depth read from the pointer's x, turned into a parent and a place among its children.
// It reads the row order and the rows' positions, not row elements, so the rows scrolled out of
// the DOM count as much as the shown ones.
import type { MapDocument } from '../model';
import type { RowGeometry } from './geometry';
import type { OutlineRows } from './rows';

/** Horizontal step of one outline level, in pixels. */
export const INDENT = 24;
/** The x of a depth-0 row's content start, less the half step that rounds to the nearest depth. */
const DEPTH_ORIGIN = 28;
/** The drop line's x for depth d is d × INDENT + INDICATOR_X. */
const INDICATOR_X = 20;

export interface OutlineDropPlace {
  readonly parentId: string;
  /** The child of the parent the topics go before; null for the end. */
  readonly beforeId: string | null;
  /** Index among the remaining rows before which the indicator sits. */
  readonly slot: number;
  readonly depth: number;
}

/** Rows left out of the drop (the dragged subtrees): half-open ranges of row indices, in order. */
export type RowRanges = readonly (readonly [number, number])[];

/** The rows of the shown subtrees of `ids` (topics that are not shown are skipped). */
export function subtreeRanges(rows: OutlineRows, ids: readonly string[]): RowRanges {
  const out: [number, number][] = [];
  for (const id of ids) {
    const i = rows.indexOf(id);
    if (i >= 0) out.push([i, rows.subtreeEnd(i)]);
  }
  out.sort((a, b) => a[0] - b[0]);
  // Nested or repeated subtrees collapse into the outer one.
  const merged: [number, number][] = [];
  for (const r of out) {
    const last = merged[merged.length - 1];
    if (last && r[0] < last[1]) last[1] = Math.max(last[1], r[1]);
    else merged.push(r);
  }
  return merged;
}

/** The remaining rows: the outline's rows without the left-out ranges, with their positions. */
class Remaining {
  constructor(
    readonly rows: OutlineRows,
    readonly geometry: RowGeometry,
    readonly out: RowRanges,
  ) {}

  /** The range holding row i, if any. */
  rangeOf(i: number): readonly [number, number] | undefined {
    for (const r of this.out) if (i >= r[0] && i < r[1]) return r;
    return undefined;
  }

  /** Row i, or the first remaining row after it. */
  forward(i: number): number {
    for (const r of this.out) if (i >= r[0] && i < r[1]) i = r[1];
    return i;
  }

  /** Row i, or the last remaining row before it (−1 when none). */
  backward(i: number): number {
    for (let k = this.out.length - 1; k >= 0; k--) {
      const r = this.out[k]!;
      if (i >= r[0] && i < r[1]) i = r[0] - 1;
    }
    return i;
  }

  /** The number of remaining rows before row i. */
  slotOf(i: number): number {
    let s = i;
    for (const r of this.out) if (r[0] < i) s -= Math.min(i, r[1]) - r[0];
    return s;
  }

  remains(id: string): boolean {
    const i = this.rows.indexOf(id);
    return i >= 0 && this.rangeOf(i) === undefined;
  }

  /** The first remaining row whose vertical middle is below y; the row count when none is. */
  firstBelow(y: number): number {
    const g = this.geometry;
    let i = g.rowAt(y);
    if (g.top(i) + g.height(i) / 2 <= y) i++;
    return this.forward(i);
  }
}

/**
 * The drop place for a pointer at (x, y) in the column's coordinates, with the rows in `out` left
 * out; null when no row remains but the shown root.
 */
export function outlineDropTarget(
  doc: MapDocument,
  rows: OutlineRows,
  geometry: RowGeometry,
  out: RowRanges,
  x: number,
  y: number,
): OutlineDropPlace | null {
  const rest = new Remaining(rows, geometry, out);
  const n = rows.length;
  let below = rest.firstBelow(y);
  // Nothing goes before the shown root.
  if (below === 0) below = rest.forward(1);
  const above = rest.backward(below - 1);
  if (above < 0) return null;
  const slot = rest.slotOf(below);
  const a = doc.nodes.get(rows.ids[above]!);
  if (!a) return null;
  const aDepth = rows.depthAt(above);
  const bId = below < n ? rows.ids[below]! : null;
  const bDepth = below < n ? rows.depthAt(below) : 1;
  const wanted = Math.round((x - DEPTH_ORIGIN) / INDENT);
  const depth = Math.min(Math.max(wanted, Math.max(1, bDepth)), aDepth + 1);

  if (depth === aDepth + 1) {
    if (a.collapsed) return { parentId: a.id, beforeId: null, slot, depth };
    // Before the row below when it is a child of A, else before A's first child still in place.
    const before = bId !== null && doc.nodes.get(bId)?.parentId === a.id ? bId : (a.childIds.find((c) => rest.remains(c)) ?? null);
    return { parentId: a.id, beforeId: before, slot, depth };
  }
  let e = a;
  for (let k = aDepth; k > depth; k--) {
    const up = e.parentId === null ? undefined : doc.nodes.get(e.parentId);
    if (!up || up.id === rows.rootId) break;
    e = up;
  }
  const parent = e.parentId === null ? undefined : doc.nodes.get(e.parentId);
  if (!parent) return null;
  const from = parent.childIds.indexOf(e.id);
  const before = parent.childIds.slice(from + 1).find((c) => rest.remains(c)) ?? null;
  return { parentId: parent.id, beforeId: before, slot, depth };
}

/** Where the drop line is drawn for a place, in the column's coordinates. */
export function dropIndicatorAt(
  place: OutlineDropPlace,
  rows: OutlineRows,
  geometry: RowGeometry,
  out: RowRanges,
): { x: number; y: number } {
  const rest = new Remaining(rows, geometry, out);
  // The row at the slot: walk the remaining rows from the start of the ranges that precede it.
  let i = place.slot;
  for (const r of out) if (r[0] <= i) i += r[1] - r[0];
  const last = rest.backward(rows.length - 1);
  const y = i < rows.length ? geometry.top(i) : geometry.top(last) + geometry.height(last);
  return { x: place.depth * INDENT + INDICATOR_X, y: y - 1 };
}
