// Which topic boxes the page renders: only those near the view. Every shown topic keeps its element
// on the page, but the slot of a box far outside the view is taken out of rendering, so that a pan,
// a zoom or a changed title costs the few hundred boxes near the view, not every box of the map.
import type { Rect } from '../layout';
import type { Viewport, ZoomTransform } from './zoomMath';

/** The class of a topic's slot while its box is not rendered. */
export const CULLED_CLASS = 'is-culled';

/**
 * The world area around a view whose boxes are rendered: the view widened by one view size on
 * every side, so that the view can move a whole view size before anything else must be rendered.
 */
export function renderedArea(t: ZoomTransform, v: Viewport): Rect {
  const w = v.w / t.k;
  const h = v.h / t.k;
  return { x: -t.x / t.k - w, y: -t.y / t.k - h, w: 3 * w, h: 3 * h };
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

/** The rendered area of the map and the culled state of each topic's slot. */
export class Culling {
  /** Null while every box is rendered (no view known, or culling is off). */
  area: Rect | null = null;
  private readonly culled = new Set<string>();

  /**
   * Renders the slot of one box that overlaps the rendered area, and culls one that does not
   * unless `cull` is false (a box that just moved or was measured stays rendered until the
   * motion ends: culling and rendering it back costs more than keeping it).
   */
  place(id: string, element: HTMLElement | undefined, box: Rect, cull = true): void {
    const out = this.area !== null && !overlaps(this.area, box);
    if (out === this.culled.has(id) || (out && !cull)) return;
    if (out) this.culled.add(id);
    else this.culled.delete(id);
    slotOf(element)?.classList.toggle(CULLED_CLASS, out);
  }

  /** Renders the slot of a box whatever its place (a box that is measured, or that went). */
  release(id: string, element: HTMLElement | undefined): void {
    if (!this.culled.delete(id)) return;
    slotOf(element)?.classList.remove(CULLED_CLASS);
  }

  /** Renders every slot and forgets the area. */
  clear(elements: ReadonlyMap<string, HTMLElement>): void {
    for (const id of this.culled) slotOf(elements.get(id))?.classList.remove(CULLED_CLASS);
    this.culled.clear();
    this.area = null;
  }
}

/** Topic elements sit in a slot of their own; an exit ghost does not, and is never culled. */
function slotOf(element: HTMLElement | undefined): HTMLElement | null {
  const slot = element?.parentElement;
  return slot && slot.classList.contains('qv-node-slot') ? slot : null;
}
