// The map renderer, the coordinator of the map's drawing: it takes each new layout (made by
// layoutDriver.ts with measured sizes) and hands it to the box motion (boxMotion.ts), which moves
// every box that can be seen from where it is to where the layout puts it, grows new topics out of
// their parent and shrinks removed ones into it; the branches are drawn by branchDrawing.ts, and the
// frame loop (frameLoop.ts) steps the motion and the zoom (mapZoom.ts). Frames are requested only
// while something moves, and each frame writes only the boxes and branches that move. Only boxes
// and branches near the view are rendered (culling.ts), and the rendered area follows the view,
// the first view of a newly shown map rendering only what it shows (viewCulling.ts). The painters
// (the cross-branch elements, the marks of search hits) are called after every paint.
import { columnsFor, unionRect, type LayoutResult, type Rect, type TopicSize } from '../layout';
import type { MapDocument, Topic } from '../model';
import { motionSettings } from '../theme/motion';
import { Culling, type NearListener } from './culling';
import { BranchDrawing } from './branchDrawing';
import type { Track, TrackFrame, TrackLookup } from './boxFrames';
import { BoxMotion, clearPlacement } from './boxMotion';
import { SEEN_MARGIN, ViewCulling } from './viewCulling';
import { ChunkShifts } from './chunkShifts';
import { topicElementId } from './topicElement';
import { FIT_PADDING, IDENTITY, ZOOM_MS, toWorldPoint, type Viewport, type ZoomTransform } from './zoomMath';
import { FrameLoop } from './frameLoop';
import { LayoutDriver, type Depths, type RelayoutOptions } from './layoutDriver';
import { MapZoom, TOOLBAR_INSET, type ZoomController } from './mapZoom';

export { SEEN_MARGIN, TOOLBAR_INSET, clearPlacement, type Depths, type RelayoutOptions, type Track, type TrackFrame, type TrackLookup, type ZoomController };

/** What makes and drops the topic elements as their boxes come near the view and leave it. */
export interface TopicElementHost extends NearListener {
  /** Called after each paint: elements added during it are put in order. */
  settle(): void;
}

export type Painter = (renderer: MapRenderer) => void;

export class MapRenderer {
  /** Topic identifier → its element on the page, for the shown topics that have one. */
  readonly elements = new Map<string, HTMLElement>();
  /** Lays the map out with the topics' sizes. */
  private readonly sizing = new LayoutDriver(() => this.nodesLayer);
  /** Live sizes of topics whose titles are being edited. */
  readonly overrides: Map<string, TopicSize> = this.sizing.overrides;
  /** Called with the renderer after every paint. */
  readonly painters = new Set<Painter>();
  /**
   * Counts the paints that may have moved or resized boxes; a paint that only changed the area
   * near the view leaves it as it was, so painters can keep what they computed from the boxes.
   */
  boxStamp = 0;

  nodesLayer: HTMLElement | null = null;
  branchLayer: SVGGElement | null = null;
  backLayer: SVGGElement | null = null;
  frontLayer: SVGGElement | null = null;
  labelsLayer: HTMLElement | null = null;
  overlayLayer: HTMLElement | null = null;

  /** The last layout, or null. */
  layout: LayoutResult | null = null;
  /** The last document laid out, and its focus root. */
  get doc(): MapDocument | null {
    return this.sizing.doc;
  }

  get focusRootId(): string | null {
    return this.sizing.focusRootId;
  }

  private drawingAll = false;
  /** The rectangle covering the cross-branch elements; null when there are none. */
  extrasBBox: Rect | null = null;
  /** True while the map is kept hidden behind the outline. */
  hidden = false;

