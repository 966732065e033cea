// Where boundaries, summaries and relationships are drawn, computed from the laid-out topic boxes
// alone (never from topic elements), so that it serves every paint, whichever topics have elements
// now. Pure: the caller gives the current (animated) box of each topic and the size of each label.
import { unionRect, type LayoutResult, type Rect } from '../layout';
import type { MapDocument } from '../model';

export const BRACKET_OFFSET = 8;
export const BRACKET_DEPTH = 12;
export const ARROW_LENGTH = 7;
export const ARROW_HALF_WIDTH = 0.6 * ARROW_LENGTH;
export const BOUNDARY_PAD = 12;
export const BOUNDARY_RADIUS = 16;
export const HANDLE_RADIUS = 5;
export const DEFAULT_BEND = 60;
export const RAY_PAD = 4;
/** The bracket's curl: half its depth. */
const CURL = BRACKET_DEPTH / 2;
/** A summary's title stands this far from the bracket's top (or its outer edge). */
export const SUMMARY_TITLE_OFFSET = 24;
/** A boundary label's left edge from the box's left edge. */
const BOUNDARY_LABEL_INSET = 16;
/** The summary's hit rectangle is widened by this much left and right. */
export const SUMMARY_HIT_WIDEN = 4;
/** The middle of a curve whose two control points are offset by b lies 0.75 × b from its chord. */
const MID_OFFSET = 0.75;

export interface Point {
  readonly x: number;
  readonly y: number;
}
export interface Label {
  readonly text: string;
  readonly rect: Rect;
}
export interface BoundaryShape {
  readonly id: string;
  readonly nodeId: string;
  readonly rect: Rect;
  readonly label?: Label;
}
export interface SummaryShape {
  readonly id: string;
  readonly dir: 'down' | 'left' | 'right';
  readonly path: string;
  readonly hit: Rect;
  readonly title: Label;
}
export interface RelationshipShape {
  readonly id: string;
  readonly p0: Point;
  readonly c1: Point;
  readonly c2: Point;
  readonly p3: Point;
  readonly mid: Point;
  readonly curve: string;
  readonly arrow: string;
  readonly label?: Label;
}
export interface ExtrasGeometry {
  readonly boundaries: readonly BoundaryShape[];
  readonly summaries: readonly SummaryShape[];
  readonly relationships: readonly RelationshipShape[];
  readonly bbox: Rect | null;
}
export type LabelKind = 'summary' | 'boundary' | 'relationship';

export interface ExtrasInput {
  readonly doc: MapDocument;
  readonly layout: LayoutResult;
  /** The topic's current box, or undefined when it has no live box. */
  readonly rectOf: (id: string) => Rect | undefined;
  readonly labelSize: (id: string, text: string, kind: LabelKind) => { w: number; h: number };
  readonly bendOverride?: { readonly id: string; readonly bend: number } | null;
  /** The label or title being typed, used in place of the stored one. */
  readonly labelEdit?: { readonly id: string; readonly text: string } | null;
}

/** Rounded to one decimal, halves upwards. */
export function round1(v: number): number {
  return Math.round(v * 10) / 10;
}

function pt(p: Point): string {
  return `${round1(p.x)},${round1(p.y)}`;
}

function normalOf(a: Point, b: Point): { d: Point; n: Point } {
  const d = { x: b.x - a.x, y: b.y - a.y };
  const len = Math.hypot(d.x, d.y) || 1;
  return { d, n: { x: -d.y / len, y: d.x / len } };
}

/** The two control points between a and b, both offset by `bend` along the normal. */
export function controlPoints(a: Point, b: Point, bend: number): [Point, Point] {
  const { d, n } = normalOf(a, b);
  return [
    { x: a.x + d.x / 3 + n.x * bend, y: a.y + d.y / 3 + n.y * bend },
    { x: a.x + (2 * d.x) / 3 + n.x * bend, y: a.y + (2 * d.y) / 3 + n.y * bend },
  ];
}

export function centreOf(r: Rect): Point {
  return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
}

/** Where the ray from the box's centre towards `toward` leaves the box grown by `pad`. */
export function rayExit(r: Rect, toward: Point, pad: number = RAY_PAD): Point {
  const c = centreOf(r);
  const dx = toward.x - c.x;
  const dy = toward.y - c.y;
  const tx = dx !== 0 ? (r.w / 2 + pad) / Math.abs(dx) : Infinity;
  const ty = dy !== 0 ? (r.h / 2 + pad) / Math.abs(dy) : Infinity;
  const t = Math.min(tx, ty);
  if (!Number.isFinite(t)) return c;
  return { x: c.x + dx * t, y: c.y + dy * t };
}

