// Which branches the map draws and where: the branch that ends at a box is drawn from where its
// two ends are now (a moving box's track, else its rest in the layout), and only where it meets
// the rendered area. Branches are marked stale as boxes move and drawn at the next paint; while a
// motion runs, a branch drawn out of sight that stays out of sight is left behind until it comes
// into sight or the motion ends. The lines themselves are kept in a few paths (branchLines.ts).
import { columnsFor, type LayoutResult, type Rect, type RectColumns } from '../layout';
import { BranchLines } from './branchLines';
import { boundsMeet, covered, restFrame, slotsMeet, spanBounds, spanMeets, type Bounds, type MutableTrack, type TrackFrame } from './boxFrames';
import { branchClass, edgePath } from './edgePath';

/** What the branch drawing reads of the map's boxes. */
export interface BranchBoxes {
  /** The branch group the paths go in. */
  layer(): SVGGElement | null;
  layout(): LayoutResult | null;
  /** The rendered area; null while every box is rendered. */
  area(): Rect | null;
  /** The track of a box that moves or leaves. */
  track(id: string): Readonly<MutableTrack> | undefined;
  /** Every box that has a track. */
  trackIds(): Iterable<string>;
  /** Where a box is now; null when it is neither tracked nor laid out. */
  frameOf(id: string): TrackFrame | null;
  /** The zoom's scale. */
  scale(): number;
}

export class BranchDrawing {
  /** The branch lines drawn, by child identifier, gathered into a few paths. */
  private readonly lines: BranchLines;
  /** Branches to redraw at the next paint besides those of moving boxes. */
  private readonly stale = new Set<string>();
  /** Branches left behind outside the view while their ends move, with the box they were drawn in. */
  private readonly behind = new Map<string, Bounds>();

  constructor(private readonly boxes: BranchBoxes) {
    this.lines = new BranchLines(() => boxes.layer());
  }

  /** Whether the branch that ends at a child is drawn. */
  has(id: string): boolean {
    return this.lines.has(id);
  }

  /** Draws the branch that ends at a child at the next paint. */
  markStale(id: string): void {
    this.stale.add(id);
  }

  get hasStale(): boolean {
    return this.stale.size > 0;
  }

  /** Draws the branch that ends at a child; false when it has none. */
  draw(id: string): boolean {
    const boxes = this.boxes;
    const layout = boxes.layout();
    if (!boxes.layer() || !layout) return false;
    const track = boxes.track(id);
    let child: TrackFrame;
    let parentId: string | null;
    let childSide: number | null;
    let depth: number;
    if (track) {
      child = track.cur;
      parentId = track.parentId;
      childSide = track.side;
      depth = track.depth;
    } else {
      const cols = columnsFor(layout);
      const i = cols.slotOf(id);
      const p = i < 0 ? -1 : cols.parent[i]!;
      if (p < 0) return false;
      child = restFrame(cols, i);
      parentId = cols.ids[p]!;
      childSide = cols.side[i]!;
      depth = cols.depth[i]!;
    }
    const parent = parentId !== null ? boxes.frameOf(parentId) : null;
    if (!parent) return false;
    const parentTrack = boxes.track(parentId!);
    // A branch lies inside the box around its two ends; far outside the view it is not rendered.
    const area = boxes.area();
    if (area && !spanMeets(area, child, parent)) {
      this.remove(id);
      return true;
    }
    const c = covered(child);
    const p = covered(parent);
    const side = childSide ?? (c.x + c.w / 2 >= p.x + p.w / 2 ? 1 : -1);
    // Moving ends are drawn to whole pixels of the world while those are no larger than the screen's.
    const whole = ((track !== undefined && track.cur !== track.to) || (parentTrack !== undefined && parentTrack.cur !== parentTrack.to)) && boxes.scale() <= 1;
    const d = edgePath(layout.edgeKind, p, c, side, whole);
    const cls = branchClass(depth);
    const o = Math.min(child.o, parent.o);
    this.lines.draw(id, d, cls, { x: c.x + c.w / 2, y: c.y + c.h / 2 }, o >= 0.999 ? '' : String(o));
    return true;
  }

  remove(id: string): void {
    this.lines.delete(id);
  }

  /** A box went for good: its branch goes, and nothing is owed to it. */
  forget(id: string): void {
    this.remove(id);
    this.stale.delete(id);
  }

  /**
   * Draws the stale branches. With `seen` (the part of the world the screen can show while a
   * motion runs) a branch drawn outside it that would be drawn outside it again stays stale.
   */
  drawStale(seen: Rect | null = null): void {
    const stale = this.stale;
    for (const id of stale) {
      if (seen !== null && this.unseen(id, seen)) continue;
      if (!this.draw(id)) this.remove(id);
      stale.delete(id);
    }
  }

  /** Forgets where the branches left behind were drawn: every one is drawn afresh. */
  clearBehind(): void {
    this.behind.clear();
  }

  /** Redraws every branch and removes the paths of children that have none now. */
  drawAll(): void {
    const drawn = new Set<string>();
    for (const id of this.boxes.trackIds()) if (this.draw(id)) drawn.add(id);
    const layout = this.boxes.layout();
    const cols = layout && columnsFor(layout);
    const area = this.boxes.area();
    if (cols) {
      for (let i = 1; i < cols.ids.length; i++) {
        const p = cols.parent[i]!;
        const id = cols.ids[i]!;
        if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p)) && !drawn.has(id) && this.draw(id)) drawn.add(id);
      }
    }
    for (const id of [...this.lines.ids()]) if (!drawn.has(id)) this.remove(id);
    this.stale.clear();
    this.lines.flush();
  }

  /** After a change of layout kind every branch near the view is drawn again. */
  staleAll(cols: RectColumns): void {
    const area = this.boxes.area();
    const stale = this.stale;
    for (const id of this.lines.ids()) stale.add(id);
    const { ids, parent } = cols;
    for (let i = 1; i < ids.length; i++) {
      const p = parent[i]!;
      if (p >= 0 && (area === null || slotsMeet(area, cols, i, cols, p))) stale.add(ids[i]!);
    }
  }

  /** Writes the shared paths that changed since the last flush. */
  flush(): void {
    this.lines.flush();
  }

  /** Removes every path and forgets every branch owed a drawing. */
  clear(): void {
    this.lines.clear();
    this.stale.clear();
    this.behind.clear();
  }

  /**
   * Whether the branch that ends at a moving child or parent was drawn outside an area and would
   * be drawn outside it again; if so, it is left behind with the box it was drawn in.
   */
  private unseen(id: string, area: Rect): boolean {
    const boxes = this.boxes;
    const track = boxes.track(id);
    let parentId: string | null = track ? track.parentId : null;
    if (!track) {
      const layout = boxes.layout();
      const cols = layout && columnsFor(layout);
      const i = cols ? cols.slotOf(id) : -1;
      const p = i < 0 ? -1 : cols!.parent[i]!;
      parentId = p < 0 ? null : cols!.ids[p]!;
    }
    if (parentId === null) return false;
    const parentTrack = boxes.track(parentId);
    // A branch between two boxes at rest jumped to its place: where it was drawn is not known.
    if (!track && !parentTrack) return false;
    const child = boxes.frameOf(id);
    const parent = boxes.frameOf(parentId);
    if (!child || !parent) return false;
    const now = spanBounds(child, parent);
    const drawn = this.behind.get(id) ?? spanBounds(track?.last ?? child, parentTrack?.last ?? parent);
    if (boundsMeet(area, now) || boundsMeet(area, drawn)) {
      this.behind.delete(id);
      return false;
    }
    this.behind.set(id, drawn);
    return true;
  }
}