  /** The branches drawn, and those owed a drawing. */
  private readonly branches = new BranchDrawing({
    layer: () => this.branchLayer,
    layout: () => this.layout,
    area: () => this.culling.area,
    track: (id) => this.motion.track(id),
    trackIds: () => this.motion.trackIds(),
    frameOf: (id) => this.motion.frameOf(id),
    scale: () => this.zoom?.get().k ?? 1,
  });
  /** Boxes far outside the view are not rendered. */
  private readonly culling = new Culling();
  /** The topic elements' places, and the shifts of their chunks while boxes move. */
  private readonly shifts = new ChunkShifts();
  /** The boxes that move, grow in or shrink away, and the ghosts of removed topics. */
  private readonly motion = new BoxMotion({
    layout: () => this.layout,
    doc: () => this.doc,
    nodesLayer: () => this.nodesLayer,
    elements: this.elements,
    culling: this.culling,
    shifts: this.shifts,
    branches: this.branches,
  });
  /** The rendered area, following the view, and the first view of a newly shown map. */
  private readonly view = new ViewCulling({
    zoom: () => this.zoom,
    zoomAnimating: () => this.zoomer.animating,
    jumpZoom: (target) => this.jumpZoom(target),
    afterFrames: (frames, work) => this.afterFrames(frames, work),
    elements: this.elements,
    culling: this.culling,
    shifts: this.shifts,
    motion: this.motion,
    branches: this.branches,
    painted: (areaOnly) => {
      this.settleElements();
      this.callPainters(areaOnly);
    },
  });
  private relayoutQueued = false;
  private readonly loop = new FrameLoop(() => this.step());
  private readonly zoomer = new MapZoom({
    viewport: () => this.view.viewport(),
    contentBox: () => this.contentBox(),
    boxOf: (id) => this.layout?.rects.get(id),
    requestFrame: () => this.requestFrame(),
  });

  /** The map view's zoom behaviour while it is mounted. */
  get zoom(): ZoomController | null {
    return this.zoomer.controller;
  }

  set zoom(controller: ZoomController | null) {
    this.zoomer.controller = controller;
  }

  /** The topic elements' keeper, told which boxes come near the view. */
  get host(): TopicElementHost | null {
    return this.elementHost;
  }

  set host(host: TopicElementHost | null) {
    this.elementHost = host;
    this.culling.listener = host;
  }

  private elementHost: TopicElementHost | null = null;
  /** Set when the next layout set at once is to be fitted into the view before it is painted. */
  fitPending = false;
  /**
   * True from the fit of a newly shown map until the margin around its first view is rendered, and
   * while a map that replaced the shown one waits for that fit.
   */
  get showingFirstView(): boolean {
    return this.fitPending || this.view.showingFirstView;
  }

  /** The last size reported for a map element, kept for the next map, which most likely has the same. */
  get lastViewport(): Viewport | null {
    return this.view.lastViewport;
  }

  /** The track of every box that is shown or leaving: a box at rest stands still where the layout puts it. */
  get tracks(): TrackLookup {
    return this.motion.lookup;
  }

  /** True while something moves: boxes, a zoom animation, or a relayout waiting for its frame. */
  get busy(): boolean {
    return this.motion.active || this.zoomer.animating || this.relayoutQueued;
  }

  attach(nodes: HTMLElement, branches: SVGGElement): void {
    this.nodesLayer = nodes;
    this.branchLayer = branches;
    this.sizing.attach();
  }

  detach(): void {
    this.loop.stop();
    this.motion.clear();
    this.branches.clear();
    this.culling.clear();
    this.shifts.reset();
    this.view.reset();
    this.elements.clear();
    this.nodesLayer = this.branchLayer = this.backLayer = this.frontLayer = null;
    this.labelsLayer = this.overlayLayer = null;
    this.zoomer.reset();
    this.layout = null;
    this.relayoutQueued = false;
  }

  /**
   * Another map takes the place of the one shown, in the same view: the boxes, branches and ghosts
   * of the one shown go at once, with no motion out of them, and the next layout set at once is
   * placed as a map's first one, as after `attach` (fitted into the view first when `fit`).
   */
  replaceMap(fit: boolean): void {
    this.stopZoomAnimation();
    this.motion.clear();
    this.branches.clear();
    this.culling.clear();
    this.shifts.clear();
    this.view.forgetPlaced();
    this.layout = null;
    this.fitPending = fit;
    // Not fitted, it shows what the view shows now: the area is made for it, as on mounting.
    if (!fit) this.view.viewChanged();
  }