function bezierMid(p0: Point, c1: Point, c2: Point, p3: Point): Point {
  return { x: (p0.x + 3 * c1.x + 3 * c2.x + p3.x) / 8, y: (p0.y + 3 * c1.y + 3 * c2.y + p3.y) / 8 };
}

/** The curve between two boxes with a bend, its arrow head and its middle. */
export function relationshipCurve(from: Rect, to: Rect, bend: number): Omit<RelationshipShape, 'id' | 'label'> {
  const [k1, k2] = controlPoints(centreOf(from), centreOf(to), bend);
  const p0 = rayExit(from, k1);
  const p3 = rayExit(to, k2);
  const [c1, c2] = controlPoints(p0, p3, bend);
  const mid = bezierMid(p0, c1, c2, p3);
  const ux = p3.x - c2.x;
  const uy = p3.y - c2.y;
  const ul = Math.hypot(ux, uy);
  const u = ul === 0 ? { x: 0, y: 0 } : { x: ux / ul, y: uy / ul };
  const v = { x: -u.y, y: u.x };
  const b1 = { x: p3.x - ARROW_LENGTH * u.x + ARROW_HALF_WIDTH * v.x, y: p3.y - ARROW_LENGTH * u.y + ARROW_HALF_WIDTH * v.y };
  const b2 = { x: p3.x - ARROW_LENGTH * u.x - ARROW_HALF_WIDTH * v.x, y: p3.y - ARROW_LENGTH * u.y - ARROW_HALF_WIDTH * v.y };
  return {
    p0,
    c1,
    c2,
    p3,
    mid,
    curve: `M${pt(p0)}C${pt(c1)} ${pt(c2)} ${pt(p3)}`,
    arrow: `M${pt(b1)}L${pt(p3)}L${pt(b2)}`,
  };
}

