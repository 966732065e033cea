// The motion of the map's topic boxes: new topics grow out of their parent, removed ones shrink
// into their nearest surviving ancestor as ghosts (clones of their elements), and the others move
// from where they are to where the new layout puts them. A box at rest has no track; only the boxes
// whose motion can be seen near the view get one, and a motion that lies far outside the view is
// skipped. The frame loop steps the motion (`advance`); each step writes the boxes that move and
// marks their branches for the branch drawing.
import { columnsFor, slotChanges, type LayoutResult, type Rect, type RectColumns } from '../layout';
import type { MapDocument } from '../model';
import { motionSettings } from '../theme/motion';
import type { BranchDrawing } from './branchDrawing';
import { writeFrame, type ChunkShifts } from './chunkShifts';
import type { Culling } from './culling';
import { ease } from './easing';
import {
  covered,
  frameAtSlot,
  frameMeets,
  mix,
  restFrame,
  sameSlot,
  shrunkAt,
  slotMeets,
  slotsMeet,
  spanMeets,
  type MutableTrack,
  type Track,
  type TrackFrame,
  type TrackLookup,
} from './boxFrames';

/** What the motion works with: the renderer's layout, elements, culling, chunk shifts and branches. */
export interface MotionHost {
  layout(): LayoutResult | null;
  doc(): MapDocument | null;
  /** The layer the ghosts of removed topics are put in. */
  nodesLayer(): HTMLElement | null;
  /** Topic identifier → its element, for the shown topics that have one. */
  readonly elements: ReadonlyMap<string, HTMLElement>;
  readonly culling: Culling;
  readonly shifts: ChunkShifts;
  readonly branches: BranchDrawing;
}

export class BoxMotion {
  private readonly tracks = new Map<string, MutableTrack>();
  /** Tracks whose current frame differs from their target. */
  private readonly moving = new Set<string>();
  /** Moving boxes whose elements were left behind outside the view, with the frame they show. */
  private readonly behind = new Map<string, TrackFrame>();
  /** Parent identifier → children with tracks, for redrawing the branches of a moving parent. */
  private readonly kids = new Map<string, Set<string>>();
  /** Elements of topics removed since the last target, kept to clone as ghosts. */
  private readonly pendingGhosts = new Map<string, HTMLElement>();
  private readonly ghosts = new Map<string, HTMLElement>();
  /** Tracks that play their exit. */
  private readonly exiting = new Set<string>();
  private moveStart = 0;
  /** True while a layout set at once is being placed. */
  private placingAtOnce = false;

  constructor(private readonly host: MotionHost) {}

  /** True while some box moves. */
  get active(): boolean {
    return this.moving.size > 0;
  }

  /** True while no box has a track. */
  get idle(): boolean {
    return this.tracks.size === 0;
  }

  isMoving(id: string): boolean {
    return this.moving.has(id);
  }

  /** The track of a box that moves or leaves. */
  track(id: string): Readonly<MutableTrack> | undefined {
    return this.tracks.get(id);
  }

  trackIds(): Iterable<string> {
    return this.tracks.keys();
  }

  /** The track of every box that is shown or leaving: a box at rest stands still where the layout puts it. */
  get lookup(): TrackLookup {
    return {
      get: (id): Track | undefined => {
        const t = this.tracks.get(id);
        if (t) return t;
        const layout = this.host.layout();
        const cols = layout && columnsFor(layout);
        const i = cols ? cols.slotOf(id) : -1;
        if (i < 0) return undefined;
        const frame = restFrame(cols!, i);
        const p = cols!.parent[i]!;
        return { from: frame, to: frame, cur: frame, parentId: p < 0 ? null : cols!.ids[p]!, depth: cols!.depth[i]!, exiting: false };
      },
      has: (id) => this.tracks.has(id) || (this.host.layout()?.rects.has(id) ?? false),
    };
  }

