// Where each outline row sits in the column without its element: every row is taken to be one
// line high until its element has been measured, and measured heights are kept by topic, so that
// scrolling, dropping and revealing work across rows that have no element.

/** The height of a one-line row, in pixels; the style sheet gives plain rows exactly this height. */
export const ROW_HEIGHT = 28;

export class RowGeometry {
  readonly #measured = new Map<string, number>();
  #ids: readonly string[] = [];
  /**
   * The top of each row and the total after them, in the first `length + 1` places. Kept with room
   * to spare and shifted in place: a new table for every added row is a large allocation per key.
   */
  #offsets = new Float64Array(1);
  #stale = true;

  /**
   * Follows a new row order; offsets are recomputed when next read, except when the new order is the
   * old one with one new row at `added` (which is then shifted in, with the assumed height).
   */
  setRows(ids: readonly string[], added: { readonly from: readonly string[]; readonly at: number } | null = null): void {
    if (ids === this.#ids) return;
    const n = ids.length;
    if (!this.#stale && added !== null && added.from === this.#ids && n === this.#ids.length + 1) {
      let t = this.#offsets;
      if (t.length < n + 1) {
        const grown = new Float64Array(Math.max(n + 1, t.length * 2));
        grown.set(t.subarray(0, n));
        t = grown;
      }
      // The old offsets from the new row on move one place down, each one row lower.
      t.copyWithin(added.at + 1, added.at, n);
      for (let i = added.at + 1; i <= n; i++) t[i] = t[i]! + ROW_HEIGHT;
      this.#offsets = t;
      this.#ids = ids;
      return;
    }
    this.#ids = ids;
    this.#stale = true;
  }

  /** Records a row's measured height; answers whether it differs from what was assumed. */
  measure(id: string, height: number): boolean {
    const was = this.#measured.get(id) ?? ROW_HEIGHT;
    if (Math.abs(was - height) < 0.5) return false;
    if (Math.abs(height - ROW_HEIGHT) < 0.5) this.#measured.delete(id);
    else this.#measured.set(id, height);
    this.#stale = true;
    return true;
  }

  get length(): number {
    return this.#ids.length;
  }

  /** The top of row `i` (the total height for `i` = the number of rows). */
  top(i: number): number {
    return this.#table()[Math.max(0, Math.min(i, this.#ids.length))]!;
  }

  height(i: number): number {
    return this.top(i + 1) - this.top(i);
  }

  get total(): number {
    return this.top(this.#ids.length);
  }

  /** The row whose span holds `y` (clamped to the first and last row). */
  rowAt(y: number): number {
    const t = this.#table();
    let lo = 0;
    let hi = this.#ids.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (t[mid]! <= y) lo = mid;
      else hi = mid - 1;
    }
    return Math.max(0, lo);
  }

  #table(): Float64Array {
    if (!this.#stale) return this.#offsets;
    const n = this.#ids.length;
    const t = this.#offsets.length >= n + 1 && this.#offsets.length <= 2 * (n + 1) ? this.#offsets : new Float64Array(n + 1);
    let y = 0;
    const measured = this.#measured;
    if (measured.size === 0) {
      for (let i = 0; i <= n; i++) t[i] = i * ROW_HEIGHT;
    } else {
      for (let i = 0; i < n; i++) {
        t[i] = y;
        y += measured.get(this.#ids[i]!) ?? ROW_HEIGHT;
      }
      t[n] = y;
    }
    this.#offsets = t;
    this.#stale = false;
    return t;
  }
}
