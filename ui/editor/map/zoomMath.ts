// The arithmetic of zoom and pan: clamping, zooming about a point, fitting, keeping a box in view,
// following resizes and the steps of a zoom animation. Pure functions of transforms and viewports.
import type { Rect } from '../layout';

/** A world point (wx, wy) is drawn at (wx × k + x, wy × k + y) from the map element's top-left corner. */
export interface ZoomTransform {
  readonly x: number;
  readonly y: number;
  readonly k: number;
}

/** The map element's inner size. */
export interface Viewport {
  readonly w: number;
  readonly h: number;
}

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 4;
export const IDENTITY: ZoomTransform = { x: 0, y: 0, k: 1 };

/**
 * Below this scale the map counts as seen from afar ("data-far" on the map element): a dash of the
 * cross-branch lines (periods of 7 and 10 world px) spans under 3 screen px and blurs into a fainter
 * solid line, so they are drawn as one. The engine dashes every curve it paints whole, and the
 * overview of a map full of relationships would repaint hundreds of thousands of dashes whenever
 * the view moves.
 */
export const FAR_SCALE = 0.3;

/** Default padding of `fit`, and the margin of `ensureVisible`. */
export const FIT_PADDING = 48;
/** Padding and margin when bringing changed topics into view. */
export const REVEAL_MARGIN = 96;
/** Default duration of an animated zoom, and of fitting. */
export const ZOOM_MS = 320;
/** Duration of the zoom steps of the zoom actions and of scrolling a topic into view. */
export const STEP_ZOOM_MS = 200;

export function clampScale(k: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, k));
}

/** Zoom by a factor about the viewport's centre, the new scale clamped to 0.1–4. */
export function zoomAboutCentre(t: ZoomTransform, factor: number, v: Viewport): ZoomTransform {
  const k = clampScale(t.k * factor);
  const cx = v.w / 2;
  const cy = v.h / 2;
  return { x: cx - ((cx - t.x) / t.k) * k, y: cy - ((cy - t.y) / t.k) * k, k };
}

/**
 * The transform that shows `rect` inside the viewport below a top inset, with `padding` on every
 * side. It never zooms in beyond `maxScale` and never out below 0.1.
 */
export function fitTransform(rect: Rect, padding: number, maxScale: number, v: Viewport, inset: number): ZoomTransform {
  const avail = v.h - inset;
  const k = Math.max(
    MIN_SCALE,
    Math.min(maxScale, (v.w - 2 * padding) / Math.max(rect.w, 1), (avail - 2 * padding) / Math.max(rect.h, 1)),
  );
  return { x: v.w / 2 - (rect.x + rect.w / 2) * k, y: inset + avail / 2 - (rect.y + rect.h / 2) * k, k };
}

/** Scale 1 with the box's centre in the viewport's centre. */
export function centreAtActualSize(rect: Rect, v: Viewport): ZoomTransform {
  return { x: v.w / 2 - (rect.x + rect.w / 2), y: v.h / 2 - (rect.y + rect.h / 2), k: 1 };
}

/** The world point under a point of the map element (relative to its top left) under a transform. */
export function toWorldPoint(x: number, y: number, t: ZoomTransform): { x: number; y: number } {
  return { x: (x - t.x) / t.k, y: (y - t.y) / t.k };
}

/** A world rectangle on screen under a transform. */
export function toScreen(rect: Rect, t: ZoomTransform): Rect {
  return { x: rect.x * t.k + t.x, y: rect.y * t.k + t.y, w: rect.w * t.k, h: rect.h * t.k };
}

/**
 * The transform that brings a world box inside the margins of the viewport, or null when it is
 * already inside. The top margin is at least 16 px below the top inset; a box larger than the
 * view keeps its left (top) edge at the margin.
 */
export function ensureVisibleTransform(
  rect: Rect,
  t: ZoomTransform,
  v: Viewport,
  margin: number,
  inset: number,
): ZoomTransform | null {
  const s = toScreen(rect, t);
  const top = Math.max(margin, inset + 16);
  const dx = shift(s.x, s.w, margin, v.w - margin);
  const dy = shift(s.y, s.h, top, v.h - margin);
  return dx === 0 && dy === 0 ? null : { x: t.x + dx, y: t.y + dy, k: t.k };
}

function shift(start: number, size: number, low: number, high: number): number {
  if (start < low) return low - start;
  if (start + size > high) return Math.max(high - (start + size), low - start);
  return 0;
}

/** True when every box lies on screen at least `margin` inside every edge. */
export function allInside(rects: readonly Rect[], t: ZoomTransform, v: Viewport, margin: number): boolean {
  return rects.every((r) => {
    const s = toScreen(r, t);
    return s.x >= margin && s.y >= margin && s.x + s.w <= v.w - margin && s.y + s.h <= v.h - margin;
  });
}

/** The fit target `fit` and the transform `r` agree: the map counts as fitted. */
export function isFitted(fit: ZoomTransform, r: ZoomTransform): boolean {
  return Math.abs(fit.k - r.k) <= 0.005 * r.k && Math.abs(fit.x - r.x) <= 2 && Math.abs(fit.y - r.y) <= 2;
}

/**
 * The transform after the viewport changed from `before` to `after`: the fit target for the new
 * viewport when `r` was fitted to the old one, otherwise `r` keeping its centre.
 */
export function resizedTransform(
  r: ZoomTransform,
  before: Viewport,
  after: Viewport,
  fitBefore: ZoomTransform | null,
  fitAfter: ZoomTransform | null,
): ZoomTransform {
  if (fitBefore && fitAfter && isFitted(fitBefore, r)) return fitAfter;
  return { x: r.x + (after.w - before.w) / 2, y: r.y + (after.h - before.h) / 2, k: r.k };
}

/**
 * One step of a zoom animation at eased progress e: the scale moves geometrically and the world
 * point under the viewport's centre linearly from the start to the target.
 */
export function zoomStep(from: ZoomTransform, to: ZoomTransform, v: Viewport, e: number): ZoomTransform {
  if (e >= 1) return to;
  const cx = v.w / 2;
  const cy = v.h / 2;
  const ax = (cx - from.x) / from.k;
  const ay = (cy - from.y) / from.k;
  const bx = (cx - to.x) / to.k;
  const by = (cy - to.y) / to.k;
  const k = from.k * Math.pow(to.k / from.k, e);
  return { x: cx - (ax + (bx - ax) * e) * k, y: cy - (ay + (by - ay) * e) * k, k };
}

/** Screen pixels a wheel event without Ctrl pans by: 16 px a line, one view height a page. */
export function wheelPan(deltaX: number, deltaY: number, deltaMode: number, clientHeight: number): { dx: number; dy: number } {
  const f = deltaMode === 1 ? 16 : deltaMode === 2 ? clientHeight : 1;
  return { dx: -deltaX * f, dy: -deltaY * f };
}

/** The background's dot grid under a transform: 24 × k px, doubled until at least 12 px. */
export function dotGrid(t: ZoomTransform): { size: number; x: number; y: number } {
  let size = 24 * t.k;
  while (size > 0 && size < 12) size *= 2;
  return { size, x: t.x, y: t.y };
}