  /**
   * A topic element was added (`element`) or removed (null, with the element that went). A new
   * element shows its track's current frame, or stays invisible until a target places it.
   */
  register(id: string, element: HTMLElement | null, previous?: HTMLElement): void {
    if (element) {
      this.elements.set(id, element);
      this.motion.show(id, element);
      return;
    }
    if (previous && this.elements.get(id) === previous) {
      this.culling.release(id);
      this.elements.delete(id);
      this.motion.keepForGhost(id, previous);
    }
  }

  /** A topic's element left the page while the topic stays shown (its box left the view). */
  unregister(id: string, element: HTMLElement): void {
    if (this.elements.get(id) === element) this.elements.delete(id);
  }

  /** Forgets every measured size (after fonts load). */
  clearSizes(): void {
    this.sizing.clearSizes();
  }

  /** Forgets the sizes measured for the map left behind (another map opens); the fonts' metrics stay. */
  forgetSizes(): void {
    this.sizing.clearSizes(false);
  }

  /**
   * Finds the depths of the topics a document shows from its root and lays it out, in tasks of
   * their own, before it is shown, so that the task that shows it finds its first layout made.
   * Does nothing while no map view is mounted.
   */
  prepareAhead(doc: MapDocument, unread = false): Promise<void> {
    return this.sizing.prepareAhead(doc, unread);
  }

  /** Measures the titles of a map being read, ahead of its layout. */
  measureTitles(titles: readonly string[]): void {
    this.sizing.measureTitles(titles);
  }

  /** The depths of the shown topics of a document shown from its root, when `prepareAhead` found them. */
  depthsAhead(doc: MapDocument, focusRootId: string | null): Depths | null {
    return this.sizing.depthsAhead(doc, focusRootId);
  }

  /** The boxes of titles shown alone at a depth, as the page and the title worker measure them. For tests. */
  titleSizesBothWays(titles: readonly string[], depth: number): Promise<{ page: TopicSize[]; worker: readonly TopicSize[] | null } | null> {
    return this.sizing.titleSizesBothWays(titles, depth);
  }

  /** A topic's size from its contents alone, when this page can measure text. */
  measuredSize(topic: Topic, depth: number): TopicSize | null {
    return this.sizing.measuredSize(topic, depth);
  }

  /** The live override, else the size measured from the topic's contents, else an estimate from its title. */
  sizeOf(id: string, depth: number, record?: Topic): TopicSize {
    return this.sizing.sizeOf(id, depth, record);
  }

  /**
   * Lays the document out with this renderer's sizes and sets the result as the target. `changed`
   * names the topics whose records changed since the last relayout, when the caller knows them:
   * only their sizes are looked at then.
   */
  relayout(doc: MapDocument, focusRootId: string | null, depths: Depths, options: RelayoutOptions): void {
    const next = this.sizing.relayout(this.layout, doc, focusRootId, depths, options);
    if (next !== null) this.setTarget(next, options.instant);
  }

  /** Lays out again at the next frame with the current depths; requests in one frame give one relayout. */
  requestRelayout(): void {
    if (!this.layout) return;
    this.relayoutQueued = true;
    this.requestFrame();
  }

  /** Moves every box from its current frame towards the new layout. */
  setTarget(next: LayoutResult, instant: boolean): void {
    const prev = this.layout;
    this.layout = next;
    const atOnce = instant || motionSettings().duration === 0 || document.hidden;
    this.motion.begin(atOnce);
    if (this.fitPending && atOnce) {
      // The first layout is fitted before its boxes are placed: only the topics of the fitted view
      // get elements, and no box is culled against a view that was never shown.
      this.fitPending = false;
      const fit = this.fitTarget();
      if (fit) this.view.showFirstView(fit);
    }
    const cols = columnsFor(next);
    if (prev === null && atOnce && this.motion.idle) {
      this.view.placeFirst(next, cols);
      return;
    }
    this.view.placing(next);
    this.motion.retargetAll(prev, next, cols);
    if (atOnce) {
      this.motion.jumpToTargets();
      this.paintMoved(null);
      this.motion.finish();
    } else {
      this.requestFrame();
    }
  }