  /** Where a box is now: its track's frame, else at rest where the current layout puts it; null when it has neither. */
  frameOf(id: string): TrackFrame | null {
    const t = this.tracks.get(id);
    if (t) return t.cur;
    const layout = this.host.layout();
    const cols = layout && columnsFor(layout);
    const i = cols ? cols.slotOf(id) : -1;
    return i < 0 ? null : restFrame(cols!, i);
  }

  /** The area a topic's box covers now, or null when it has no track. */
  rectOf(id: string): Rect | null {
    const t = this.tracks.get(id);
    if (t) return covered(t.cur);
    const layout = this.host.layout();
    const cols = layout && columnsFor(layout);
    const i = cols ? cols.slotOf(id) : -1;
    return i < 0 ? null : { x: cols!.x[i]!, y: cols!.y[i]!, w: cols!.w[i]!, h: cols!.h[i]! };
  }

  /** Calls `visit` with every child of a topic: those of the layout and those that still have a track. */
  forEachChild(id: string, visit: (child: string) => void): void {
    const layout = this.host.layout();
    if (layout !== null) {
      const cols = columnsFor(layout);
      const i = cols.slotOf(id);
      if (i >= 0) for (let c = i + 1; c < cols.end[i]!; c = cols.end[c]!) visit(cols.ids[c]!);
    }
    const tracked = this.kids.get(id);
    if (tracked) for (const c of tracked) visit(c);
  }

  /**
   * A topic element was added: it shows its track's current frame, or its rest in the layout, or
   * stays invisible until a target places it.
   */
  show(id: string, element: HTMLElement): void {
    const { shifts } = this.host;
    const track = this.tracks.get(id);
    const layout = this.host.layout();
    const cols = !track && layout !== null ? columnsFor(layout) : null;
    const i = cols !== null ? cols.slotOf(id) : -1;
    if (track && !track.exiting) {
      shifts.place(element, track.cur);
      this.behind.delete(id);
      if (track.side !== null) element.setAttribute('data-side', String(track.side));
    } else if (i >= 0) {
      shifts.place(element, restFrame(cols!, i));
      element.setAttribute('data-side', String(cols!.side[i]));
    } else {
      element.style.opacity = '0';
    }
  }

  /** A removed topic's element left the page: it is kept until the next target, to play its exit. */
  keepForGhost(id: string, element: HTMLElement): void {
    this.pendingGhosts.set(id, element);
  }

  /** Forgets the removed topics' elements that no exit was made of. */
  dropPendingGhosts(): void {
    this.pendingGhosts.clear();
  }

  /** A new target is set: a motion towards it starts now, or it is placed at once. */
  begin(atOnce: boolean): void {
    this.moveStart = performance.now();
    this.placingAtOnce = atOnce;
  }

