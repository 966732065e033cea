// Topic boxes placed in the world by their margins, and, while boxes move, by one transform per
// chunk of slots besides. A change shifts whole runs of boxes by the same distance (the branches
// below an added topic move down together), so in each frame of a motion a chunk takes the shift
// that most of its boxes moved by as its transform, and only the other boxes are written: a frame
// that moves hundreds of boxes then lays out and repaints few of them instead of each one. Once
// the motion ends every box is written where it rests and the chunks lose their transforms. At
// rest an element shows its box at its margins, and nothing is kept about it here.
import { CHUNK_CLASS } from './slotChunks';

/** A box's place, size, scale about its top-left corner and opacity, as the renderer moves it. */
export interface BoxFrame {
  readonly x: number;
  readonly y: number;
  readonly s: number;
  readonly o: number;
}

interface Shift {
  readonly x: number;
  readonly y: number;
}

/** How an element was last placed: where it shows its box, and the shift its margins were written against. */
interface Placement {
  x: number;
  y: number;
  sx: number;
  sy: number;
  /** True when its scale and opacity were written as none: only its place can differ. */
  plain: boolean;
  /** The frame of the last `placeMoving` that wrote it. */
  stamp: number;
}

const NO_SHIFT: Shift = { x: 0, y: 0 };

/** Shifts that differ by less than this are one (a box's motion is worked out from its own start). */
const SAME_SHIFT = 1e-4;

export class ChunkShifts {
  private readonly shifts = new Map<HTMLElement, Shift>();
  /** The elements placed since the motion began; any other shows its box at its margins. */
  private readonly placed = new Map<HTMLElement, Placement>();
  private stamp = 0;

  /** True while some chunk carries a shift. */
  get active(): boolean {
    return this.shifts.size > 0;
  }

  /** Where an element shows its box: its margins plus its chunk's shift, as last placed here. */
  shownAt(el: HTMLElement): { readonly x: number; readonly y: number } | null {
    const p = this.placementOf(el);
    return p ? { x: p.x, y: p.y } : null;
  }

  /** Writes a box's frame into its element, against the shift of the chunk the element is in now. */
  place(el: HTMLElement, f: BoxFrame): void {
    if (this.shifts.size === 0) {
      writeFrame(el, f);
      if (this.placed.size > 0) this.placed.delete(el);
      return;
    }
    const s = this.shifts.get(chunkOf(el)!) ?? NO_SHIFT;
    writeFrame(el, f, s);
    this.note(el, f, s);
  }

  /**
   * Places the boxes of one frame of a motion, each element with the frame it is to show: in each
   * chunk the shift that most of its boxes need (those not written now keep theirs) becomes the
   * chunk's transform, and only the boxes that need another one are written.
   */
  placeMoving(writes: readonly (readonly [HTMLElement, BoxFrame])[]): void {
    const stamp = ++this.stamp;
    const byChunk = new Map<HTMLElement, (readonly [HTMLElement, BoxFrame])[]>();
    for (const w of writes) {
      const chunk = chunkOf(w[0]);
      if (chunk === null) this.place(w[0], w[1]);
      else {
        let list = byChunk.get(chunk);
        if (list === undefined) byChunk.set(chunk, (list = []));
        list.push(w);
      }
    }
    for (const [chunk, list] of byChunk) {
      const now = this.shifts.get(chunk) ?? NO_SHIFT;
      // The boxes not written in this frame keep their place under the present shift.
      let best = now;
      let bestVotes = chunk.childElementCount - list.length;
      const votes = new Map<string, { shift: Shift; n: number }>();
      for (const [el, f] of list) {
        const p = this.placementOf(el);
        if (p === undefined || !p.plain || f.s !== 1 || f.o < 0.999) continue;
        const shift = { x: f.x - p.x + p.sx, y: f.y - p.y + p.sy };
        const key = `${Math.round(shift.x / SAME_SHIFT)},${Math.round(shift.y / SAME_SHIFT)}`;
        const vote = votes.get(key);
        const n = vote === undefined ? 1 : ++vote.n;
        if (vote === undefined) votes.set(key, { shift, n });
        if (n > bestVotes) {
          bestVotes = n;
          best = vote?.shift ?? shift;
        }
      }
      if (best !== now) this.setShift(chunk, best);
      for (const [el, f] of list) {
        const p = this.placed.get(el);
        if (p !== undefined && p.plain && f.s === 1 && f.o >= 0.999 && near(f.x - p.x + p.sx, best.x) && near(f.y - p.y + p.sy, best.y)) {
          // Its margins stay: the chunk's transform carries it.
          p.x = f.x;
          p.y = f.y;
          p.sx = best.x;
          p.sy = best.y;
        } else {
          writeFrame(el, f, best);
          this.note(el, f, best);
        }
        this.placed.get(el)!.stamp = stamp;
      }
      if (best !== now) {
        // The other boxes of the chunk stay where they are shown.
        for (let slot = chunk.firstElementChild; slot; slot = slot.nextElementSibling) {
          const el = slot.firstElementChild as HTMLElement | null;
          const p = el && this.placementOf(el);
          if (p && p.stamp !== stamp) this.rewrite(el!, p, best);
        }
      }
    }
  }

