// The rendered area follows the view: when a pan, a zoom or a new size of the map element takes the
// view out of the area rendered so far, the boxes and branches around the new view are rendered and
// the others culled (culling.ts decides what counts as near). A newly shown map is fitted before its
// first layout is placed, and its first view renders only what it shows; the margin around it is
// rendered in a task of its own once that view reached the screen.
import { columnsFor, type LayoutResult, type Rect, type RectColumns } from '../layout';
import { nextTask } from '../../platform/slices';
import type { BoxMotion } from './boxMotion';
import { restFrame, slotMeets, slotsMeet } from './boxFrames';
import type { BranchDrawing } from './branchDrawing';
import type { ChunkShifts } from './chunkShifts';
import { areaServes, renderedArea, type Culling } from './culling';
import type { ZoomController } from './mapZoom';
import type { Viewport, ZoomTransform } from './zoomMath';

/**
 * The part of a view size added on every side of the view to the area whose motion is drawn while
 * boxes move: a pan of up to that much within one frame shows nothing left behind.
 */
export const SEEN_MARGIN = 0.125;

/** What the culling of the view works with: the renderer's zoom, boxes, branches and paint. */
export interface ViewHost {
  zoom(): ZoomController | null;
  /** True while the zoom animates. */
  zoomAnimating(): boolean;
  /** Jumps to a transform, dropping any zoom animation. */
  jumpZoom(target: ZoomTransform): void;
  /** Runs `work` after the given number of frames. */
  afterFrames(frames: number, work: () => void): void;
  /** Topic identifier → its element, for the shown topics that have one. */
  readonly elements: ReadonlyMap<string, HTMLElement>;
  readonly culling: Culling;
  readonly shifts: ChunkShifts;
  readonly motion: BoxMotion;
  readonly branches: BranchDrawing;
  /** Puts the elements added meanwhile in order and calls the painters; `areaOnly` when no box moved. */
  painted(areaOnly: boolean): void;
}

export class ViewCulling {
  private viewSize: Viewport | null = null;
  /** The last size reported for a map element, kept for the next map, which most likely has the same. */
  lastViewport: Viewport | null = null;
  /** The layout whose boxes were last placed and culled; null until the first is placed. */
  private placed: LayoutResult | null = null;
  /**
   * Set from the fit of a newly shown map until its first view is painted: only the boxes inside
   * the view get elements, so the first frame costs what it shows; the margin around the view is
   * rendered in a task of its own afterwards.
   */
  private firstView = false;
  /** Counts the first views shown. */
  private firstViews = 0;
  /** Set while the rendered area is widened after the first view: the area is made again even where it serves. */
  private widening = false;

  constructor(private readonly host: ViewHost) {}

  /** True from the fit of a newly shown map until the margin around its first view is rendered. */
  get showingFirstView(): boolean {
    return this.firstView;
  }

  /**
   * The map element's size: the one last reported (reading the element's size would make the page
   * lay itself out in the middle of a frame), else read from the element.
   */
  viewport(): Viewport {
    return this.viewSize ?? this.host.zoom()?.viewport() ?? { w: 0, h: 0 };
  }

  /** The boxes of a layout are being placed: a later change of the area culls against it. */
  placing(layout: LayoutResult): void {
    this.placed = layout;
  }

  /**
   * Shows a newly shown map's first view at the transform that fits it, before its first layout is
   * placed: only the topics of the fitted view get elements, and no box is culled against a view
   * that was never shown.
   */
  showFirstView(fit: ZoomTransform): void {
    this.firstView = true;
    // An area made before the fit (around the view the map element started with, which may be
    // the last map's fitted view with its margin) would serve the fitted view and render that
    // margin before the first frame: the first view's area is made afresh.
    this.host.culling.area = null;
    this.host.jumpZoom(fit);
    this.viewChanged();
    // Once the first view reached the screen, in a task of its own.
    // A first view of another map shown meanwhile is widened after its own.
    const shown = ++this.firstViews;
    this.host.afterFrames(2, () => void nextTask().then(() => shown === this.firstViews && this.widenFirstView()));
  }

