// The map renderer: takes each new layout (made by layoutDriver.ts with measured sizes), moves
// every box that can be seen from where it is to where the layout puts it, grows new topics out of
// their parent and shrinks removed ones into it, and draws the branches; the frame loop
// (frameLoop.ts) steps its motion and the zoom (mapZoom.ts). A box at rest is where the layout puts
// it and has no track of its own; only the boxes that move or leave near the view get one, so a
// change that shifts half of a large map costs the boxes near the view and a pass over the layout's
// columns, not an object per shifted topic. Frames are requested only while something moves, and
// each frame writes only the boxes and branches that move. Only boxes and branches near the view
// are rendered (culling.ts).
import { columnsFor, slotChanges, unionRect, type LayoutResult, type Rect, type RectColumns, type TopicSize } from '../layout';
import type { MapDocument, Topic } from '../model';
import { motionSettings } from '../theme/motion';
import { Culling, areaServes, renderedArea, type NearListener } from './culling';
import { ease } from './easing';
import { BranchDrawing } from './branchDrawing';
import { covered, frameAtSlot, frameMeets, mix, restFrame, sameSlot, shrunkAt, slotMeets, slotsMeet, spanMeets, type MutableTrack, type TrackFrame } from './boxFrames';
import { ChunkShifts, writeFrame } from './chunkShifts';
import { topicElementId } from './topicElement';
import { nextTask } from '../../platform/slices';
import { FIT_PADDING, IDENTITY, ZOOM_MS, toWorldPoint, type Viewport, type ZoomTransform } from './zoomMath';
import { FrameLoop } from './frameLoop';
import { LayoutDriver, type Depths, type RelayoutOptions } from './layoutDriver';
import { MapZoom, TOOLBAR_INSET, type ZoomController } from './mapZoom';

export { TOOLBAR_INSET, type Depths, type RelayoutOptions, type TrackFrame, type ZoomController };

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

/** What makes and drops the topic elements as their boxes come near the view and leave it. */
export interface TopicElementHost extends NearListener {
  /** Called after each paint: elements added during it are put in order. */
  settle(): void;
}

export type Painter = (renderer: MapRenderer) => void;

/**
 * The part of a view size added on every side of the view to the area whose motion is drawn while
 * boxes move: a pan of up to that much within one frame shows nothing left behind.
 */