/** The bend that puts the curve's middle at the pointer, for a line between two box centres. */
export function bendFromPointer(from: Point, to: Point, pointer: Point): number {
  const { n } = normalOf(from, to);
  const m = { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
  return Math.round(((pointer.x - m.x) * n.x + (pointer.y - m.y) * n.y) / MID_OFFSET);
}

function grow(r: Rect, by: number): Rect {
  return { x: r.x - by, y: r.y - by, w: r.w + 2 * by, h: r.h + 2 * by };
}

function boundsOf(points: readonly Point[]): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

export function extrasGeometry(input: ExtrasInput): ExtrasGeometry {
  const { doc, layout, rectOf, labelSize } = input;
  const edited = input.labelEdit ?? null;
  const labelOf = (id: string, stored: string | undefined): string | undefined => (edited && edited.id === id ? edited.text : stored);
  const usable = (id: string): Rect | undefined => (layout.rects.has(id) ? rectOf(id) : undefined);
  const bounded = new Set<string>();
  for (const b of doc.boundaries.values()) bounded.add(b.nodeId);

  // Subtree boxes, cached for this computation; a topic with a boundary grows its parent's box.
  const subtree = new Map<string, Rect | null>();
  const subtreeBox = (id: string): Rect | null => {
    const cached = subtree.get(id);
    if (cached !== undefined) return cached;
    // Deep maps: an explicit stack, children first.
    const stack: { id: string; done: boolean }[] = [{ id, done: false }];
    while (stack.length > 0) {
      const top = stack[stack.length - 1]!;
      const t = doc.nodes.get(top.id);
      const kids = t && !t.collapsed ? t.childIds.filter((k) => layout.rects.has(k) && !subtree.has(k)) : [];
      if (!top.done && kids.length > 0) {
        top.done = true;
        for (const k of kids) stack.push({ id: k, done: false });
        continue;
      }
      stack.pop();
      if (subtree.has(top.id)) continue;
      let box: Rect | null = usable(top.id) ?? null;
      if (box && t && !t.collapsed) {
        for (const k of t.childIds) {
          const kb = boxed(k);
          if (kb) box = unionRect(box, kb);
        }
      }
      subtree.set(top.id, box);
    }
    return subtree.get(id) ?? null;
  };
  const boxed = (id: string): Rect | null => {
    if (!layout.rects.has(id)) return null;
    const b = subtreeBox(id);
    return b && bounded.has(id) ? grow(b, BOUNDARY_PAD) : b;
  };

  let bbox: Rect | null = null;
  const cover = (r: Rect) => {
    bbox = bbox ? unionRect(bbox, r) : r;
  };

  // Boundaries: the last one per topic is drawn.
  const lastPerTopic = new Map<string, string>();
  for (const b of doc.boundaries.values()) lastPerTopic.set(b.nodeId, b.id);
  const boundaries: BoundaryShape[] = [];
  for (const b of doc.boundaries.values()) {
    if (lastPerTopic.get(b.nodeId) !== b.id || !usable(b.nodeId)) continue;
    const rect = boxed(b.nodeId)!;
    let label: Label | undefined;
    const bl = labelOf(b.id, b.label);
    if (bl !== undefined && bl !== '') {
      const s = labelSize(b.id, bl, 'boundary');
      label = { text: bl, rect: { x: rect.x + BOUNDARY_LABEL_INSET, y: rect.y - s.h / 2, w: s.w, h: s.h } };
      cover(label.rect);
    }
    cover(rect);
    boundaries.push(label ? { id: b.id, nodeId: b.nodeId, rect, label } : { id: b.id, nodeId: b.nodeId, rect });
  }

  const summaries: SummaryShape[] = [];
  for (const s of doc.summaries.values()) {
    const parent = doc.nodes.get(s.parentId);
    if (!parent || parent.collapsed || !usable(s.parentId)) continue;
    const i = parent.childIds.indexOf(s.fromId);
    const j = parent.childIds.indexOf(s.toId);
    if (i < 0 || j < 0) continue;
    const side = layout.rects.get(s.fromId)?.side ?? 0;
    const run = parent.childIds.slice(Math.min(i, j), Math.max(i, j) + 1).filter((k) => usable(k) && (side === 0 || layout.rects.get(k)!.side === side));
    if (run.length === 0) continue;
    let d: Rect | null = null;
    for (const k of run) {
      const kb = boxed(k);
      if (kb) d = d ? unionRect(d, kb) : kb;
    }
    if (!d) continue;
    const dir: SummaryShape['dir'] = layout.kind === 'org' ? 'down' : side === -1 ? 'left' : 'right';
    const title = labelOf(s.id, s.title)!;
    const text = title === '' ? ' ' : title;
    const size = labelSize(s.id, text, 'summary');
    let path: string;
    let hit: Rect;
    let titleRect: Rect;
    if (dir === 'down') {
      const y = d.y + d.h + BRACKET_OFFSET;
      const x0 = d.x;
      const x1 = d.x + d.w;
      const m = (x0 + x1) / 2;
      path = `M${pt({ x: x0, y })}Q${pt({ x: x0, y: y + CURL })} ${pt({ x: x0 + CURL, y: y + CURL })}H${round1(x1 - CURL)}Q${pt({ x: x1, y: y + CURL })} ${pt({ x: x1, y })}M${pt({ x: m, y: y + CURL })}V${round1(y + BRACKET_DEPTH)}`;
      hit = { x: x0, y, w: d.w, h: BRACKET_DEPTH };
      titleRect = { x: m - size.w / 2, y: y + SUMMARY_TITLE_OFFSET, w: size.w, h: size.h };
    } else {
      const h = dir === 'right' ? 1 : -1;
      const g = dir === 'right' ? d.x + d.w + BRACKET_OFFSET : d.x - BRACKET_OFFSET;
      const top = d.y;
      const bottom = d.y + d.h;
      const b = g + CURL * h;
      const c = (top + bottom) / 2;
      path = `M${pt({ x: g, y: top })}Q${pt({ x: b, y: top })} ${pt({ x: b, y: top + CURL })}V${round1(bottom - CURL)}Q${pt({ x: b, y: bottom })} ${pt({ x: g, y: bottom })}M${pt({ x: b, y: c })}H${round1(g + BRACKET_DEPTH * h)}`;
      hit = { x: Math.min(g, g + BRACKET_DEPTH * h), y: top, w: BRACKET_DEPTH, h: d.h };
      const x = h === 1 ? g + SUMMARY_TITLE_OFFSET : g - SUMMARY_TITLE_OFFSET - size.w;
      titleRect = { x, y: c - size.h / 2, w: size.w, h: size.h };
    }
    cover(hit);
    cover(titleRect);
    summaries.push({ id: s.id, dir, path, hit, title: { text: title, rect: titleRect } });
  }

  const relationships: RelationshipShape[] = [];
  for (const r of doc.relationships.values()) {
    if (r.fromId === r.toId) continue;
    const a = usable(r.fromId);
    const b = usable(r.toId);
    if (!a || !b) continue;
    const bend = input.bendOverride && input.bendOverride.id === r.id ? input.bendOverride.bend : r.bend;
    const curve = relationshipCurve(a, b, bend);
    cover(boundsOf([curve.p0, curve.c1, curve.c2, curve.p3]));
    let label: Label | undefined;
    const rl = labelOf(r.id, r.label);
    if (rl !== undefined && rl !== '') {
      const s = labelSize(r.id, rl, 'relationship');
      label = { text: rl, rect: { x: curve.mid.x - s.w / 2, y: curve.mid.y - s.h / 2, w: s.w, h: s.h } };
      cover(label.rect);
    }
    relationships.push(label ? { id: r.id, ...curve, label } : { id: r.id, ...curve });
  }

  return { boundaries, summaries, relationships, bbox };
}
