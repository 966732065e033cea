// Where dragged (or dropped) topics would land on the map: the parent and position for a world
// point, with the line the drop indicator draws, and that line's bar on the screen.
import type { LayoutResult, Rect, TopicRect } from '../layout';
import type { MapDocument } from '../model';
import { centre } from './spatial';
import type { ZoomTransform } from './zoomMath';

/** A line in world coordinates. */
export interface DropLine {
  readonly x1: number;
  readonly y1: number;
  readonly x2: number;
  readonly y2: number;
}

/** Where topics would go: under `parentId`, before `beforeId` (null: at the end). */
export interface DropPlace {
  readonly parentId: string;
  readonly beforeId: string | null;
  readonly line: DropLine;
}

/** A drop farther than this from every box has no place. */
export const DROP_REACH = 160;

/**
 * The place for a world point: the nearest laid-out box that is not excluded decides, by the
 * layout's branch style, between a place among its children and one beside it.
 */
export function mapDropTarget(
  doc: MapDocument,
  layout: LayoutResult,
  excluded: ReadonlySet<string>,
  point: { readonly x: number; readonly y: number },
): DropPlace | null {
  // Only a box within reach can decide, and every such box overlaps the square of the reach
  // around the point: the boxes of the grid cells under that square are all that is looked at.
  const grid = gridOf(layout);
  const { rects } = grid;
  let target: TopicRect | null = null;
  let best = Infinity;
  let bestAt = Infinity;
  for (const i of grid.under(point.x - DROP_REACH, point.y - DROP_REACH, point.x + DROP_REACH, point.y + DROP_REACH)) {
    const r = rects[i]!;
    if (excluded.has(r.id)) continue;
    const d = distance(r, point);
    // The first box in the layout's order wins a tie, whatever the order the cells give.
    if (d < best || (d === best && i < bestAt)) {
      best = d;
      bestAt = i;
      target = r;
    }
  }
  if (target === null || best > DROP_REACH) return null;
  const t = target;
  const c = centre(t);
  const isShownRoot = t.id === layout.rootId;
  const into = (axis: 'x' | 'y', side?: 1 | -1) => childPlace(doc, layout, excluded, t, point, axis, side);
  const beside = (axis: 'x' | 'y', after: boolean) => siblingPlace(doc, excluded, t, axis, after);
  switch (layout.edgeKind) {
    case 'org':
      if (isShownRoot || point.y > t.y + t.h * 0.66) return into('x');
      return beside('x', point.x > c.x);
    case 'elbow':
      if (isShownRoot || (point.x > t.x + 48 && point.y > c.y)) return into('y');
      return beside('y', point.y > c.y);
    case 'curve': {
      if (isShownRoot) return into('y', layout.kind === 'balanced' ? (point.x >= c.x ? 1 : -1) : undefined);
      const outer = t.side >= 0 ? point.x > t.x + t.w * 0.66 : point.x < t.x + t.w * 0.34;
      if (outer) return into('y');
      return beside('y', point.y > c.y);
    }
  }
}

/** World units per grid cell side: a topic box spans one or two cells, the reach a few. */
const CELL = 256;

/** The laid-out boxes of one layout by grid cell, made the first time a drop is looked for. */
class BoxGrid {
  readonly rects: TopicRect[];
  private readonly cells = new Map<number, number[]>();

  constructor(layout: LayoutResult) {
    this.rects = layout.order.map((id) => layout.rects.get(id)!);
    this.rects.forEach((r, i) => this.visitCells(r.x, r.y, r.x + r.w, r.y + r.h, (key) => {
      const list = this.cells.get(key);
      if (list) list.push(i);
      else this.cells.set(key, [i]);
    }));
  }

  /** The indices of the boxes in the cells under a world area, each once. */
  under(x1: number, y1: number, x2: number, y2: number): Set<number> {
    const found = new Set<number>();
    this.visitCells(x1, y1, x2, y2, (key) => {
      for (const i of this.cells.get(key) ?? []) found.add(i);
    });
    return found;
  }

  private visitCells(x1: number, y1: number, x2: number, y2: number, visit: (key: number) => void): void {
    for (let cy = Math.floor(y1 / CELL); cy <= Math.floor(y2 / CELL); cy++) {
      // Cells in a band of 2^20 columns: far more than any map's width in cells.
      for (let cx = Math.floor(x1 / CELL); cx <= Math.floor(x2 / CELL); cx++) visit(cy * 1_048_576 + cx);
    }
  }
}

const grids = new WeakMap<LayoutResult, BoxGrid>();

