// Column arrays for the next layouts, made and written ahead while the page is idle. A new typed
// array's memory reaches the page only as it is first written, page by page, and on a busy machine
// that costs more than placing the map again: an edit that places half of a 100,000-topic map again
// needs four new columns of 800 KB. Taking columns written ahead moves that cost out of the edit.
// Every array handed out is one nobody else holds and is never handed out again, so a layout owns
// its columns exactly as it would own newly made ones. Spares are kept for the map size last asked
// for only, with room for a few more topics (a topic added or removed keeps them), enough for two
// edits in a row; a size asked for first gets new arrays.
import { whenIdle, type IdleTime } from '../../platform/slices';

/** Spares of one kind of array, for one size and a little more. */
class Spares<T extends Float64Array | Int32Array> {
  /** The size the spares were made for, and the most they hold. */
  size = -1;
  private room = -1;
  readonly list: T[] = [];

  constructor(
    private readonly make: (n: number) => T,
    private readonly kept: number,
  ) {}

  /** An array of `n` zeros, or with contents where a caller writes them all (a spare is never written before). */
  take(n: number): T {
    this.note(n);
    const spare = this.list.pop();
    return spare === undefined ? this.make(n) : (spare.subarray(0, n) as T);
  }

  note(n: number): void {
    if (n > this.room || n < this.size - slackOf(this.size)) {
      // Spares of another map size would only hold memory.
      this.size = n;
      this.room = n + slackOf(n);
      this.list.length = 0;
    }
    if (this.list.length < this.kept) refillWhenIdle(this);
  }

  refill(): void {
    while (this.refillOne());
  }

  /** Makes one more spare; false when there are enough. */
  refillOne(): boolean {
    if (this.size < 0 || this.list.length >= this.kept) return false;
    // Writing every element is what makes the memory the page's now rather than during an edit.
    this.list.push(this.make(this.room).fill(0) as T);
    return true;
  }
}

/** Topics a map may gain over the size its spares were made for: none for a small map. */
function slackOf(n: number): number {
  return n >> 7;
}

/** Spare columns of each kind: two edits' worth. */
const floats = new Spares((n) => new Float64Array(n), 8);
const ints = new Spares((n) => new Int32Array(n), 8);
/** Identifier tables, whose size follows the map's in steps. */
const tables = new Spares((n) => new Int32Array(n), 2);

/** A column of `source.length` numbers holding a copy of `source`. */
export function copyColumn(source: Float64Array): Float64Array {
  const copy = floats.take(source.length);
  copy.set(source);
  return copy;
}

/** A column of `n` numbers, zeros or as the caller writes every one. */
export function floatColumn(n: number): Float64Array {
  return floats.take(n);
}

/** A column of `n` whole numbers (slots, depths, counts), zeros or as the caller writes every one. */
export function intColumn(n: number): Int32Array {
  return ints.take(n);
}

/** A list with room for `n` slot numbers; its contents are not cleared. */
export function slotList(n: number): Int32Array {
  return ints.take(n);
}

/** A copy of an identifier table's cells. */
export function copyTable(source: Int32Array): Int32Array {
  const copy = tables.take(source.length);
  copy.set(source);
  return copy;
}

/** Has spares of `n` numbers made once the page is idle, so that the first edit of a new layout finds them. */
export function prepareColumns(n: number): void {
  floats.note(n);
  ints.note(n);
}

/** How many spares are ready, for tests. */
export function sparesReady(): { readonly size: number; readonly floats: number; readonly slotLists: number } {
  return { size: floats.size, floats: floats.list.length, slotLists: ints.list.length };
}

/** Makes the spares at once instead of when idle, for tests. */
export function refillNow(): void {
  floats.refill();
  ints.refill();
  tables.refill();
}

/** The spares still to make once the page is idle. */
const short = new Set<{ refillOne(): boolean }>();

function refillWhenIdle(spares: { refillOne(): boolean }): void {
  if (short.size === 0) whenIdle(refillSome);
  short.add(spares);
}

/** Time left of an idle period below which no other spare is begun. */
const IDLE_MARGIN_MS = 2;

/**
 * Makes spares while the idle period lasts, at least one a callback: a spare of a large map is
 * megabytes to write, and all of them at once held the page for hundreds of milliseconds on a busy
 * machine, just after a large map was laid out.
 */
function refillSome(idle?: IdleTime): void {
  for (const s of short) {
    while (s.refillOne()) {
      if (idle === undefined || idle.timeRemaining() <= IDLE_MARGIN_MS) {
        whenIdle(refillSome);
        return;
      }
    }
    short.delete(s);
  }
}
