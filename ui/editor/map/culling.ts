// Which topic boxes the page renders: only those near the view have elements, so that opening, a
// pan, a zoom or a changed title costs the few hundred boxes near the view, not every box of the map.
import type { Rect } from '../layout';
import { spanMeets, type TrackFrame } from './boxFrames';
import type { Viewport, ZoomTransform } from './zoomMath';

/**
 * The world area around a view whose boxes are rendered: the view widened by half a view size on
 * every side, so that the view can move half its size before anything else must be rendered (a
 * wider margin renders more boxes than the view shows, which on a fitted large map are thousands).
 * `margin` is the part of a view size added on every side; 0 gives the view alone.
 */
export function renderedArea(t: ZoomTransform, v: Viewport, margin = 0.5): Rect {
  const w = v.w / t.k;
  const h = v.h / t.k;
  return { x: -t.x / t.k - w * margin, y: -t.y / t.k - h * margin, w: (1 + 2 * margin) * w, h: (1 + 2 * margin) * h };
}

/**
 * Whether the area rendered for an earlier view still serves a view: it must hold the whole view,
 * and not be so much larger (after zooming in) that it renders far more than the view shows.
 */
export function areaServes(area: Rect, t: ZoomTransform, v: Viewport): boolean {
  const x = -t.x / t.k;
  const y = -t.y / t.k;
  const w = v.w / t.k;
  const h = v.h / t.k;
  return x >= area.x && y >= area.y && x + w <= area.x + area.w && y + h <= area.y + area.h && area.w <= 6 * w && area.h <= 6 * h;
}

export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/** Told which topics' boxes come near the view and which leave it. */
export interface NearListener {
  setNear(id: string, near: boolean): void;
}

/** The rendered area of the map and which topics' boxes are near it. */
export class Culling {
  /** Null while every box is near (no view known). */
  area: Rect | null = null;
  listener: NearListener | null = null;
  private readonly near = new Set<string>();

  /**
   * Tells the listener when a box comes to overlap the rendered area, and when one that did no
   * longer does, unless `cull` is false (a box that moves stays until the motion ends: taking it
   * away and bringing it back costs more than keeping it).
   */
  place(id: string, box: Rect, cull = true): void {
    this.mark(id, this.area === null || overlaps(this.area, box), cull);
  }

  /** What `place` does for a box's frame, without making an object for the area it covers. */
  placeFrame(id: string, f: TrackFrame, cull = true): void {
    this.mark(id, this.area === null || spanMeets(this.area, f, f), cull);
  }

  /** What `place` does once it is known whether the box overlaps the rendered area. */
  mark(id: string, isNear: boolean, cull = true): void {
    if (isNear === this.near.has(id) || (!isNear && !cull)) return;
    if (isNear) this.near.add(id);
    else this.near.delete(id);
    this.listener?.setNear(id, isNear);
  }

  /** Whether no box is near: marking a box far then changes nothing. */
  get noneNear(): boolean {
    return this.near.size === 0;
  }

  /** Forgets a box that went (its topic is no longer shown). */
  release(id: string): void {
    this.near.delete(id);
  }

  isNear(id: string): boolean {
    return this.near.has(id);
  }

  /** Forgets every box and the area. */
  clear(): void {
    this.near.clear();
    this.area = null;
  }
}
