// The outline's rows: the shown topics in pre-order from the shown root, with their depths and
// their positions. Every outline rule that needs "the row above" or "the next row" reads this
// order, never the row elements, because only the rows near the viewport have elements.
import type { MapDocument } from '../model';
import { shownChanges, shownDepths, shownInsertion, shownRootOf } from '../map/shown';

/** How far around a recently found row `indexOf` looks before it builds the whole index. */
const NEAR = 48;
const RECENT = 6;

export class OutlineRows {
  #index: Map<string, number> | null = null;
  /** Rows found lately: the next lookup is most often near one of them (the edited row, its neighbours). */
  #recent: number[] = [];
  /** Where this version's one added row went in the rows it follows, if that is how it was made. */
  #spliced: { readonly from: readonly string[]; readonly at: number } | null = null;

  private constructor(
    /** The document these rows were made for. */
    readonly doc: MapDocument,
    readonly focusRootId: string | null,
    /** Row identifiers in pre-order; the first is the shown root. */
    readonly ids: readonly string[],
    /** Depth of each shown topic, counted from the shown root. */
    readonly depths: ReadonlyMap<string, number>,
  ) {}

  /** The rows of a document, walked in full. */
  static of(doc: MapDocument, focusRootId: string | null): OutlineRows {
    const depths = shownDepths(doc, focusRootId);
    return new OutlineRows(doc, focusRootId, [...depths.keys()], depths);
  }

  /**
   * The rows of `doc`, from these rows of an earlier version: the same rows when only contents
   * changed, one row spliced in when one leaf was added, otherwise a full walk.
   */
  follow(doc: MapDocument, focusRootId: string | null): OutlineRows {
    if (doc === this.doc && focusRootId === this.focusRootId) return this;
    if (focusRootId !== this.focusRootId || shownRootOf(doc, focusRootId) !== this.rootId) return OutlineRows.of(doc, focusRootId);
    const diff = shownChanges(this.doc, doc);
    if (diff.shapeKept) {
      const rows = new OutlineRows(doc, focusRootId, this.ids, this.depths);
      rows.#index = this.#index;
      rows.#recent = this.#recent;
      return rows;
    }
    const added = shownInsertion(this.doc, doc, this.depths, diff);
    if (!added) return OutlineRows.of(doc, focusRootId);
    const at = this.indexOf(added.after) + 1;
    // One copy of the order, made at its new length: a copy and a splice into it copy a long
    // order twice and give the collector twice the garbage on every key that adds a row.
    const ids = this.ids.toSpliced(at, 0, added.id);
    const rows = new OutlineRows(doc, focusRootId, ids, added.depths);
    // The whole index is not rebuilt for one added row: lookups start near the rows found lately.
    rows.#recent = [at, ...this.#recent.map((i) => (i >= at ? i + 1 : i))].slice(0, RECENT);
    rows.#spliced = { from: this.ids, at };
    return rows;
  }

  /** Where the one added row went, when these rows were made from the row order `from` by adding it. */
  splicedAt(from: readonly string[]): number | null {
    return this.#spliced !== null && this.#spliced.from === from ? this.#spliced.at : null;
  }

  get rootId(): string {
    return this.ids[0]!;
  }

  get length(): number {
    return this.ids.length;
  }

  depthAt(i: number): number {
    return this.depths.get(this.ids[i]!) ?? 0;
  }

  /** The row of a topic, or -1 when it is not shown. */
  indexOf(id: string): number {
    if (!this.#index) {
      if (!this.depths.has(id)) return -1;
      for (const r of this.#recent) {
        const end = Math.min(this.ids.length, r + NEAR);
        for (let i = Math.max(0, r - NEAR); i < end; i++) if (this.ids[i] === id) return this.#found(i);
      }
      const index = new Map<string, number>();
      this.ids.forEach((x, i) => index.set(x, i));
      this.#index = index;
    }
    const i = this.#index.get(id);
    return i === undefined ? -1 : this.#found(i);
  }

  #found(i: number): number {
    if (this.#recent[0] !== i) this.#recent = [i, ...this.#recent.filter((r) => Math.abs(r - i) > NEAR)].slice(0, RECENT);
    return i;
  }

  has(id: string): boolean {
    return this.depths.has(id);
  }

  /** The shown topic before (−1) or after (+1) a topic, or null at either end or for a topic not shown. */
  step(id: string, by: -1 | 1): string | null {
    const i = this.indexOf(id);
    return i < 0 ? null : (this.ids[i + by] ?? null);
  }

  /** The row after the last shown descendant of the row at `i`. */
  subtreeEnd(i: number): number {
    const d = this.depthAt(i);
    let j = i + 1;
    while (j < this.ids.length && this.depthAt(j) > d) j++;
    return j;
  }
}
