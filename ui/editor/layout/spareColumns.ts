// Column arrays for the next layouts, made and written ahead while the page is idle. A new typed
// array's memory reaches the page only as it is first written, page by page, and on a busy machine
// that costs more than placing the map again: an edit that places half of a 100,000-topic map again
// needs four new columns of 800 KB. Taking columns written ahead moves that cost out of the edit.
// Every array handed out is one nobody else holds and is never handed out again, so a layout owns
// its columns exactly as it would own newly made ones. Spares are kept for the map size last asked
// for only, enough for two edits in a row; a size asked for first gets new arrays.

/** Spare columns of each kind kept for the size last asked for: two edits' worth. */
const FLOATS_KEPT = 8;
const SLOT_LISTS_KEPT = 2;

let size = -1;
const floats: Float64Array[] = [];
const slotLists: Int32Array[] = [];
let refillQueued = false;

/** A column of `source.length` numbers holding a copy of `source`. */
export function copyColumn(source: Float64Array): Float64Array {
  note(source.length);
  const copy = (source.length === size ? floats.pop() : undefined) ?? new Float64Array(source.length);
  copy.set(source);
  return copy;
}

/** A list with room for `n` slot numbers; its contents are not cleared. */
export function slotList(n: number): Int32Array {
  note(n);
  return (n === size ? slotLists.pop() : undefined) ?? new Int32Array(n);
}

/** Has spares of `n` numbers made once the page is idle, so that the first edit of a new layout finds them. */
export function prepareColumns(n: number): void {
  note(n);
}

/** How many spares are ready, for tests. */
export function sparesReady(): { readonly size: number; readonly floats: number; readonly slotLists: number } {
  return { size, floats: floats.length, slotLists: slotLists.length };
}

/** Makes the spares at once instead of when idle, for tests. */
export function refillNow(): void {
  refill();
}

function note(n: number): void {
  if (n !== size) {
    // Spares of another map size would only hold memory.
    size = n;
    floats.length = 0;
    slotLists.length = 0;
  }
  if (refillQueued || (floats.length >= FLOATS_KEPT && slotLists.length >= SLOT_LISTS_KEPT)) return;
  refillQueued = true;
  whenIdle(refill);
}

function refill(): void {
  refillQueued = false;
  if (size < 0) return;
  // Writing every element is what makes the memory the page's now rather than during an edit.
  while (floats.length < FLOATS_KEPT) floats.push(new Float64Array(size).fill(0));
  while (slotLists.length < SLOT_LISTS_KEPT) slotLists.push(new Int32Array(size).fill(0));
}

/** After the frames and input waiting now (an idle callback), or in a later task where there is none (tests, workers). */
function whenIdle(work: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) {
    idle(work, { timeout: 1000 });
    return;
  }
  const timer = setTimeout(work, 0) as unknown as { unref?: () => void };
  timer.unref?.();
}
