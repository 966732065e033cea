// The frames of the map's topic boxes and the geometry the renderer and its parts share: a box's
// frame at rest in a layout's columns, the track of a box that moves or leaves, and whether a box,
// a motion or a branch between two boxes meets an area. Kept apart so that moving boxes, drawing
// branches and culling ask these questions the same way.
import type { Rect, RectColumns } from '../layout';

/** One frame of a box: top-left corner, size, scale about the top-left corner, opacity. */
export interface TrackFrame {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  readonly s: number;
  readonly o: number;
}

/** The motion of one topic box that is shown or leaving; a box at rest has a track standing still. */
export interface Track {
  readonly from: TrackFrame;
  readonly to: TrackFrame;
  readonly cur: TrackFrame;
  /** Parent in the layout that placed it. */
  readonly parentId: string | null;
  readonly depth: number;
  /** True while a removed topic plays its exit. */
  readonly exiting: boolean;
}

/** Looks tracks up by topic identifier. */
export interface TrackLookup {
  get(id: string): Track | undefined;
  has(id: string): boolean;
}

/** The motion of a box that moves or leaves, as the renderer keeps it. */
export interface MutableTrack {
  from: TrackFrame;
  to: TrackFrame;
  cur: TrackFrame;
  /** The frame of the last paint: its element and branch are drawn there unless they were left behind. */
  last: TrackFrame;
  parentId: string | null;
  depth: number;
  exiting: boolean;
  /** Side in the layout that placed it; null while exiting. */
  side: number | null;
}

/** A box by its edges. */
export interface Bounds {
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** The frame of a box at rest in slot `i` of a layout. */
export function restFrame(c: RectColumns, i: number): TrackFrame {
  return { x: c.x[i]!, y: c.y[i]!, w: c.w[i]!, h: c.h[i]!, s: 1, o: 1 };
}

export function frameAtSlot(f: TrackFrame, c: RectColumns, i: number): boolean {
  return f.x === c.x[i] && f.y === c.y[i] && f.w === c.w[i] && f.h === c.h[i] && f.s === 1 && f.o === 1;
}

/** Whether slot `j` of one layout and slot `i` of another have the same box. */
export function sameSlot(a: RectColumns, j: number, b: RectColumns, i: number): boolean {
  return a.x[j] === b.x[i] && a.y[j] === b.y[i] && a.w[j] === b.w[i] && a.h[j] === b.h[i];
}

/** Whether the box around two frames' covered boxes overlaps an area. */
export function spanMeets(area: Rect, a: TrackFrame, b: TrackFrame): boolean {
  return boundsMeet(area, spanBounds(a, b));
}

/** The box around two frames' covered boxes. */
export function spanBounds(a: TrackFrame, b: TrackFrame): Bounds {
  return {
    x0: Math.min(a.x, b.x),
    y0: Math.min(a.y, b.y),
    x1: Math.max(a.x + a.w * a.s, b.x + b.w * b.s),
    y1: Math.max(a.y + a.h * a.s, b.y + b.h * b.s),
  };
}

export function boundsMeet(area: Rect, b: Bounds): boolean {
  return area.x < b.x1 && b.x0 < area.x + area.w && area.y < b.y1 && b.y0 < area.y + area.h;
}

/** Whether a frame's covered box overlaps an area. */
export function frameMeets(area: Rect, f: TrackFrame): boolean {
  return area.x < f.x + f.w * f.s && f.x < area.x + area.w && area.y < f.y + f.h * f.s && f.y < area.y + area.h;
}

/** Whether the box of a slot of a layout's columns overlaps an area. */
export function slotMeets(a: Rect, c: RectColumns, i: number): boolean {
  return a.x < c.x[i]! + c.w[i]! && c.x[i]! < a.x + a.w && a.y < c.y[i]! + c.h[i]! && c.y[i]! < a.y + a.h;
}

/**
 * Whether the box around the boxes of two slots (a child's, slot `i` of `c`, and its parent's, slot
 * `p` of `d`, which may be another layout's) overlaps an area.
 */
export function slotsMeet(a: Rect, c: RectColumns, i: number, d: RectColumns, p: number): boolean {
  const x0 = Math.min(c.x[i]!, d.x[p]!);
  const y0 = Math.min(c.y[i]!, d.y[p]!);
  const x1 = Math.max(c.x[i]! + c.w[i]!, d.x[p]! + d.w[p]!);
  const y1 = Math.max(c.y[i]! + c.h[i]!, d.y[p]! + d.h[p]!);
  return a.x < x1 && x0 < a.x + a.w && a.y < y1 && y0 < a.y + a.h;
}

export function covered(f: TrackFrame): Rect {
  return { x: f.x, y: f.y, w: f.w * f.s, h: f.h * f.s };
}

/** The box at 60 % of a size, centred on a box, transparent. */
export function shrunkAt(b: Rect, w: number, h: number): TrackFrame {
  return { x: b.x + b.w / 2 - (w * 0.6) / 2, y: b.y + b.h / 2 - (h * 0.6) / 2, w, h, s: 0.6, o: 0 };
}

export function mix(a: TrackFrame, b: TrackFrame, e: number): TrackFrame {
  return {
    x: a.x + (b.x - a.x) * e,
    y: a.y + (b.y - a.y) * e,
    w: a.w + (b.w - a.w) * e,
    h: a.h + (b.h - a.h) * e,
    s: a.s + (b.s - a.s) * e,
    o: a.o + (b.o - a.o) * e,
  };
}