  /**
   * Writes again the elements that moved to another chunk (or out of one) since they were placed,
   * against the shift of the chunk they are in now.
   */
  follow(elements: Iterable<HTMLElement>): void {
    for (const el of elements) {
      const s = this.shifts.get(chunkOf(el)!) ?? NO_SHIFT;
      const p = s === NO_SHIFT ? this.placed.get(el) : this.placementOf(el);
      if (p !== undefined && (p.sx !== s.x || p.sy !== s.y)) this.rewrite(el, p, s);
    }
  }

  /** Takes every shift off: each element of a shifted chunk is written where it shows its box. */
  clear(): void {
    for (const chunk of [...this.shifts.keys()]) {
      this.setShift(chunk, NO_SHIFT);
      for (let slot = chunk.firstElementChild; slot; slot = slot.nextElementSibling) {
        const el = slot.firstElementChild as HTMLElement | null;
        const p = el && this.placed.get(el);
        if (p && (p.sx !== 0 || p.sy !== 0)) this.rewrite(el!, p, NO_SHIFT);
      }
    }
    // Elements that left a shifted chunk were written against theirs when they left.
    for (const [el, p] of this.placed) if (p.sx !== 0 || p.sy !== 0) this.rewrite(el, p, NO_SHIFT);
    this.placed.clear();
  }

  /** Forgets the shifts without writing anything (the elements are being thrown away). */
  reset(): void {
    this.shifts.clear();
    this.placed.clear();
  }

  /**
   * How an element was placed: as noted since the motion began, else at its margins (it was
   * placed while nothing moved), noted from now on. Undefined for an element never placed.
   */
  private placementOf(el: HTMLElement): Placement | undefined {
    let p = this.placed.get(el);
    if (p !== undefined) return p;
    const style = el.style;
    const x = parseFloat(style.marginLeft);
    const y = parseFloat(style.marginTop);
    if (Number.isNaN(x) || Number.isNaN(y)) return undefined;
    p = { x, y, sx: 0, sy: 0, plain: style.transform === '' && style.opacity === '', stamp: 0 };
    this.placed.set(el, p);
    return p;
  }

  private setShift(chunk: HTMLElement, s: Shift): void {
    if (s.x === 0 && s.y === 0) {
      this.shifts.delete(chunk);
      chunk.style.transform = '';
    } else {
      this.shifts.set(chunk, s);
      chunk.style.transform = `translate(${s.x}px, ${s.y}px)`;
    }
  }

  private rewrite(el: HTMLElement, p: Placement, s: Shift): void {
    el.style.marginLeft = `${p.x - s.x}px`;
    el.style.marginTop = `${p.y - s.y}px`;
    p.sx = s.x;
    p.sy = s.y;
  }

  private note(el: HTMLElement, f: BoxFrame, s: Shift): void {
    const plain = f.s === 1 && f.o >= 0.999;
    const p = this.placed.get(el);
    if (p === undefined) this.placed.set(el, { x: f.x, y: f.y, sx: s.x, sy: s.y, plain, stamp: 0 });
    else {
      p.x = f.x;
      p.y = f.y;
      p.sx = s.x;
      p.sy = s.y;
      p.plain = plain;
    }
  }
}

function near(a: number, b: number): boolean {
  return Math.abs(a - b) < SAME_SHIFT;
}

/** The chunk an element's slot is in, or null. */
function chunkOf(el: HTMLElement): HTMLElement | null {
  const chunk = el.parentElement?.parentElement ?? null;
  return chunk !== null && chunk.classList.contains(CHUNK_CLASS) ? chunk : null;
}

/**
 * The box's place, a scale about its top-left corner only when it is not 1, and its opacity, cleared
 * at rest. A topic in its slot is placed by its margins (less its chunk's shift), a leaving topic's
 * clone in the layer by its offsets (`inLayer`): plain lengths that the style engine parses and
 * applies without resolving anything, which on a frame that moves hundreds of boxes costs a fraction
 * of custom properties.
 */
export function writeFrame(el: HTMLElement, f: BoxFrame, shift: Shift | 'inLayer' = NO_SHIFT): void {
  const style = el.style;
  if (shift === 'inLayer') {
    style.left = `${f.x}px`;
    style.top = `${f.y}px`;
  } else {
    style.marginLeft = `${f.x - shift.x}px`;
    style.marginTop = `${f.y - shift.y}px`;
  }
  const transform = f.s !== 1 ? `scale(${f.s})` : '';
  if (style.transform !== transform) style.transform = transform;
  if (f.o >= 0.999) {
    if (style.opacity !== '') style.opacity = '';
  } else {
    style.opacity = String(f.o);
  }
}