  /** Writes every box's current frame and every branch, then calls the painters. */
  paint(): void {
    this.branches.clearBehind();
    this.motion.writeAll();
    this.settleElements();
    this.paintEdges();
    this.callPainters();
  }

  /** Redraws every branch and removes the paths of children that have none now. */
  paintEdges(): void {
    this.branches.drawAll();
  }

  /**
   * The world area whose boxes have elements; null while every box has one (no view known). The
   * painters draw only what lies near it.
   */
  get nearArea(): Rect | null {
    return this.drawingAll ? null : this.culling.area;
  }

  /**
   * Answers `read` with the painters' elements drawn for the whole map, not only near the view
   * (an image of the whole map copies them); afterwards the painters draw near the view again.
   */
  withEverythingPainted<T>(read: () => T): T {
    this.drawingAll = true;
    try {
      this.callPainters(true);
      return read();
    } finally {
      this.drawingAll = false;
      this.callPainters(true);
    }
  }

  /** The area a topic's box covers now, or null when it has no track. */
  rectOf(id: string): Rect | null {
    return this.motion.rectOf(id);
  }

  /**
   * Follows a change of the zoom transform or of the map element's size (given when it changed):
   * when the view leaves the area rendered so far, the boxes around the new view are rendered and
   * the others culled. Without a size, or without a zoom controller, every box is rendered.
   */
  viewChanged(viewport?: Viewport): void {
    this.view.viewChanged(viewport);
  }

  /** The world point under a client position over the map element. */
  toWorld(clientX: number, clientY: number, mapElement: Element): { x: number; y: number } {
    const box = mapElement.getBoundingClientRect();
    const t = this.zoom?.get() ?? IDENTITY;
    return toWorldPoint(clientX - box.left, clientY - box.top, t);
  }

  /** Runs `work` once in the next frame of the loop; the same function asked twice runs once. */
  onNextFrame(work: () => void): void {
    this.loop.onNextFrame(work);
  }

  /** Runs `work` after the given number of frames of the loop. */
  afterFrames(frames: number, work: () => void): void {
    this.loop.afterFrames(frames, work);
  }

  // ---------------------------------------------------------------------------------------------
  // Zoom

  /** Height reserved at the top for the floating toolbar: 56 px, or 0 while presenting. */
  topInset(): number {
    return this.zoomer.topInset();
  }

  setTopInset(px: number): void {
    this.zoomer.setTopInset(px);
  }

  /** Animates from the current transform to the target; at once when motion is reduced. */
  animateZoom(target: ZoomTransform, duration: number = ZOOM_MS): void {
    this.zoomer.animate(target, duration);
  }

  /** Stops a running zoom animation where it is (a gesture of the user took over). */
  stopZoomAnimation(): void {
    this.zoomer.stop();
  }

  /** The running animation's target, else the current transform, else null. */
  get zoomTarget(): ZoomTransform | null {
    return this.zoomer.target;
  }

  fitTransform(rect: Rect, padding: number = FIT_PADDING, maxScale: number = 1, viewport?: Viewport): ZoomTransform | null {
    return this.zoomer.fitTransform(rect, padding, maxScale, viewport);
  }

  /** The layout's bounding box united with the cross-branch elements' box. */
  contentBox(): Rect | null {
    if (!this.layout) return null;
    return this.extrasBBox ? unionRect(this.layout.bbox, this.extrasBBox) : this.layout.bbox;
  }

  fitTarget(viewport?: Viewport): ZoomTransform | null {
    return this.zoomer.fitTarget(viewport);
  }

  fit(animate: boolean = true): void {
    this.zoomer.fit(animate);
  }