  /**
   * Places the first layout of a view at once, straight from its columns: boxes at rest need no
   * track, and only the boxes and branches in the rendered area are rendered.
   */
  placeFirst(layout: LayoutResult, cols: RectColumns): void {
    const { culling, shifts, branches } = this.host;
    const { ids, parent, side } = cols;
    this.placed = layout;
    // The elements made before their boxes were placed (the selected topics') show them now.
    for (const [id, el] of this.host.elements) {
      const i = cols.slotOf(id);
      if (i < 0) continue;
      shifts.place(el, restFrame(cols, i));
      el.setAttribute('data-side', String(side[i]));
    }
    const area = culling.area;
    // Each box is marked once: with none near before, only the near ones need marking.
    const noneNear = culling.noneNear;
    for (let i = 0; i < ids.length; i++) {
      const near = area === null || slotMeets(area, cols, i);
      if (near || !noneNear) culling.mark(ids[i]!, near);
      const p = parent[i]!;
      if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p))) branches.draw(ids[i]!);
    }
    this.host.motion.dropPendingGhosts();
    this.host.painted(false);
  }

  /**
   * Follows a change of the zoom transform or of the map element's size (given when it changed):
   * when the view leaves the area rendered so far, the boxes around the new view are rendered and
   * the others culled. Without a size, or without a zoom controller, every box is rendered.
   */
  viewChanged(viewport?: Viewport): void {
    if (viewport) this.viewSize = this.lastViewport = viewport;
    const { culling, motion, branches } = this.host;
    const zoom = this.host.zoom();
    const v = this.viewSize;
    if (!zoom || !v || v.w <= 0 || v.h <= 0) return;
    const t = zoom.get();
    const area = culling.area;
    if (area && areaServes(area, t, v) && !this.widening) return;
    const next = renderedArea(t, v, this.firstView ? 0 : undefined);
    culling.area = next;
    // With no box placed yet, the placement of the first layout culls every box against the new area.
    const cols = this.placed !== null ? columnsFor(this.placed) : null;
    if (cols !== null) {
      // A box that stands still is where the layout puts it, and was culled against the last area:
      // only the boxes and branches that meet the last area or the new one can change, and they are
      // found from the layout's columns without visiting every box. With no area before, every box
      // was rendered, and each is culled now.
      const { ids, parent } = cols;
      for (let i = 0; i < ids.length; i++) {
        const inNext = slotMeets(next, cols, i);
        if ((inNext || area === null || slotMeets(area, cols, i)) && !motion.isMoving(ids[i]!)) culling.mark(ids[i]!, inNext);
        const p = parent[i]!;
        if (p < 0) continue;
        const spanNext = slotsMeet(next, cols, i, cols, p);
        if (!spanNext && area !== null && !slotsMeet(area, cols, i, cols, p)) continue;
        const id = ids[i]!;
        if (!motion.isMoving(id) && !motion.isMoving(ids[p]!) && spanNext !== branches.has(id)) branches.markStale(id);
      }
      // Boxes that move (leaving ones among them) are where their motion is, and so are the
      // branches that end at them or at their children.
      motion.cullTracked(next, false);
    } else {
      motion.cullTracked(next, true);
    }
    branches.drawStale();
    // The painters cull against the same area.
    this.host.painted(true);
  }

  /**
   * The part of the world the screen shows now, with a small margin; null when no view is known
   * or while the zoom animates (the view then sweeps over more than it shows now).
   */
  seenArea(): Rect | null {
    const zoom = this.host.zoom();
    const v = this.viewSize;
    if (!zoom || !v || v.w <= 0 || v.h <= 0 || this.host.culling.area === null || this.host.zoomAnimating()) return null;
    return renderedArea(zoom.get(), v, SEEN_MARGIN);
  }

  /**
   * Forgets the placed layout and any first view not widened yet (another map takes the view's
   * place); the view and its size stay.
   */
  forgetPlaced(): void {
    this.firstView = false;
    this.placed = null;
  }

  /** Forgets the view and the placed layout (the map view went); the last size is kept for the next. */
  reset(): void {
    this.firstView = false;
    this.viewSize = null;
    this.placed = null;
  }

  /** Renders the margin around the first view of a newly shown map, once that view was painted. */
  private widenFirstView(): void {
    if (!this.firstView) return;
    this.firstView = false;
    this.widening = true;
    try {
      this.viewChanged();
    } finally {
      this.widening = false;
    }
  }
}
