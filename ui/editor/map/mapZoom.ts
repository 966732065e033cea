// The map's zoom: the transform the zoom behaviour applies, the animations towards a target that
// the frame loop steps, and the targets of the zoom commands (fit, a step in or out, actual size, a
// topic brought into view), worked out against the map element's size less the toolbar's height.
import { unionRect, type Rect, type TopicRect } from '../layout';
import { motionSettings } from '../theme/motion';
import { ease } from './easing';
import {
  FIT_PADDING,
  REVEAL_MARGIN,
  STEP_ZOOM_MS,
  ZOOM_MS,
  allInside,
  centreAtActualSize,
  ensureVisibleTransform,
  fitTransform,
  resizedTransform,
  zoomAboutCentre,
  zoomStep,
  type Viewport,
  type ZoomTransform,
} from './zoomMath';

/** Installed by the map view while it is mounted. */
export interface ZoomController {
  get(): ZoomTransform;
  /** Applies a transform at once through the zoom behaviour, so every listener sees it. */
  set(transform: ZoomTransform): void;
  /** The map element's inner size. */
  viewport(): Viewport;
}

/** Height kept free at the top of the map for the floating toolbar. */
export const TOOLBAR_INSET = 56;

/** What the zoom reads of the map it shows. */
export interface ZoomedMap {
  /** The map element's size as last known. */
  viewport(): Viewport;
  /** The box the whole map covers; null before it is laid out. */
  contentBox(): Rect | null;
  /** A topic's box in the current layout. */
  boxOf(id: string): TopicRect | undefined;
  /** Asks the frame loop for a frame. */
  requestFrame(): void;
}

interface ZoomAnimation {
  readonly from: ZoomTransform;
  readonly to: ZoomTransform;
  readonly start: number;
  readonly duration: number;
}

export class MapZoom {
  /** The map view's zoom behaviour while it is mounted. */
  controller: ZoomController | null = null;
  private animation: ZoomAnimation | null = null;
  private inset = TOOLBAR_INSET;

  constructor(private readonly map: ZoomedMap) {}

  /** True while a zoom animation runs. */
  get animating(): boolean {
    return this.animation !== null;
  }

  /** Forgets the controller and any animation (the map view went). */
  reset(): void {
    this.controller = null;
    this.animation = null;
  }

  topInset(): number {
    return this.inset;
  }

  setTopInset(px: number): void {
    this.inset = px;
  }

  /** Animates from the current transform to the target; at once when motion is reduced. */
  animate(target: ZoomTransform, duration: number = ZOOM_MS): void {
    const zoom = this.controller;
    if (!zoom) return;
    if (duration <= 0 || motionSettings().duration === 0 || document.hidden) {
      this.animation = null;
      zoom.set(target);
      return;
    }
    this.animation = { from: zoom.get(), to: target, start: performance.now(), duration };
    this.map.requestFrame();
  }

  /** Stops a running animation where it is. */
  stop(): void {
    this.animation = null;
  }

  /** Jumps to a transform, dropping any animation. */
  jump(target: ZoomTransform): void {
    this.animation = null;
    this.controller?.set(target);
  }

  /** The running animation's target, else the current transform, else null. */
  get target(): ZoomTransform | null {
    return this.animation?.to ?? this.controller?.get() ?? null;
  }

  /** Applies the running animation's transform at `now`; true while it wants more frames. */
  step(now: number): boolean {
    const anim = this.animation;
    const zoom = this.controller;
    if (!anim || !zoom) {
      this.animation = null;
      return false;
    }
    const p = Math.min(1, Math.max(0, (now - anim.start) / anim.duration));
    // Cleared before the transform is set: its listeners see the animation over.
    if (p >= 1) this.animation = null;
    zoom.set(zoomStep(anim.from, anim.to, this.map.viewport(), ease.expo(p)));
    return p < 1;
  }

  fitTransform(rect: Rect, padding: number = FIT_PADDING, maxScale: number = 1, viewport?: Viewport): ZoomTransform | null {
    if (!this.controller) return null;
    return fitTransform(rect, padding, maxScale, viewport ?? this.map.viewport(), this.inset);
  }

  fitTarget(viewport?: Viewport): ZoomTransform | null {
    const box = this.map.contentBox();
    return box ? this.fitTransform(box, FIT_PADDING, 1, viewport) : null;
  }

  fit(animate: boolean): void {
    const target = this.fitTarget();
    if (!target) return;
    if (animate) this.animate(target, ZOOM_MS);
    else this.jump(target);
  }

  /** Keeps a fitted map fitted, and otherwise the view's centre, when the viewport changes. */
  viewportResized(before: Viewport, after: Viewport, animate: boolean): void {
    const r = this.target;
    if (!r) return;
    const next = resizedTransform(r, before, after, this.fitTarget(before), this.fitTarget(after));
    if (animate) this.animate(next, ZOOM_MS);
    else this.jump(next);
  }

  /** Scrolls a topic's box inside the margins of the view. */
  ensureVisible(id: string, margin: number = FIT_PADDING): void {
    const rect = this.map.boxOf(id);
    const zoom = this.controller;
    if (!rect || !zoom) return;
    const target = ensureVisibleTransform(rect, zoom.get(), this.map.viewport(), margin, this.inset);
    if (target) this.animate(target, STEP_ZOOM_MS);
  }

  /** Scales by a factor about the view's centre. */
  zoomBy(factor: number): void {
    const zoom = this.controller;
    if (zoom) this.animate(zoomAboutCentre(zoom.get(), factor, this.map.viewport()), STEP_ZOOM_MS);
  }

  /** Scale 1 with the topic's box in the middle of the view. */
  zoomActual(id: string): void {
    const rect = this.map.boxOf(id);
    if (rect && this.controller) this.animate(centreAtActualSize(rect, this.map.viewport()), ZOOM_MS);
  }

  /** Brings the boxes of topics into view: one inside the margins, several fitted together unless all are in view. */
  reveal(ids: readonly string[]): void {
    if (ids.length === 1) {
      this.ensureVisible(ids[0]!, REVEAL_MARGIN);
      return;
    }
    const rects: TopicRect[] = [];
    for (const id of ids) {
      const r = this.map.boxOf(id);
      if (r) rects.push(r);
    }
    const target = this.target;
    if (rects.length === 0 || !target) return;
    if (allInside(rects, target, this.map.viewport(), REVEAL_MARGIN)) return;
    const union = rects.reduce<Rect>((a, b) => unionRect(a, b), rects[0]!);
    const fit = this.fitTransform(union, REVEAL_MARGIN, target.k);
    if (fit) this.animate(fit, ZOOM_MS);
  }
}