  /** Keeps a fitted map fitted, and otherwise the view's centre, when the viewport changes. */
  viewportResized(before: Viewport, after: Viewport, animate: boolean): void {
    this.zoomer.viewportResized(before, after, animate);
  }

  /** Scrolls a topic's box inside the margins of the view, over 200 ms. */
  ensureVisible(id: string, margin: number = FIT_PADDING): void {
    this.zoomer.ensureVisible(id, margin);
  }

  /** Scales by a factor about the view's centre (clamped to 0.1–4), over 200 ms. */
  zoomBy(factor: number): void {
    this.zoomer.zoomBy(factor);
  }

  /** Scale 1 with the topic's box in the middle of the view. */
  zoomActual(id: string): void {
    this.zoomer.zoomActual(id);
  }

  /** Brings topics that were just changed into view, once the new layout is in place. */
  revealTopics(ids: readonly string[]): void {
    if (ids.length === 0) return;
    this.afterFrames(2, () => {
      if (!this.zoom || this.hidden) {
        // The outline is showing: scroll the first topic's row into view.
        document.getElementById(topicElementId(ids[0]!, 'r'))?.scrollIntoView({ block: 'nearest' });
        return;
      }
      this.zoomer.reveal(ids);
    });
  }

  // ---------------------------------------------------------------------------------------------
  // The frame loop

  private requestFrame(): void {
    this.loop.request();
  }

  /** The renderer's part of a frame: a waiting relayout, the moving boxes, the zoom; true while it wants more frames. */
  private step(): boolean {
    if (this.relayoutQueued) {
      this.relayoutQueued = false;
      // Only sizes can have changed since the last layout of the same document and depths.
      if (this.doc) this.relayout(this.doc, this.focusRootId, this.sizing.depths, { instant: false, changed: [], shapeKept: true });
    }
    const now = performance.now();
    let more = false;
    const motion = this.motion;
    if (motion.active) {
      const done = motion.advance(now);
      this.paintMoved(done ? null : this.view.seenArea());
      if (!done) more = true;
      else motion.finish();
    }
    // Boxes that stopped moving without a last frame of their motion (their motion was skipped).
    if (!motion.active && this.shifts.active) this.shifts.clear();
    if (!motion.active && this.branches.hasStale) {
      // Boxes that went to their targets at once still owe their branches a drawing.
      this.branches.drawStale();
      this.callPainters();
    }
    if (this.zoomer.step(now)) more = true;
    return more;
  }

  // ---------------------------------------------------------------------------------------------
  // Painting

  /**
   * Writes the boxes that move and the branches that touch them, then calls the painters. `seen`
   * is the part of the world the screen can show, while a motion is under way: a box or branch
   * drawn outside it that would be drawn outside it again is left where it is (the rendered area
   * around the view is four times the view, so most of what moves there cannot be seen), and
   * written once it comes into `seen` or the motion ends; null writes every one.
   */
  private paintMoved(seen: Rect | null): void {
    this.motion.writeMoved(seen);
    if (seen === null) this.branches.clearBehind();
    this.branches.drawStale(seen);
    this.settleElements();
    this.callPainters();
  }

  /**
   * Lets the topic elements' keeper put new elements in order; those that went to another chunk
   * meanwhile are placed again against its shift.
   */
  private settleElements(): void {
    this.elementHost?.settle();
    if (this.shifts.active) this.shifts.follow(this.elements.values());
  }

  /** `areaOnly` when no box moved since the last call, only the area near the view changed. */
  private callPainters(areaOnly = false): void {
    // The branches drawn since the last paint reach the page before the painters run.
    this.branches.flush();
    if (!areaOnly) this.boxStamp++;
    for (const p of this.painters) p(this);
  }

  /** Jumps to a transform, dropping any zoom animation. */
  private jumpZoom(target: ZoomTransform): void {
    this.zoomer.jump(target);
  }
}

/** The page's one map renderer. */
export const mapRenderer = new MapRenderer();

