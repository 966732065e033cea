import type { Side, TopicRect } from './types';

/** The finished boxes of one layout, one slot per laid-out topic in pre-order. */
export interface RectColumns {
  readonly ids: readonly string[];
  /** Identifier → slot, -1 when absent. */
  slotOf(id: string): number;
  /** Parent slot, -1 for the shown root. */
  readonly parent: Int32Array;
  /** The slot just past each topic's subtree: the children of i are i + 1, end[i + 1] … before end[i]. */
  readonly end: Int32Array;
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly w: Float64Array;
  readonly h: Float64Array;
  readonly depth: Int32Array;
  readonly side: Int8Array;
}

/** How the rects of one layout differ from another's, by slot. */
export interface SlotDiff {
  readonly previous: RectColumns;
  readonly next: RectColumns;
  /** Slots of `next` whose rects differ from `previous` or that `previous` does not lay out. */
  readonly changed: ArrayLike<number>;
  /** For each of `changed`, its slot in `previous`, -1 when it is new. */
  readonly was: ArrayLike<number>;
  /** Slots of `previous` that `next` does not lay out. */
  readonly removed: readonly number[];
}

/**
 * The rects of a layout as a read-only map from topic identifier to `TopicRect`.
 * A rect object is made the first time it is read and then kept, so a layout of
 * 100,000 topics does not build 100,000 objects that a caller may never look at.
 */
export class RectTable implements ReadonlyMap<string, TopicRect> {
  readonly #cols: RectColumns;
  /** Rects made so far, by slot; made itself on the first read. A map, as most layouts are read at a few slots. */
  #made: Map<number, TopicRect> | null = null;

  constructor(cols: RectColumns) {
    this.#cols = cols;
  }

  get size(): number {
    return this.#cols.ids.length;
  }

  get [Symbol.toStringTag](): string {
    return 'RectTable';
  }

  has(id: string): boolean {
    return this.#cols.slotOf(id) >= 0;
  }

  get(id: string): TopicRect | undefined {
    const i = this.#cols.slotOf(id);
    return i < 0 ? undefined : this.#at(i);
  }

  forEach(callback: (rect: TopicRect, id: string, map: ReadonlyMap<string, TopicRect>) => void, thisArg?: unknown): void {
    const { ids } = this.#cols;
    for (let i = 0; i < ids.length; i++) callback.call(thisArg, this.#at(i), ids[i]!, this);
  }

  *entries(): MapIterator<[string, TopicRect]> {
    const { ids } = this.#cols;
    for (let i = 0; i < ids.length; i++) yield [ids[i]!, this.#at(i)];
  }

  *keys(): MapIterator<string> {
    yield* this.#cols.ids;
  }

  *values(): MapIterator<TopicRect> {
    const { ids } = this.#cols;
    for (let i = 0; i < ids.length; i++) yield this.#at(i);
  }

  [Symbol.iterator](): MapIterator<[string, TopicRect]> {
    return this.entries();
  }

  /** The columns the rects are read from. */
  get columns(): RectColumns {
    return this.#cols;
  }

  /**
   * The slots whose rects differ from those of `other`, when both tables lay out the same topics
   * in the same slots (the same identifier list); else null.
   */
  changedSince(other: RectTable): Int32Array | null {
    const a = other.#cols;
    const b = this.#cols;
    if (a.ids !== b.ids) return null;
    // Into a typed list: growing an array by a push per slot costs more than the comparisons.
    const out = new Int32Array(b.ids.length);
    let count = 0;
    for (let i = 0; i < b.ids.length; i++) {
      if (a.x[i] !== b.x[i] || a.y[i] !== b.y[i] || a.w[i] !== b.w[i] || a.h[i] !== b.h[i] || a.side[i] !== b.side[i] || a.depth[i] !== b.depth[i] || a.parent[i] !== b.parent[i]) {
        out[count++] = i;
      }
    }
    return out.subarray(0, count);
  }

  /**
   * Against any other table: the identifiers laid out here whose rects differ from those of
   * `other` or that `other` does not lay out, in slot order, and the identifiers of `other` that
   * are not laid out here. Compares the columns, without making a rect object.
   */
  diffSince(other: RectTable): { changed: string[]; removed: string[] } {
    const d = this.slotDiffSince(other);
    const ids = this.#cols.ids;
    const gone = other.#cols.ids;
    return { changed: Array.from(d.changed, (i) => ids[i]!), removed: d.removed.map((j) => gone[j]!) };
  }

  /**
   * What `diffSince` finds, as slots: the slots here whose rects differ or are new (`changed`), the
   * slot of each in `other` (`was`, -1 for a new one), and the slots of `other` not laid out here.
   */
  slotDiffSince(other: RectTable): SlotDiff {
    const a = other.#cols;
    const b = this.#cols;
    if (a.ids === b.ids) {
      const changed = this.changedSince(other)!;
      return { previous: a, next: b, changed, was: changed, removed: [] };
    }
    const changed: number[] = [];
    const was: number[] = [];
    const removed: number[] = [];
    // Mostly the two tables list the same topics with a few added or gone: the slot in `other`
    // is first guessed from the offset of the last topic found, and only looked up when wrong.
    let offset = 0;
    let found = 0;
    for (let i = 0; i < b.ids.length; i++) {
      const id = b.ids[i]!;
      let j = i - offset;
      if (a.ids[j] !== id) {
        j = a.slotOf(id);
        if (j >= 0) offset = i - j;
        else offset += 1;
      }
      if (j >= 0) found++;
      if (j < 0 || a.x[j] !== b.x[i] || a.y[j] !== b.y[i] || a.w[j] !== b.w[i] || a.h[j] !== b.h[i] || a.side[j] !== b.side[i] || a.depth[j] !== b.depth[i]) {
        changed.push(i);
        was.push(j);
        continue;
      }
      const pa = a.parent[j]!;
      const pb = b.parent[i]!;
      if ((pa < 0 ? null : a.ids[pa]) !== (pb < 0 ? null : b.ids[pb])) {
        changed.push(i);
        was.push(j);
      }
    }
    // Every topic of `other` found here means none is gone (identifiers are unique in a table).
    if (found < a.ids.length) for (let j = 0; j < a.ids.length; j++) if (b.slotOf(a.ids[j]!) < 0) removed.push(j);
    return { previous: a, next: b, changed, was, removed };
  }

  #at(i: number): TopicRect {
    this.#made ??= new Map();
    const made = this.#made.get(i);
    if (made !== undefined) return made;
    const c = this.#cols;
    const p = c.parent[i]!;
    const rect: TopicRect = {
      id: c.ids[i]!,
      parentId: p < 0 ? null : c.ids[p]!,
      x: c.x[i]!,
      y: c.y[i]!,
      w: c.w[i]!,
      h: c.h[i]!,
      depth: c.depth[i]!,
      side: c.side[i] as Side,
    };
    this.#made.set(i, rect);
    return rect;
  }
}