  /**
   * Points every box at the new layout: only the rects that differ from the previous layout are
   * visited, and of those only the boxes whose motion can be seen get a track; the others go to
   * their new rects at once.
   */
  retargetAll(prev: LayoutResult | null, next: LayoutResult, cols: RectColumns): void {
    const tracks = this.tracks;
    // A move under way continues smoothly from where it is.
    for (const id of this.moving) {
      const t = tracks.get(id);
      if (t) t.from = t.cur;
    }
    const diff = prev !== null ? slotChanges(prev, next) : null;
    const before = diff?.previous ?? null;
    if (diff !== null) {
      const { changed, was } = diff;
      for (let k = 0; k < changed.length; k++) this.placeSlot(cols, changed[k]!, diff.previous, was[k]!);
      for (const j of diff.removed) this.leave(diff.previous, j);
      if (prev!.edgeKind !== next.edgeKind) this.host.branches.staleAll(cols);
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
  }

  /** Every moving box reaches its target at once. */
  jumpToTargets(): void {
    for (const id of this.moving) {
      const t = this.tracks.get(id);
      if (t) t.cur = t.to;
    }
  }

  /** Steps every moving box to its frame at `now`; true when the motion has ended. */
  advance(now: number): boolean {
    const duration = motionSettings().duration;
    const p = duration <= 0 ? 1 : Math.min(1, Math.max(0, (now - this.moveStart) / duration));
    const e = ease.expo(p);
    for (const id of this.moving) {
      const t = this.tracks.get(id);
      if (!t) continue;
      t.last = t.cur;
      t.cur = p >= 1 ? t.to : mix(t.from, t.to, e);
    }
    return p >= 1;
  }

  /**
   * The motion ended: the ghosts go, the boxes that moved are culled against the rendered area,
   * and every box rests where the layout puts it, without a track.
   */
  finish(): void {
    this.dropExited();
    this.cullMoved();
    this.moving.clear();
    this.rest();
  }

  /**
   * Writes the boxes that move and marks the branches that touch them. `seen` is the part of the
   * world the screen can show while a motion is under way: a box drawn outside it that would be
   * drawn outside it again is left where it is, and written once it comes into `seen` or the
   * motion ends; null writes every one.
   */
  writeMoved(seen: Rect | null): void {
    const { culling, shifts, branches, elements } = this.host;
    const behind = this.behind;
    // While the motion runs, the boxes in view are placed together, a chunk of them at a time; at
    // its end each is written where it rests.
    const writes: [HTMLElement, TrackFrame][] | null = seen !== null ? [] : null;
    if (writes === null) shifts.clear();
    for (const id of this.moving) {
      const t = this.tracks.get(id);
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
      if (!t.exiting) culling.placeFrame(id, t.cur, false);
      const el = t.exiting ? this.ghosts.get(id) : elements.get(id);
      if (!el) continue;
      if (t.exiting) writeFrame(el, t.cur, 'inLayer');
      else if (writes !== null) writes.push([el, t.cur]);
      else shifts.place(el, t.cur);
    }
    if (writes !== null) shifts.placeMoving(writes);
    if (seen === null) behind.clear();
  }

  /** Writes every box's current frame: the tracked ones and the elements at rest. */
  writeAll(): void {
    const { culling, shifts, elements } = this.host;
    this.behind.clear();
    shifts.clear();
    for (const [id, t] of this.tracks) {
      if (!t.exiting) culling.placeFrame(id, t.cur);
      const el = t.exiting ? this.ghosts.get(id) : elements.get(id);
      if (!el) continue;
      if (t.exiting) writeFrame(el, t.cur, 'inLayer');
      else shifts.place(el, t.cur);
    }
    const layout = this.host.layout();
    const cols = layout && columnsFor(layout);
    for (const [id, el] of elements) {
      const i = cols && !this.tracks.has(id) ? cols.slotOf(id) : -1;
      if (i >= 0) shifts.place(el, restFrame(cols!, i));
    }
  }

  /**
   * The rendered area became `next`: the boxes that move (leaving ones among them; every tracked
   * box when `all`) are culled where their motion is, and the branches that end at them, or at
   * their children, are marked where their drawing changes.
   */
  cullTracked(next: Rect, all: boolean): void {
    const { culling, branches } = this.host;
    const tracks = this.tracks;
    if (!all) {
      for (const id of this.moving) {
        const track = tracks.get(id);
        if (!track) continue;
        if (!track.exiting) culling.placeFrame(id, track.cur);
        const parentFrame = track.parentId !== null ? this.frameOf(track.parentId) : null;
        if (parentFrame && spanMeets(next, track.cur, parentFrame) !== branches.has(id)) branches.markStale(id);
        this.forEachChild(id, (c) => {
          const child = this.frameOf(c);
          if (child && spanMeets(next, child, track.cur) !== branches.has(c)) branches.markStale(c);
        });
      }
    } else {
      for (const [id, track] of tracks) {
        if (!track.exiting) culling.placeFrame(id, track.cur);
        const parentFrame = track.parentId !== null ? this.frameOf(track.parentId) : null;
        if (parentFrame && spanMeets(next, track.cur, parentFrame) !== branches.has(id)) branches.markStale(id);
      }
    }
  }

  /** Forgets every track and removes the ghosts. */
  clear(): void {
    this.pendingGhosts.clear();
    for (const g of this.ghosts.values()) g.remove();
    this.ghosts.clear();
    this.tracks.clear();
    this.exiting.clear();
    this.kids.clear();
    this.moving.clear();
    this.behind.clear();
  }

  /**
   * Places the topic of slot `i` of the new layout, which lay at slot `j` of the previous one (-1
   * when it is new). A box at rest whose motion lies far outside the view goes to its new rect at
   * once without a track: no one sees it move, and on a large map such boxes are most of those a
   * change moves.
   */
  private placeSlot(cols: RectColumns, i: number, before: RectColumns | null, j: number): void {
    const tracks = this.tracks;
    const id = cols.ids[i]!;
    const track = tracks.size > 0 ? tracks.get(id) : undefined;
    if (track && !track.exiting) {
      this.retarget(id, track, cols, i);
      return;
    }
    const area = this.host.culling.area;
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
    this.host.branches.markStale(id);
  }

  /**
   * A box went to slot `i` of the new layout without a motion (from slot `j` of the previous one,
   * or new): its branch and its children's are drawn again where they meet the rendered area now
   * or met it before.
   */
  private jumped(cols: RectColumns, i: number, before: RectColumns | null, j: number): void {
    const { culling, branches } = this.host;
    const area = culling.area;
    const { ids, parent, end } = cols;
    const p = parent[i]!;
    const pj = before !== null && j >= 0 ? before.parent[j]! : -1;
    // A box that did not meet the area before nor does now keeps its culling; a new one is culled here.
    if (before === null || j < 0) culling.mark(ids[i]!, area === null || slotMeets(area, cols, i));
    if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p) || (pj >= 0 && slotsMeet(area, before!, j, before!, pj)))) branches.markStale(ids[i]!);
    for (let c = i + 1; c < end[i]!; c = end[c]!) {
      if (area === null || slotsMeet(area, cols, c, cols, i) || (j >= 0 && slotsMeet(area, cols, c, before!, j))) branches.markStale(ids[c]!);
    }
  }

  /** The topic of slot `j` of the previous layout is laid out no more: a box that can be seen plays its exit. */
  private leave(before: RectColumns, j: number): void {
    const id = before.ids[j]!;
    const tracks = this.tracks;
    let track = tracks.size > 0 ? tracks.get(id) : undefined;
    if (track?.exiting) return;
    if (!track) {
      const area = this.host.culling.area;
      if (!this.pendingGhosts.has(id) && area !== null && !slotMeets(area, before, j)) {
        this.host.culling.release(id);
        this.host.branches.remove(id);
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
    const tracks = this.tracks;
    const { shifts } = this.host;
    for (const [id, el] of this.host.elements) {
      const i = cols.slotOf(id);
      if (i < 0) continue;
      const j = before === null ? -1 : before.slotOf(id);
      if (j < 0 || before!.side[j] !== cols.side[i]) el.setAttribute('data-side', String(cols.side[i]));
      if (!tracks.has(id) && (j < 0 || !sameSlot(before!, j, cols, i))) shifts.place(el, restFrame(cols, i));
    }
  }

  /** Every box has reached its target: the boxes rest where the layout puts them, without tracks. */
  private rest(): void {
    this.tracks.clear();
    this.kids.clear();
    this.host.shifts.clear();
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
    const { culling, branches, elements, shifts } = this.host;
    const area = culling.area;
    if (area === null) return;
    for (const id of this.moving) {
      const t = this.tracks.get(id);
      if (!t || t.exiting || culling.isNear(id)) continue;
      if (spanMeets(area, t.from, t.to)) continue;
      this.moving.delete(id);
      branches.markStale(id);
      this.forEachChild(id, (c) => branches.markStale(c));
      this.dropTrack(id, t);
      if (this.behind.delete(id)) {
        const el = elements.get(id);
        if (el) shifts.place(el, t.to);
      }
    }
  }

  private dropTrack(id: string, track: MutableTrack): void {
    this.tracks.delete(id);
    if (track.parentId !== null) this.kids.get(track.parentId)?.delete(id);
  }

  private startExit(id: string, track: MutableTrack): void {
    this.host.culling.release(id);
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
      this.host.branches.markStale(id);
    }
    if (track.depth !== cols.depth[i]) {
      track.depth = cols.depth[i]!;
      this.host.branches.markStale(id);
    }
    track.side = cols.side[i]!;
  }

  /**
   * Culls the boxes that moved outside the rendered area once nothing moves; the boxes that stood
   * still were culled when the area last changed.
   */
  private cullMoved(): void {
    const { culling } = this.host;
    if (culling.area === null) return;
    for (const id of this.moving) {
      const track = this.tracks.get(id);
      if (track && !track.exiting) culling.placeFrame(id, track.cur);
    }
  }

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
    const doc = this.host.doc();
    const p = cols.parent[i]!;
    const was = before !== null ? before.slotOf(id) : -1;
    const wasParent = was >= 0 ? before!.parent[was]! : -1;
    let pid = p >= 0 ? cols.ids[p]! : wasParent >= 0 ? before!.ids[wasParent]! : (doc?.nodes.get(id)?.parentId ?? null);
    const w = cols.w[i]!;
    const h = cols.h[i]!;
    for (let steps = 0; pid !== null && steps <= (doc?.nodes.size ?? 0); steps++) {
      // A box without a track rests where the previous layout put it.
      const t = this.tracks.get(pid);
      if (t && !t.exiting) return shrunkAt(covered(t.cur), w, h);
      const k = !t && before !== null ? before.slotOf(pid) : -1;
      if (k >= 0) return shrunkAt(covered(restFrame(before!, k)), w, h);
      pid = doc?.nodes.get(pid)?.parentId ?? null;
    }
    return { ...restFrame(cols, i), o: 0 };
  }

  /** The new box of a leaving topic's nearest ancestor that is still laid out, or null. */
  private survivingAncestor(track: MutableTrack, next: LayoutResult, prev: LayoutResult | null): Rect | null {
    const doc = this.host.doc();
    let pid = track.parentId;
    for (let steps = 0; pid !== null && steps <= this.tracks.size + (doc?.nodes.size ?? 0); steps++) {
      const r = next.rects.get(pid);
      if (r) return r;
      pid = this.tracks.get(pid)?.parentId ?? prev?.rects.get(pid)?.parentId ?? doc?.nodes.get(pid)?.parentId ?? null;
    }
    return null;
  }

  /** A clone of a removed topic's element that plays its exit. */
  private makeGhost(id: string): void {
    const element = this.pendingGhosts.get(id);
    const layer = this.host.nodesLayer();
    if (!element || !layer) return;
    const ghost = element.cloneNode(true) as HTMLElement;
    ghost.classList.remove('is-selected');
    // The clone must not take the topic's element identifier from a topic that comes back.
    ghost.removeAttribute('id');
    ghost.setAttribute('aria-hidden', 'true');
    ghost.style.pointerEvents = 'none';
    // Placed in the layer where the topic was shown, until its exit writes it.
    const at = this.host.shifts.shownAt(element);
    ghost.style.left = at ? `${at.x}px` : element.style.marginLeft;
    ghost.style.top = at ? `${at.y}px` : element.style.marginTop;
    clearPlacement(ghost);
    layer.append(ghost);
    this.ghosts.get(id)?.remove();
    this.ghosts.set(id, ghost);
  }

  private dropExited(): void {
    for (const id of this.exiting) {
      const t = this.tracks.get(id);
      if (!t) continue;
      this.tracks.delete(id);
      this.moving.delete(id);
      if (t.parentId !== null) this.kids.get(t.parentId)?.delete(id);
      this.ghosts.get(id)?.remove();
      this.ghosts.delete(id);
      this.host.branches.forget(id);
    }
    this.exiting.clear();
  }
}

/** Takes a topic element's placement off a copy of it that is placed elsewhere. */
export function clearPlacement(el: HTMLElement): void {
  el.style.marginLeft = '';
  el.style.marginTop = '';
}