export const SEEN_MARGIN = 0.125;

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

  private readonly mutableTracks = new Map<string, MutableTrack>();
  /** Tracks whose current frame differs from their target. */
  private readonly moving = new Set<string>();
  /** Moving boxes whose elements were left behind outside the view, with the frame they show. */
  private readonly behind = new Map<string, TrackFrame>();
  /** The branches drawn, and those owed a drawing. */
  private readonly branches = new BranchDrawing({
    layer: () => this.branchLayer,
    layout: () => this.layout,
    area: () => this.culling.area,
    track: (id) => this.mutableTracks.get(id),
    trackIds: () => this.mutableTracks.keys(),
    frameOf: (id) => this.frameOf(id),
    scale: () => this.zoom?.get().k ?? 1,
  });
  /** Parent identifier → children with tracks, for redrawing the branches of a moving parent. */
  private readonly kids = new Map<string, Set<string>>();
  private readonly pendingGhosts = new Map<string, HTMLElement>();
  private readonly ghosts = new Map<string, HTMLElement>();
  /** Tracks that play their exit. */
  private readonly exiting = new Set<string>();
  /** Boxes far outside the view are not rendered. */
  private readonly culling = new Culling();
  /** The topic elements' places, and the shifts of their chunks while boxes move. */
  private readonly shifts = new ChunkShifts();
  private viewSize: Viewport | null = null;
  /** The last size reported for a map element, kept for the next map, which most likely has the same. */
  lastViewport: Viewport | null = null;
  /** The layout whose boxes were last placed and culled; null until the first is placed. */
  private placed: LayoutResult | null = null;
  private moveStart = 0;
  /** True while a layout set at once is being placed. */
  private placingAtOnce = false;
  private relayoutQueued = false;
  private readonly loop = new FrameLoop(() => this.step());
  private readonly zoomer = new MapZoom({
    viewport: () => this.viewport(),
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
   * Set from the fit of a newly shown map until its first view is painted: only the boxes inside
   * the view get elements, so the first frame costs what it shows; the margin around the view is
   * rendered in a task of its own afterwards.
   */
  private firstView = false;
  /** True from the fit of a newly shown map until the margin around its first view is rendered. */
  get showingFirstView(): boolean {
    return this.firstView;
  }
  /** Set while the rendered area is widened after the first view: the area is made again even where it serves. */
  private widening = false;

  /** The track of every box that is shown or leaving: a box at rest stands still where the layout puts it. */
  get tracks(): TrackLookup {
    return {
      get: (id) => {
        const t = this.mutableTracks.get(id);
        if (t) return t;
        const layout = this.layout;
        const cols = layout && columnsFor(layout);
        const i = cols ? cols.slotOf(id) : -1;
        if (i < 0) return undefined;
        const frame = restFrame(cols!, i);
        const p = cols!.parent[i]!;
        return { from: frame, to: frame, cur: frame, parentId: p < 0 ? null : cols!.ids[p]!, depth: cols!.depth[i]!, exiting: false };
      },
      has: (id) => this.mutableTracks.has(id) || (this.layout?.rects.has(id) ?? false),
    };
  }

  /** True while something moves: boxes, a zoom animation, or a relayout waiting for its frame. */
  get busy(): boolean {
    return this.moving.size > 0 || this.zoomer.animating || this.relayoutQueued;
  }

  attach(nodes: HTMLElement, branches: SVGGElement): void {
    this.nodesLayer = nodes;
    this.branchLayer = branches;
    this.sizing.attach();
  }

  detach(): void {
    this.loop.stop();
    this.pendingGhosts.clear();
    for (const g of this.ghosts.values()) g.remove();
    this.ghosts.clear();
    this.branches.clear();
    this.mutableTracks.clear();
    this.exiting.clear();
    this.kids.clear();
    this.moving.clear();
    this.behind.clear();
    this.culling.clear();
    this.shifts.reset();
    this.firstView = false;
    this.viewSize = null;
    this.placed = null;
    this.elements.clear();
    this.nodesLayer = this.branchLayer = this.backLayer = this.frontLayer = null;
    this.labelsLayer = this.overlayLayer = null;
    this.zoomer.reset();
    this.layout = null;
    this.relayoutQueued = false;
  }

  /**
   * A topic element was added (`element`) or removed (null, with the element that went). A new
   * element shows its track's current frame, or stays invisible until a target places it.
   */
  register(id: string, element: HTMLElement | null, previous?: HTMLElement): void {
    if (element) {
      this.elements.set(id, element);
      const track = this.mutableTracks.get(id);
      const cols = !track && this.layout !== null ? columnsFor(this.layout) : null;
      const i = cols !== null ? cols.slotOf(id) : -1;
      if (track && !track.exiting) {
        this.shifts.place(element, track.cur);
        this.behind.delete(id);
        if (track.side !== null) element.setAttribute('data-side', String(track.side));
      } else if (i >= 0) {
        this.shifts.place(element, restFrame(cols!, i));
        element.setAttribute('data-side', String(cols!.side[i]));
      } else {
        element.style.opacity = '0';
      }
      return;
    }
    if (previous && this.elements.get(id) === previous) {
      this.culling.release(id);
      this.elements.delete(id);
      this.pendingGhosts.set(id, previous);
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
    this.moveStart = performance.now();
    const atOnce = instant || motionSettings().duration === 0 || document.hidden;
    this.placingAtOnce = atOnce;
    if (this.fitPending && atOnce) {
      // The first layout is fitted before its boxes are placed: only the topics of the fitted view
      // get elements, and no box is culled against a view that was never shown.
      this.fitPending = false;
      const fit = this.fitTarget();
      if (fit) {
        this.firstView = true;
        // An area made before the fit (around the view the map element started with, which may be
        // the last map's fitted view with its margin) would serve the fitted view and render that
        // margin before the first frame: the first view's area is made afresh.
        this.culling.area = null;
        this.jumpZoom(fit);
        this.viewChanged();
        // Once the first view reached the screen, in a task of its own.
        this.afterFrames(2, () => void nextTask().then(() => this.widenFirstView()));
      }
    }
    const tracks = this.mutableTracks;
    const cols = columnsFor(next);
    if (prev === null && atOnce && tracks.size === 0) {
      this.placeFirst(cols);
      return;
    }
    // A move under way continues smoothly from where it is.
    for (const id of this.moving) {
      const t = tracks.get(id);
      if (t) t.from = t.cur;
    }
    // Only the rects that differ from the previous layout are visited, and of those only the boxes
    // whose motion can be seen get a track; the others go to their new rects at once.
    this.placed = next;
    const diff = prev !== null ? slotChanges(prev, next) : null;
    const before = diff?.previous ?? null;
    if (diff !== null) {
      const { changed, was } = diff;
      for (let k = 0; k < changed.length; k++) this.placeSlot(cols, changed[k]!, diff.previous, was[k]!);
      for (const j of diff.removed) this.leave(diff.previous, j);
      if (prev!.edgeKind !== next.edgeKind) this.branches.staleAll(cols);
    } else {
      for (let i = 0; i < cols.ids.length; i++) this.placeSlot(cols, i, null, -1);
    }
    for (const id of this.exiting) {
      const track = tracks.get(id);
      if (!track) continue;
      const anchor = this.survivingAncestor(track, next, prev);
      track.from = track.cur;
      track.to = anchor ? shrunkAt(anchor, track.cur.w, track.cur.h) : { ...track.cur, o: 0 };
      this.moving.add(id);
    }
    this.pendingGhosts.clear();
    this.skipUnseenMotion();
    this.syncResting(cols, before);

    if (atOnce) {
      for (const id of this.moving) {
        const t = tracks.get(id);
        if (t) t.cur = t.to;
      }
      this.paintMoved(null);
      this.dropExited();
      this.cullMoved();
      this.moving.clear();
      this.rest();
    } else {
      this.requestFrame();
    }
  }

  /**
   * Places the topic of slot `i` of the new layout, which lay at slot `j` of the previous one (-1
   * when it is new). A box at rest whose motion lies far outside the view goes to its new rect at
   * once without a track: no one sees it move, and on a large map such boxes are most of those a
   * change moves.
   */
  private placeSlot(cols: RectColumns, i: number, before: RectColumns | null, j: number): void {
    const tracks = this.mutableTracks;
    const id = cols.ids[i]!;
    const track = tracks.size > 0 ? tracks.get(id) : undefined;
    if (track && !track.exiting) {
      this.retarget(id, track, cols, i);
      return;
    }
    const area = this.culling.area;
    let start: TrackFrame;
    if (track) {
      // Coming back while it leaves (an undo within the exit): from where it is.
      start = track.cur;
    } else if (before !== null && j >= 0) {
      if (area !== null && !slotMeets(area, before, j) && !slotMeets(area, cols, i)) {
        this.jumped(cols, i, before, j);
        return;
      }
      start = restFrame(before, j);
    } else {
      start = this.placingAtOnce ? restFrame(cols, i) : this.enterFrame(id, cols, i, before);
      if (this.placingAtOnce || (area !== null && !spanMeets(area, start, restFrame(cols, i)))) {
        this.dropGhost(id);
        this.jumped(cols, i, null, -1);
        return;
      }
    }
    const to = restFrame(cols, i);
    const p = cols.parent[i]!;
    if (track) {
      track.exiting = false;
      this.exiting.delete(id);
      track.from = start;
      track.to = to;
      track.depth = cols.depth[i]!;
      track.side = cols.side[i]!;
      this.setParent(id, track, p < 0 ? null : cols.ids[p]!);
    } else {
      const made: MutableTrack = { from: start, to, cur: start, last: start, parentId: null, depth: cols.depth[i]!, exiting: false, side: cols.side[i]! };
      tracks.set(id, made);
      this.setParent(id, made, p < 0 ? null : cols.ids[p]!);
    }
    this.dropGhost(id);
    this.moving.add(id);
    this.branches.markStale(id);
  }

  /**
   * A box went to slot `i` of the new layout without a motion (from slot `j` of the previous one,
   * or new): its branch and its children's are drawn again where they meet the rendered area now
   * or met it before.
   */
  private jumped(cols: RectColumns, i: number, before: RectColumns | null, j: number): void {
    const area = this.culling.area;
    const branches = this.branches;
    const { ids, parent, end } = cols;
    const p = parent[i]!;
    const pj = before !== null && j >= 0 ? before.parent[j]! : -1;
    // A box that did not meet the area before nor does now keeps its culling; a new one is culled here.
    if (before === null || j < 0) this.culling.mark(ids[i]!, area === null || slotMeets(area, cols, i));
    if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p) || (pj >= 0 && slotsMeet(area, before!, j, before!, pj)))) branches.markStale(ids[i]!);
    for (let c = i + 1; c < end[i]!; c = end[c]!) {
      if (area === null || slotsMeet(area, cols, c, cols, i) || (j >= 0 && slotsMeet(area, cols, c, before!, j))) branches.markStale(ids[c]!);
    }
  }

  /** The topic of slot `j` of the previous layout is laid out no more: a box that can be seen plays its exit. */
  private leave(before: RectColumns, j: number): void {
    const id = before.ids[j]!;
    const tracks = this.mutableTracks;
    let track = tracks.size > 0 ? tracks.get(id) : undefined;
    if (track?.exiting) return;
    if (!track) {
      const area = this.culling.area;
      if (!this.pendingGhosts.has(id) && area !== null && !slotMeets(area, before, j)) {
        this.culling.release(id);
        this.branches.remove(id);
        return;
      }
      const frame = restFrame(before, j);
      const p = before.parent[j]!;
      track = { from: frame, to: frame, cur: frame, last: frame, parentId: null, depth: before.depth[j]!, exiting: false, side: before.side[j]! };
      tracks.set(id, track);
      this.setParent(id, track, p < 0 ? null : before.ids[p]!);
    }
    this.startExit(id, track);
  }

  /**
   * Writes the elements of the boxes that rest (they have no track) where the new layout puts them,
   * when that differs from the previous one, and every element's side.
   */
  private syncResting(cols: RectColumns, before: RectColumns | null): void {
    const tracks = this.mutableTracks;
    for (const [id, el] of this.elements) {
      const i = cols.slotOf(id);
      if (i < 0) continue;
      const j = before === null ? -1 : before.slotOf(id);
      if (j < 0 || before!.side[j] !== cols.side[i]) el.setAttribute('data-side', String(cols.side[i]));
      if (!tracks.has(id) && (j < 0 || !sameSlot(before!, j, cols, i))) this.shifts.place(el, restFrame(cols, i));
    }
  }

  /** Every box has reached its target: the boxes rest where the layout puts them, without tracks. */
  private rest(): void {
    this.mutableTracks.clear();
    this.kids.clear();
    this.shifts.clear();
  }

  private dropGhost(id: string): void {
    if (this.ghosts.size === 0) return;
    this.ghosts.get(id)?.remove();
    this.ghosts.delete(id);
  }

  /**
   * Puts the boxes whose whole motion lies far outside the view at their targets at once: no one
   * sees them move. Their branches are drawn once at the next paint.
   */
  private skipUnseenMotion(): void {
    const area = this.culling.area;
    if (area === null) return;
    const branches = this.branches;
    for (const id of this.moving) {
      const t = this.mutableTracks.get(id);
      if (!t || t.exiting || this.culling.isNear(id)) continue;
      if (spanMeets(area, t.from, t.to)) continue;
      this.moving.delete(id);
      branches.markStale(id);
      this.forEachChild(id, (c) => branches.markStale(c));
      this.dropTrack(id, t);
      if (this.behind.delete(id)) {
        const el = this.elements.get(id);
        if (el) this.shifts.place(el, t.to);
      }
    }
  }

  private dropTrack(id: string, track: MutableTrack): void {
    this.mutableTracks.delete(id);
    if (track.parentId !== null) this.kids.get(track.parentId)?.delete(id);
  }

  /** Calls `visit` with every child of a topic: those of the layout and those that still have a track. */
  private forEachChild(id: string, visit: (child: string) => void): void {
    const layout = this.layout;
    if (layout !== null) {
      const cols = columnsFor(layout);
      const i = cols.slotOf(id);
      if (i >= 0) for (let c = i + 1; c < cols.end[i]!; c = cols.end[c]!) visit(cols.ids[c]!);
    }
    const tracked = this.kids.get(id);
    if (tracked) for (const c of tracked) visit(c);
  }

  /**
   * Places the first layout of a view at once, straight from its columns: boxes at rest need no
   * track, and only the boxes and branches in the rendered area are rendered.
   */
  private placeFirst(cols: RectColumns): void {
    const { ids, parent, side } = cols;
    this.placed = this.layout;
    // The elements made before their boxes were placed (the selected topics') show them now.
    for (const [id, el] of this.elements) {
      const i = cols.slotOf(id);
      if (i < 0) continue;
      this.shifts.place(el, restFrame(cols, i));
      el.setAttribute('data-side', String(side[i]));
    }
    const area = this.culling.area;
    // Each box is marked once: with none near before, only the near ones need marking.
    const noneNear = this.culling.noneNear;
    for (let i = 0; i < ids.length; i++) {
      const near = area === null || slotMeets(area, cols, i);
      if (near || !noneNear) this.culling.mark(ids[i]!, near);
      const p = parent[i]!;
      if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p))) this.branches.draw(ids[i]!);
    }
    this.pendingGhosts.clear();
    this.settleElements();
    this.callPainters();
  }

  private startExit(id: string, track: MutableTrack): void {
    this.culling.release(id);
    track.exiting = true;
    track.side = null;
    this.exiting.add(id);
    this.makeGhost(id);
  }

  /** Points a live track at its rect in a new layout. */
  private retarget(id: string, track: MutableTrack, cols: RectColumns, i: number): void {
    if (!frameAtSlot(track.to, cols, i)) {
      track.from = track.cur;
      track.to = restFrame(cols, i);
      this.moving.add(id);
    }
    const p = cols.parent[i]!;
    const parentId = p < 0 ? null : cols.ids[p]!;
    if (track.parentId !== parentId) {
      this.setParent(id, track, parentId);
      this.branches.markStale(id);
    }
    if (track.depth !== cols.depth[i]) {
      track.depth = cols.depth[i]!;
      this.branches.markStale(id);
    }
    track.side = cols.side[i]!;
  }

  /** Writes every box's current frame and every branch, then calls the painters. */
  paint(): void {
    this.behind.clear();
    this.branches.clearBehind();
    this.shifts.clear();
    for (const [id, t] of this.mutableTracks) {
      if (!t.exiting) this.placeBox(id, t.cur);
      const el = t.exiting ? this.ghosts.get(id) : this.elements.get(id);
      if (!el) continue;
      if (t.exiting) writeFrame(el, t.cur, 'inLayer');
      else this.shifts.place(el, t.cur);
    }
    const cols = this.layout && columnsFor(this.layout);
    for (const [id, el] of this.elements) {
      const i = cols && !this.mutableTracks.has(id) ? cols.slotOf(id) : -1;
      if (i >= 0) this.shifts.place(el, restFrame(cols!, i));
    }
    this.settleElements();
    this.paintEdges();
    this.callPainters();
  }

  /** Redraws every branch and removes the paths of children that have none now. */
  paintEdges(): void {
    this.branches.drawAll();
  }

  /** Tells the culling where a box is now, without making an object for its covered area. */
  private placeBox(id: string, f: TrackFrame, cull = true): void {
    const area = this.culling.area;
    this.culling.mark(id, area === null || spanMeets(area, f, f), cull);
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
    const t = this.mutableTracks.get(id);
    if (t) return covered(t.cur);
    const cols = this.layout && columnsFor(this.layout);
    const i = cols ? cols.slotOf(id) : -1;
    return i < 0 ? null : { x: cols!.x[i]!, y: cols!.y[i]!, w: cols!.w[i]!, h: cols!.h[i]! };
  }

  /** Where a box is now: its track's frame, else at rest where the current layout puts it; null when it has neither. */
  private frameOf(id: string): TrackFrame | null {
    const t = this.mutableTracks.get(id);
    if (t) return t.cur;
    const cols = this.layout && columnsFor(this.layout);
    const i = cols ? cols.slotOf(id) : -1;
    return i < 0 ? null : restFrame(cols!, i);
  }

  /**
   * Follows a change of the zoom transform or of the map element's size (given when it changed):
   * when the view leaves the area rendered so far, the boxes around the new view are rendered and
   * the others culled. Without a size, or without a zoom controller, every box is rendered.
   */
  viewChanged(viewport?: Viewport): void {
    if (viewport) this.viewSize = this.lastViewport = viewport;
    const zoom = this.zoom;
    const v = this.viewSize;
    if (!zoom || !v || v.w <= 0 || v.h <= 0) return;
    const t = zoom.get();
    const area = this.culling.area;
    if (area && areaServes(area, t, v) && !this.widening) return;
    const next = renderedArea(t, v, this.firstView ? 0 : undefined);
    this.culling.area = next;
    const tracks = this.mutableTracks;
    const branches = this.branches;
    // With no box placed yet, the placement of the first layout culls every box against the new area.
    const cols = this.placed !== null ? columnsFor(this.placed) : null;
    if (cols !== null) {
      // A box that stands still is where the layout puts it, and was culled against the last area:
      // only the boxes and branches that meet the last area or the new one can change, and they are
      // found from the layout's columns without visiting every box. With no area before, every box
      // was rendered, and each is culled now.
      const { ids, parent } = cols;
      const moving = this.moving;
      for (let i = 0; i < ids.length; i++) {
        const inNext = slotMeets(next, cols, i);
        if ((inNext || area === null || slotMeets(area, cols, i)) && !moving.has(ids[i]!)) this.culling.mark(ids[i]!, inNext);
        const p = parent[i]!;
        if (p < 0) continue;
        const spanNext = slotsMeet(next, cols, i, cols, p);
        if (!spanNext && area !== null && !slotsMeet(area, cols, i, cols, p)) continue;
        const id = ids[i]!;
        if (!moving.has(id) && !moving.has(ids[p]!) && spanNext !== branches.has(id)) branches.markStale(id);
      }
      // Boxes that move (leaving ones among them) are where their motion is, and so are the
      // branches that end at them or at their children.
      for (const id of moving) {
        const track = tracks.get(id);
        if (!track) continue;
        if (!track.exiting) this.placeBox(id, track.cur);
        const parentFrame = track.parentId !== null ? this.frameOf(track.parentId) : null;
        if (parentFrame && spanMeets(next, track.cur, parentFrame) !== branches.has(id)) branches.markStale(id);
        this.forEachChild(id, (c) => {
          const child = this.frameOf(c);
          if (child && spanMeets(next, child, track.cur) !== branches.has(c)) branches.markStale(c);
        });
      }
    } else {
      for (const [id, track] of tracks) {
        if (!track.exiting) this.placeBox(id, track.cur);
        const parentFrame = track.parentId !== null ? this.frameOf(track.parentId) : null;
        if (parentFrame && spanMeets(next, track.cur, parentFrame) !== branches.has(id)) branches.markStale(id);
      }
    }
    branches.drawStale();
    this.settleElements();
    // The painters cull against the same area.
    this.callPainters(true);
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

  /**
   * The map element's size: the one last reported (reading the element's size would make the page
   * lay itself out in the middle of a frame), else read from the element.
   */
  private viewport(): Viewport {
    return this.viewSize ?? this.zoom?.viewport() ?? { w: 0, h: 0 };
  }

  /**
   * Culls the boxes that moved outside the rendered area once nothing moves; the boxes that stood
   * still were culled when the area last changed.
   */
  private cullMoved(): void {
    if (this.culling.area === null) return;
    for (const id of this.moving) {
      const track = this.mutableTracks.get(id);
      if (track && !track.exiting) this.placeBox(id, track.cur);
    }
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
    if (this.moving.size > 0) {
      const duration = motionSettings().duration;
      const p = duration <= 0 ? 1 : Math.min(1, Math.max(0, (now - this.moveStart) / duration));
      const e = ease.expo(p);
      for (const id of this.moving) {
        const t = this.mutableTracks.get(id);
        if (!t) continue;
        t.last = t.cur;
        t.cur = p >= 1 ? t.to : mix(t.from, t.to, e);
      }
      this.paintMoved(p >= 1 ? null : this.seenArea());
      if (p < 1) more = true;
      else {
        this.dropExited();
        this.cullMoved();
        this.moving.clear();
        this.rest();
      }
    }
    // Boxes that stopped moving without a last frame of their motion (their motion was skipped).
    if (this.moving.size === 0 && this.shifts.active) this.shifts.clear();
    if (this.moving.size === 0 && this.branches.hasStale) {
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
    const branches = this.branches;
    const behind = this.behind;
    // While the motion runs, the boxes in view are placed together, a chunk of them at a time; at
    // its end each is written where it rests.
    const writes: [HTMLElement, TrackFrame][] | null = seen !== null ? [] : null;
    if (writes === null) this.shifts.clear();
    for (const id of this.moving) {
      const t = this.mutableTracks.get(id);
      if (!t) continue;
      branches.markStale(id);
      this.forEachChild(id, (c) => branches.markStale(c));
      if (seen !== null) {
        const shown = behind.get(id) ?? t.last;
        if (!frameMeets(seen, t.cur) && !frameMeets(seen, shown)) {
          behind.set(id, shown);
          continue;
        }
        behind.delete(id);
      }
      // A box that comes near the view gets its element here, placed where the box is now.
      if (!t.exiting) this.placeBox(id, t.cur, false);
      const el = t.exiting ? this.ghosts.get(id) : this.elements.get(id);
      if (!el) continue;
      if (t.exiting) writeFrame(el, t.cur, 'inLayer');
      else if (writes !== null) writes.push([el, t.cur]);
      else this.shifts.place(el, t.cur);
    }
    if (writes !== null) this.shifts.placeMoving(writes);
    if (seen === null) {
      behind.clear();
      branches.clearBehind();
    }
    branches.drawStale(seen);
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

  /**
   * The part of the world the screen shows now, with a small margin; null when no view is known
   * or while the zoom animates (the view then sweeps over more than it shows now).
   */
  private seenArea(): Rect | null {
    const zoom = this.zoom;
    const v = this.viewSize;
    if (!zoom || !v || v.w <= 0 || v.h <= 0 || this.culling.area === null || this.zoomer.animating) return null;
    return renderedArea(zoom.get(), v, SEEN_MARGIN);
  }

  /** `areaOnly` when no box moved since the last call, only the area near the view changed. */
  private callPainters(areaOnly = false): void {
    // The branches drawn since the last paint reach the page before the painters run.
    this.branches.flush();
    if (!areaOnly) this.boxStamp++;
    for (const p of this.painters) p(this);
  }

  // ---------------------------------------------------------------------------------------------
  // Tracks

  private setParent(id: string, track: MutableTrack, parentId: string | null): void {
    if (track.parentId === parentId) return;
    if (track.parentId !== null) this.kids.get(track.parentId)?.delete(id);
    track.parentId = parentId;
    if (parentId !== null) {
      let set = this.kids.get(parentId);
      if (!set) this.kids.set(parentId, (set = new Set()));
      set.add(id);
    }
  }

  /**
   * Where a box that gets a new track starts: shrunken at the current box of its nearest ancestor
   * that has a live track, else at its target, transparent.
   */
  private enterFrame(id: string, cols: RectColumns, i: number, before: RectColumns | null): TrackFrame {
    const doc = this.doc;
    const p = cols.parent[i]!;
    const was = before !== null ? before.slotOf(id) : -1;
    const wasParent = was >= 0 ? before!.parent[was]! : -1;
    let pid = p >= 0 ? cols.ids[p]! : wasParent >= 0 ? before!.ids[wasParent]! : (doc?.nodes.get(id)?.parentId ?? null);
    const w = cols.w[i]!;
    const h = cols.h[i]!;
    for (let steps = 0; pid !== null && steps <= (doc?.nodes.size ?? 0); steps++) {
      // A box without a track rests where the previous layout put it.
      const t = this.mutableTracks.get(pid);
      if (t && !t.exiting) return shrunkAt(covered(t.cur), w, h);
      const k = !t && before !== null ? before.slotOf(pid) : -1;
      if (k >= 0) return shrunkAt(covered(restFrame(before!, k)), w, h);
      pid = doc?.nodes.get(pid)?.parentId ?? null;
    }
    return { ...restFrame(cols, i), o: 0 };
  }

  /** The new box of a leaving topic's nearest ancestor that is still laid out, or null. */
  private survivingAncestor(track: MutableTrack, next: LayoutResult, prev: LayoutResult | null): Rect | null {
    const doc = this.doc;
    let pid = track.parentId;
    for (let steps = 0; pid !== null && steps <= this.mutableTracks.size + (doc?.nodes.size ?? 0); steps++) {
      const r = next.rects.get(pid);
      if (r) return r;
      pid = this.mutableTracks.get(pid)?.parentId ?? prev?.rects.get(pid)?.parentId ?? doc?.nodes.get(pid)?.parentId ?? null;
    }
    return null;
  }

  /** A clone of a removed topic's element that plays its exit. */
  private makeGhost(id: string): void {
    const element = this.pendingGhosts.get(id);
    const layer = this.nodesLayer;
    if (!element || !layer) return;
    const ghost = element.cloneNode(true) as HTMLElement;
    ghost.classList.remove('is-selected');
    // The clone must not take the topic's element identifier from a topic that comes back.
    ghost.removeAttribute('id');
    ghost.setAttribute('aria-hidden', 'true');
    ghost.style.pointerEvents = 'none';
    // Placed in the layer where the topic was shown, until its exit writes it.
    const at = this.shifts.shownAt(element);
    ghost.style.left = at ? `${at.x}px` : element.style.marginLeft;
    ghost.style.top = at ? `${at.y}px` : element.style.marginTop;
    clearPlacement(ghost);
    layer.append(ghost);
    this.ghosts.get(id)?.remove();
    this.ghosts.set(id, ghost);
  }

  private dropExited(): void {
    for (const id of this.exiting) {
      const t = this.mutableTracks.get(id);
      if (!t) continue;
      this.mutableTracks.delete(id);
      this.moving.delete(id);
      if (t.parentId !== null) this.kids.get(t.parentId)?.delete(id);
      this.ghosts.get(id)?.remove();
      this.ghosts.delete(id);
      this.branches.forget(id);
    }
    this.exiting.clear();
  }

  /** Jumps to a transform, dropping any zoom animation. */
  private jumpZoom(target: ZoomTransform): void {
    this.zoomer.jump(target);
  }
}

/** The page's one map renderer. */
export const mapRenderer = new MapRenderer();

/** Takes a topic element's placement off a copy of it that is placed elsewhere. */
export function clearPlacement(el: HTMLElement): void {
  el.style.marginLeft = '';
  el.style.marginTop = '';
}
