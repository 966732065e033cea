// The topic slots of the nodes layer, kept in pre-order inside chunks of a few dozen slots each.
// A chunk contains its own layout: adding or removing one topic re-lays out its chunk and the
// short list of chunks, instead of walking every slot of a map of thousands of topics.
// The slot that holds the keyboard focus (a title being typed) is never moved: a focused element
// taken out of the page, even to be put back at once, loses the focus, and the keys typed next
// would go nowhere.

/** A chunk is filled to this many slots when slots are appended, and split past twice as many. */
export const CHUNK_SLOTS = 64;
export const CHUNK_CLASS = 'qv-node-chunk';

export class SlotChunks {
  constructor(private readonly layer: HTMLElement) {}

  /** Puts a slot right after another one of the layer. */
  insertAfter(slot: HTMLElement, after: HTMLElement): void {
    const chunk = after.parentElement!;
    chunk.insertBefore(slot, after.nextSibling);
    this.splitIfFull(chunk);
  }

  /** Puts a slot after every other slot of the layer. */
  append(slot: HTMLElement): void {
    const chunks = this.chunks();
    let last = chunks[chunks.length - 1];
    if (!last || last.childElementCount >= CHUNK_SLOTS) last = this.newChunk(null);
    last.append(slot);
  }

  /** Takes a slot out, with its chunk when it was the last one there. */
  remove(slot: HTMLElement): void {
    const chunk = slot.parentElement;
    slot.remove();
    if (chunk && chunk.classList.contains(CHUNK_CLASS) && chunk.firstChild === null) chunk.remove();
  }

  /** Takes every slot out at once, with the chunks. */
  clear(): void {
    for (const chunk of this.chunks()) chunk.remove();
  }

  /**
   * Puts the slots in the given order (which holds every slot of the layer) with as few moves as
   * a single pass allows. False when the focused slot had to stay out of its place: arrange again
   * once the focus has left it.
   */
  arrange(slots: readonly HTMLElement[]): boolean {
    const chunks = this.chunks();
    const focused = this.focusedSlot();
    let inPlace = true;
    let ci = 0;
    let cursor: ChildNode | null = chunks[0]?.firstChild ?? null;
    for (const slot of slots) {
      while (cursor === null && ci < chunks.length - 1) cursor = chunks[++ci]!.firstChild;
      if (cursor === slot) {
        cursor = slot.nextSibling;
        continue;
      }
      if (slot === focused) {
        inPlace = false;
        continue;
      }
      if (cursor !== null) {
        chunks[ci]!.insertBefore(slot, cursor);
        continue;
      }
      let last = chunks[chunks.length - 1];
      if (!last || last.childElementCount >= CHUNK_SLOTS) {
        last = this.newChunk(null);
        chunks.push(last);
        ci = chunks.length - 1;
      }
      last.append(slot);
    }
    for (const chunk of chunks) {
      if (chunk.firstChild === null) chunk.remove();
      else this.splitIfFull(chunk);
    }
    return inPlace;
  }

  /** The slot of this layer that holds the keyboard focus, if any. */
  private focusedSlot(): Element | null {
    let el: Element | null = this.layer.ownerDocument.activeElement;
    while (el !== null && el.parentElement !== null && !(el.parentElement.classList.contains(CHUNK_CLASS) && el.parentElement.parentElement === this.layer)) el = el.parentElement;
    return el?.parentElement ? el : null;
  }

  private chunks(): HTMLElement[] {
    const out: HTMLElement[] = [];
    for (let c = this.layer.firstElementChild; c; c = c.nextElementSibling) {
      if (c.classList.contains(CHUNK_CLASS)) out.push(c as HTMLElement);
    }
    return out;
  }

  private newChunk(before: ChildNode | null): HTMLElement {
    const chunk = this.layer.ownerDocument.createElement('div');
    chunk.className = CHUNK_CLASS;
    // Chunks go before anything else in the layer (a leaving topic's clone paints above them).
    this.layer.insertBefore(chunk, before ?? this.afterLastChunk());
    return chunk;
  }

  private afterLastChunk(): ChildNode | null {
    let last: Element | null = null;
    for (let c = this.layer.firstElementChild; c; c = c.nextElementSibling) if (c.classList.contains(CHUNK_CLASS)) last = c;
    return last ? last.nextSibling : this.layer.firstChild;
  }

  private splitIfFull(chunk: HTMLElement): void {
    const focused = this.focusedSlot();
    while (chunk.childElementCount > 2 * CHUNK_SLOTS) {
      const kept = chunk.children[CHUNK_SLOTS]!;
      if (focused !== null && focused.parentElement === chunk && kept.compareDocumentPosition(focused) !== Node.DOCUMENT_POSITION_PRECEDING) {
        // The focused slot is in the second half: the first CHUNK_SLOTS move to a chunk before.
        const before = this.newChunk(chunk);
        for (let k = 0; k < CHUNK_SLOTS; k++) before.append(chunk.firstElementChild!);
        continue;
      }
      const next = this.newChunk(chunk.nextSibling);
      // The second half moves; the first CHUNK_SLOTS stay.
      let moving: Element | null = kept;
      while (moving) {
        const following: Element | null = moving.nextElementSibling;
        next.append(moving);
        moving = following;
      }
      chunk = next;
    }
  }
}
