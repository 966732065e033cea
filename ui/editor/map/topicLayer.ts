// The topic elements of the map: only the shown topics near the view have one (the renderer says
// which, as boxes come near the view and leave it), plus the topics the user works on: the edited
// one, the anchor of the selection that the keyboard focus names, and the selected ones. Each is
// kept in step with the document by comparing the topic's record with the one its element shows,
// so that a change rewrites only the elements of the topics it touched. An element that leaves is
// kept for the next topic that comes near. Each element sits in its own zero-size slot, and the
// slots sit in chunks with layout and size containment, so a title that changes re-lays out its
// chunk only; the chunks hold the slots in pre-order, so that assistive technology reads the tree in
// order.
import { columnsFor } from '../layout';
import { sortPreorder, type MapDocument, type Selection, type Topic } from '../model';
import type { Depths, MapRenderer, TopicElementHost } from './renderer';
import { TreeDepths, hiddenCount } from './shown';
import { SlotChunks } from './slotChunks';
import { createTopicElement, updateTopicElement, type TopicElementState } from './topicElement';

/** More selected topics than this are not all kept on the page, only those near the view. */
export const MAX_KEPT_SELECTED = 500;
/** Elements kept for reuse once their topics left the view. */
const POOL_SIZE = 256;

interface Kept {
  readonly el: HTMLElement;
  readonly slot: HTMLElement;
  state: TopicElementState;
}

export class TopicLayer implements TopicElementHost {
  private readonly live = new Map<string, Kept>();
  /** Topics the renderer reported near the view. */
  private readonly near = new Set<string>();
  private readonly pool: Kept[] = [];
  private readonly chunks: SlotChunks;
  private doc: MapDocument | null = null;
  private depths: Depths = new Map();
  private selected = new Set<string>();
  private editingId: string | null = null;
  private anchorId: string | null = null;
  /** Set when an element was added out of pre-order. */
  private unordered = false;

  constructor(
    layer: HTMLElement,
    private readonly renderer: MapRenderer,
  ) {
    this.chunks = new SlotChunks(layer);
    renderer.host = this;
  }

  /** The element of a shown topic, when it has one. */
  elementOf(id: string): HTMLElement | undefined {
    return this.live.get(id)?.el;
  }

  /** The topics that have elements now. */
  get shownIds(): IterableIterator<string> {
    return this.live.keys();
  }

  /** Whether a topic is one the user works on: it keeps its element wherever its box is. */
  private pinned(id: string): boolean {
    return id === this.editingId || id === this.anchorId || (this.selected.size <= MAX_KEPT_SELECTED && this.selected.has(id));
  }

  /** The renderer reports a shown topic's box coming near the view (true) or leaving it. */
  setNear(id: string, near: boolean): void {
    if (near) {
      this.near.add(id);
      if (!this.live.has(id)) this.make(id);
    } else {
      this.near.delete(id);
      if (!this.pinned(id)) this.drop(id, false);
    }
  }

  /** Puts the elements added since the last call into pre-order. */
  settle(): void {
    if (!this.unordered || !this.doc) return;
    this.unordered = false;
    const ids = [...this.live.keys()];
    const depths = this.depths;
    if (depths instanceof TreeDepths) {
      // The shown topics' slots are their pre-order: no walk up from every element.
      const slots = ids.map((id) => depths.tree.index.slotOf(id));
      const order = ids.map((_, k) => k).sort((a, b) => slots[a]! - slots[b]!);
      this.unordered = !this.chunks.arrange(order.map((k) => this.live.get(ids[k]!)!.slot));
      return;
    }
    // Topics added since the shown tree was made: the layout made from this document orders them.
    const slots = this.layoutSlots();
    if (slots !== null) ids.sort((a, b) => slots.get(a)! - slots.get(b)!);
    else sortPreorder(this.doc, ids);
    this.unordered = !this.chunks.arrange(ids.map((id) => this.live.get(id)!.slot));
  }

  /**
   * Each element's slot in the renderer's layout when that layout was made from this document and
   * lays out every topic with an element: its slots are the pre-order, read without walking each
   * topic's path up to the root. Null otherwise (the document changed and was not laid out yet).
   */
  private layoutSlots(): Map<string, number> | null {
    const layout = this.renderer.layout;
    if (layout === null || this.renderer.doc !== this.doc) return null;
    const cols = columnsFor(layout);
    const slots = new Map<string, number>();
    for (const id of this.live.keys()) {
      const i = cols.slotOf(id);
      if (i < 0) return null;
      slots.set(id, i);
    }
    return slots;
  }

  /** Brings the elements in step with the shown topics of a document and the selection. */
  sync(doc: MapDocument, depths: Depths, selection: Selection): void {
    // Another map's elements go all at once, none kept: writing one through for a topic of the
    // new map costs more than making its element.
    if (this.doc !== null && this.doc.id !== doc.id) this.dropAll();
    this.doc = doc;
    this.depths = depths;
    this.take(selection);
    for (const id of [...this.near]) if (!depths.has(id)) this.near.delete(id);
    for (const [id, kept] of [...this.live]) {
      const depth = depths.get(id);
      if (depth === undefined) {
        this.drop(id, true);
        continue;
      }
      const topic = doc.nodes.get(id)!;
      this.write(kept, { topic, depth, hidden: hiddenOf(doc, id, topic), selected: this.selected.has(id), editing: this.editingId === id });
    }
    this.makePinned();
    // A move keeps the elements but can change their order.
    this.unordered = true;
    this.settle();
  }