function gridOf(layout: LayoutResult): BoxGrid {
  let grid = grids.get(layout);
  if (!grid) grids.set(layout, (grid = new BoxGrid(layout)));
  return grid;
}

/** Distance from a point to a box; 0 inside it. */
function distance(r: Rect, p: { x: number; y: number }): number {
  const dx = Math.max(r.x - p.x, 0, p.x - (r.x + r.w));
  const dy = Math.max(r.y - p.y, 0, p.y - (r.y + r.h));
  return Math.hypot(dx, dy);
}

/** A place among T's shown children (of one side when asked), ordered along an axis. */
function childPlace(
  doc: MapDocument,
  layout: LayoutResult,
  excluded: ReadonlySet<string>,
  t: TopicRect,
  point: { x: number; y: number },
  axis: 'x' | 'y',
  side: 1 | -1 | undefined,
): DropPlace {
  const topic = doc.nodes.get(t.id);
  const kids: TopicRect[] = [];
  if (topic && !topic.collapsed) {
    for (const cid of topic.childIds) {
      const r = layout.rects.get(cid);
      if (r && !excluded.has(cid) && (side === undefined || r.side === side)) kids.push(r);
    }
  }
  const next = kids.find((k) => centre(k)[axis] > point[axis]) ?? null;
  const last = kids[kids.length - 1] ?? null;
  let beforeId = next?.id ?? null;
  if (beforeId === null && side === 1 && t.id === layout.rootId && layout.edgeKind === 'curve' && topic) {
    // The end of the right-hand group is the place before the first left-hand child.
    beforeId = topic.childIds.find((cid) => !excluded.has(cid) && layout.rects.get(cid)?.side === -1) ?? null;
  }
  const c = centre(t);
  let line: DropLine;
  switch (layout.edgeKind) {
    case 'org': {
      const x = next ? next.x - 6 : last ? last.x + last.w + 6 : c.x;
      const y = t.y + t.h + 16;
      line = { x1: x, y1: y, x2: x, y2: y + 40 };
      break;
    }
    case 'elbow': {
      const y = next ? next.y - 6 : last ? last.y + last.h + 6 : t.y + t.h + 6;
      line = { x1: t.x + 24, y1: y, x2: t.x + 24 + 80, y2: y };
      break;
    }
    case 'curve': {
      const y = next ? next.y - 6 : last ? last.y + last.h + 6 : c.y;
      const right = (side ?? (t.side === 0 ? 1 : t.side)) === 1;
      const x1 = right ? t.x + t.w + 16 : t.x - 16 - 40;
      line = { x1, y1: y, x2: x1 + 40, y2: y };
      break;
    }
  }
  return { parentId: t.id, beforeId, line };
}

/** The place right before or after T under its parent; none for the document's root. */
function siblingPlace(doc: MapDocument, excluded: ReadonlySet<string>, t: TopicRect, axis: 'x' | 'y', after: boolean): DropPlace | null {
  const topic = doc.nodes.get(t.id);
  const parent = topic?.parentId == null ? undefined : doc.nodes.get(topic.parentId);
  if (!topic || !parent || t.id === doc.rootId) return null;
  let beforeId: string | null = t.id;
  if (after) {
    const at = parent.childIds.indexOf(t.id);
    beforeId = parent.childIds.slice(at + 1).find((id) => !excluded.has(id)) ?? null;
  }
  // Siblings stacked vertically get a horizontal line, siblings side by side a vertical one.
  const line: DropLine =
    axis === 'y'
      ? { x1: t.x, y1: after ? t.y + t.h + 6 : t.y - 6, x2: t.x + t.w, y2: after ? t.y + t.h + 6 : t.y - 6 }
      : { x1: after ? t.x + t.w + 6 : t.x - 6, y1: t.y, x2: after ? t.x + t.w + 6 : t.x - 6, y2: t.y + t.h };
  return { parentId: parent.id, beforeId, line };
}

/**
 * The indicator's bar on the screen (relative to the map element): a horizontal line is a bar
 * 2 px high from its left end, raised by 1 px; a vertical line a bar 2 px wide from its upper end.
 */
export function indicatorBar(line: DropLine, t: ZoomTransform): { left: number; top: number; width: number; height: number } {
  const x1 = line.x1 * t.k + t.x;
  const y1 = line.y1 * t.k + t.y;
  const x2 = line.x2 * t.k + t.x;
  const y2 = line.y2 * t.k + t.y;
  if (Math.abs(y2 - y1) < 0.5) return { left: Math.min(x1, x2), top: y1 - 1, width: Math.abs(x2 - x1), height: 2 };
  return { left: x1, top: Math.min(y1, y2), width: 2, height: Math.abs(y2 - y1) };
}
