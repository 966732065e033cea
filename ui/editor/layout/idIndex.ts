import { slotAfterAdding } from './insertedSlots';
import { copyTable } from './spareColumns';

/**
 * Identifier → slot for the topics of one layout: open addressing with linear probing
 * over one typed array. Building a `Map` of 100,000 strings costs more than the whole
 * tidy placement; this table costs a string hash and, mostly, one probe per topic.
 */
export class IdIndex {
  /**
   * The identifier of every slot, in one array made at the expected size: growing an array to
   * 100,000 entries by steps, or joining parts of it afterwards, copies it again each time.
   */
  #ids: string[];
  #size = 0;
  /** True once `ids` handed the array out: the next `add` writes to a copy, so what was handed out stays. */
  #shared = false;
  /**
   * Two numbers per cell: slot + 1 (0 for an empty cell) and the identifier's hash,
   * side by side so that a probe compares hashes without leaving the cell.
   */
  #cells: Int32Array = new Int32Array(2 * 512);
  /** Cell count - 1; the cell count is a power of two. */
  #mask = 511;

  /** `expected`: about how many identifiers will be added, so that the table is made large enough at once. */
  constructor(expected = 0) {
    this.#ids = expected > 0 ? new Array<string>(expected) : [];
    let cells = 512;
    while (cells < 2 * expected + 2) cells *= 2;
    if (cells > 512) {
      this.#cells = new Int32Array(2 * cells);
      this.#mask = cells - 1;
    }
  }

  get size(): number {
    return this.#size;
  }

  /** The identifiers in slot order. */
  get ids(): readonly string[] {
    const ids = this.#ids;
    // Room made for more than came is given back.
    if (ids.length !== this.#size) ids.length = this.#size;
    this.#shared = true;
    return ids;
  }

  /** The identifier of a slot. */
  idAt(slot: number): string {
    return this.#ids[slot]!;
  }

  /** Adds `id` as the next slot and returns that slot, or -1 when `id` is there already. */
  add(id: string): number {
    const hash = hashOf(id);
    const cells = this.#cells;
    const mask = this.#mask;
    let cell = hash & mask;
    for (let at = cells[2 * cell]!; at !== 0; at = cells[2 * cell]!) {
      if (cells[2 * cell + 1] === hash && this.idAt(at - 1) === id) return -1;
      cell = (cell + 1) & mask;
    }
    if (this.#shared) {
      this.#ids = this.#ids.slice(0, this.#size);
      this.#shared = false;
    }
    const slot = this.#size++;
    if (slot < this.#ids.length) this.#ids[slot] = id;
    else this.#ids.push(id);
    cells[2 * cell] = slot + 1;
    cells[2 * cell + 1] = hash;
    // Keep the table at most half full.
    if ((slot + 1) * 2 > mask) this.#grow();
    return slot;
  }

  /** The slot of `id`, or -1. */
  slotOf(id: string): number {
    const hash = hashOf(id);
    const cells = this.#cells;
    const mask = this.#mask;
    for (let cell = hash & mask, at = cells[2 * cell]!; at !== 0; at = cells[2 * cell]!) {
      if (cells[2 * cell + 1] === hash && this.idAt(at - 1) === id) return at - 1;
      cell = (cell + 1) & mask;
    }
    return -1;
  }

  /**
   * A copy with `id` (not present) at `slot` and the slots from there on one further: cheaper than
   * adding every identifier again, since no other identifier is hashed.
   */
  withInserted(slot: number, id: string): IdIndex {
    return this.withInsertedMany([slot], [id]);
  }

  /**
   * A copy with the identifiers `ids` (none present, none twice) at the slots `slots` of the copy,
   * which ascend; the other identifiers keep their order in the slots left.
   */
  withInsertedMany(slots: readonly number[], ids: readonly string[]): IdIndex {
    const copy = new IdIndex();
    const old = this.ids;
    // The old identifiers between two new ones keep their order: copied a run at a time, each
    // moving by the count of new ones before it.
    const parts: (string | readonly string[])[] = [];
    let from = 0;
    for (let k = 0; k <= slots.length; k++) {
      const to = k < slots.length ? slots[k]! - k : old.length;
      if (to < from || to > old.length) throw new Error(`no slot ${slots[k]} among ${old.length + slots.length}`);
      if (to > from) parts.push(old.slice(from, to));
      if (k < slots.length) parts.push(ids[k]!);
      from = to;
    }
    const all = ([] as string[]).concat(...parts);
    copy.#ids = all;
    copy.#size = all.length;
    const cells = copyTable(this.#cells);
    movePastInserted(cells, slots);
    copy.#cells = cells;
    copy.#mask = this.#mask;
    while (copy.#size * 2 > copy.#mask) copy.#grow();
    for (let k = 0; k < slots.length; k++) {
      const hash = hashOf(ids[k]!);
      const table = copy.#cells;
      let cell = hash & copy.#mask;
      while (table[2 * cell] !== 0) cell = (cell + 1) & copy.#mask;
      table[2 * cell] = slots[k]! + 1;
      table[2 * cell + 1] = hash;
    }
    return copy;
  }

  #grow(): void {
    const old = this.#cells;
    const count = old.length; // twice the old cell count: the new cell count
    const cells = new Int32Array(2 * count);
    const mask = count - 1;
    for (let k = 0; k < old.length; k += 2) {
      const at = old[k]!;
      if (at === 0) continue;
      const hash = old[k + 1]!;
      let cell = hash & mask;
      while (cells[2 * cell] !== 0) cell = (cell + 1) & mask;
      cells[2 * cell] = at;
      cells[2 * cell + 1] = hash;
    }
    this.#cells = cells;
    this.#mask = mask;
  }
}

/**
 * Moves the slots held in the cells (slot + 1, 0 for an empty cell) past the new slots `slots`
 * (ascending): each by the count of new slots at or before where it lands.
 */
function movePastInserted(cells: Int32Array, slots: readonly number[]): void {
  if (slots.length === 1) {
    // Mostly one: every slot from there on moves by one.
    const at = slots[0]!;
    for (let c = 0; c < cells.length; c += 2) {
      const held = cells[c]!;
      if (held > at) cells[c] = held + 1;
    }
    return;
  }
  for (let c = 0; c < cells.length; c += 2) {
    const held = cells[c]!;
    if (held > 0) cells[c] = slotAfterAdding(held - 1, slots) + 1;
  }
}

/** FNV-1a over the UTF-16 code units, with a final mix so that the low bits spread. */
function hashOf(s: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193);
  h ^= h >>> 15;
  h = Math.imul(h, 0x2c1b3c6d);
  return h ^ (h >>> 12);
}
