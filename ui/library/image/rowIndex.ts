// Which of many items reach a range of rows, found without looking at every item: each item is put
// once, when the index is built, into the fixed-height buckets its span of rows covers. An image
// export draws a large map a band of rows at a time, and each band asks for the few hundred topics
// and branches that reach it out of ten thousand.

/** Items that each span rows [from, to), found by the rows they reach, in the order they were given. */
export class RowIndex<T> {
  private readonly buckets = new Map<number, number[]>();
  private readonly items: T[] = [];
  private readonly spans: number[] = [];

  /** `bucketHeight` should be about the span of a typical item: most then sit in one or two buckets. */
  constructor(
    entries: Iterable<{ readonly item: T; readonly from: number; readonly to: number }>,
    private readonly bucketHeight: number,
  ) {
    for (const { item, from, to } of entries) {
      const n = this.items.push(item) - 1;
      this.spans.push(from, to);
      const last = this.bucketOf(Math.max(from, to));
      for (let b = this.bucketOf(from); b <= last; b++) {
        let list = this.buckets.get(b);
        if (!list) this.buckets.set(b, (list = []));
        list.push(n);
      }
    }
  }

  /** The items whose span overlaps (from, to) (an end that only touches the range does not count), in their order. */
  reaching(from: number, to: number): T[] {
    const found = new Set<number>();
    const last = this.bucketOf(to);
    for (let b = this.bucketOf(from); b <= last; b++) {
      for (const n of this.buckets.get(b) ?? []) {
        if (found.has(n)) continue;
        if (this.spans[2 * n + 1]! > from && this.spans[2 * n]! < to) found.add(n);
      }
    }
    return [...found].sort((a, b) => a - b).map((n) => this.items[n]!);
  }

  private bucketOf(y: number): number {
    return Math.floor(y / this.bucketHeight);
  }
}