  /**
   * Follows the insertion of childless topics that `shownInsertions` found (`depths` shows them):
   * the changed topics' elements (the parents' among them) and the selection follow, and a new
   * topic gets an element when its box comes near the view or the user works on it. As for
   * `update`, the caller calls `settle` once the document is laid out.
   */
  insert(doc: MapDocument, depths: Depths, changed: Iterable<string>, selection: Selection): void {
    this.doc = doc;
    this.depths = depths;
    this.update(doc, changed, selection);
  }

  /**
   * Follows a change that keeps the shown topics, their order and depths: only the given topics
   * and the selection are looked at. Such a change adds, removes or moves no topic below a
   * collapsed one, so a collapsed topic whose own children stayed keeps its hidden count: typing
   * in its title does not count its branch again. Elements made meanwhile (the new topic's, the
   * selected one's) are put in order by `settle`, which the caller calls once the document is laid
   * out: the layout's slots give their order then, without a walk up from every element.
   */
  update(doc: MapDocument, ids: Iterable<string>, selection: Selection): void {
    this.doc = doc;
    this.follow(selection);
    for (const id of ids) {
      const kept = this.live.get(id);
      const topic = doc.nodes.get(id);
      if (!kept || !topic) continue;
      const prev = kept.state;
      const same = topic.collapsed === prev.topic.collapsed && topic.childIds === prev.topic.childIds;
      this.write(kept, { ...prev, topic, hidden: same ? prev.hidden : hiddenOf(doc, id, topic) });
    }
  }

  /** Follows a change of the selection alone: only the elements whose state changes are written. */
  select(selection: Selection): void {
    this.follow(selection);
    this.settle();
  }

  /** What `select` does but putting the elements in order. */
  private follow(selection: Selection): void {
    const before = this.selected;
    const editing = this.editingId;
    const anchor = this.anchorId;
    this.take(selection);
    const touched = new Set<string>();
    for (const id of before) if (!this.selected.has(id)) touched.add(id);
    for (const id of this.selected) if (!before.has(id)) touched.add(id);
    for (const id of [editing, anchor, this.editingId, this.anchorId]) if (id !== null) touched.add(id);
    for (const id of touched) {
      const kept = this.live.get(id);
      if (kept) {
        if (!this.pinned(id) && !this.near.has(id)) this.drop(id, false);
        else this.write(kept, { ...kept.state, selected: this.selected.has(id), editing: this.editingId === id });
      } else if (this.pinned(id)) this.make(id);
    }
    // Past the limit the selected topics are no longer kept; under it again, they are.
    if ((before.size > MAX_KEPT_SELECTED) !== (this.selected.size > MAX_KEPT_SELECTED)) {
      for (const id of [...this.live.keys()]) if (!this.pinned(id) && !this.near.has(id)) this.drop(id, false);
      this.makePinned();
    }
  }

  /** Removes every element. */
  dispose(): void {
    for (const id of [...this.live.keys()]) this.drop(id, false);
    this.pool.length = 0;
    this.near.clear();
    if (this.renderer.host === this) this.renderer.host = null;
  }

  /** Takes every element off the page at once, without exits: its map gives way to another. */
  private dropAll(): void {
    for (const [id, kept] of this.live) this.renderer.unregister(id, kept.el);
    this.live.clear();
    this.near.clear();
    this.pool.length = 0;
    this.chunks.clear();
  }

  private take(selection: Selection): void {
    this.selected = new Set(selection.ids);
    this.editingId = selection.editingId;
    this.anchorId = selection.anchorId;
  }

  private makePinned(): void {
    for (const id of [this.editingId, this.anchorId]) if (id !== null) this.make(id);
    if (this.selected.size <= MAX_KEPT_SELECTED) for (const id of this.selected) this.make(id);
  }

  private write(kept: Kept, next: TopicElementState): void {
    const prev = kept.state;
    if (sameState(prev, next)) return;
    updateTopicElement(kept.el, next, prev);
    kept.state = next;
  }

  /** Gives a shown topic its element: one kept from a topic that left, else a new one. */
  private make(id: string): void {
    const doc = this.doc;
    const depth = this.depths.get(id);
    const topic = doc?.nodes.get(id);
    if (!doc || depth === undefined || !topic || this.live.has(id)) return;
    const state: TopicElementState = { topic, depth, hidden: hiddenOf(doc, id, topic), selected: this.selected.has(id), editing: this.editingId === id };
    let kept = this.pool.pop();
    if (kept) {
      updateTopicElement(kept.el, state, kept.state);
      kept.state = state;
    } else {
      const el = createTopicElement(state);
      const slot = document.createElement('div');
      slot.className = 'qv-node-slot';
      slot.append(el);
      kept = { el, slot, state };
    }
    this.live.set(id, kept);
    this.chunks.append(kept.slot);
    this.unordered = true;
    this.renderer.register(id, kept.el);
  }

  /** Takes a topic's element off the page: `removed` when the topic is no longer shown (it plays its exit). */
  private drop(id: string, removed: boolean): void {
    const kept = this.live.get(id);
    if (!kept) return;
    this.live.delete(id);
    this.chunks.remove(kept.slot);
    if (removed) {
      this.near.delete(id);
      kept.el.remove();
      this.renderer.register(id, null, kept.el);
      return;
    }
    this.renderer.unregister(id, kept.el);
    // A title that was a field carries the field's state: such an element is not reused.
    if (this.pool.length < POOL_SIZE && !kept.el.querySelector('.qv-editable')) this.pool.push(kept);
  }
}

function hiddenOf(doc: MapDocument, id: string, topic: Topic): number {
  return topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, id) : 0;
}

function sameState(a: TopicElementState, b: TopicElementState): boolean {
  return a.topic === b.topic && a.depth === b.depth && a.hidden === b.hidden && a.selected === b.selected && a.editing === b.editing;
}
