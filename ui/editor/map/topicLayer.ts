// The topic elements of the map: one per shown topic, in pre-order, kept in step with the document
// by comparing each topic's record with the one its element shows, so that a change rewrites only
// the elements of the topics it touched. Each element sits in its own zero-size slot with layout
// and size containment: a title that changes then re-lays out its own topic only, not the other
// thousands of boxes in the same layer; the slots sit in chunks, so adding or removing a topic does
// not walk them all either.
import type { MapDocument, Selection } from '../model';
import type { Depths, MapRenderer } from './renderer';
import { hiddenCount, type ShownInsertion } from './shown';
import { SlotChunks } from './slotChunks';
import { createTopicElement, updateTopicElement, type TopicElementState } from './topicElement';

export class TopicLayer {
  private readonly states = new Map<string, TopicElementState>();
  private readonly els = new Map<string, HTMLElement>();
  private readonly slots = new Map<string, HTMLElement>();
  private readonly chunks: SlotChunks;
  private order: string[] = [];
  private selected = new Set<string>();
  private editingId: string | null = null;

  constructor(
    layer: HTMLElement,
    private readonly renderer: MapRenderer,
  ) {
    this.chunks = new SlotChunks(layer);
  }

  /** The element of a shown topic. */
  elementOf(id: string): HTMLElement | undefined {
    return this.els.get(id);
  }

  /**
   * Brings the elements in step with the shown topics of a document and the selection; answers
   * the topics whose elements were made or written.
   */
  sync(doc: MapDocument, depths: Depths, selection: Selection): string[] {
    this.selected = new Set(selection.ids);
    this.editingId = selection.editingId;
    const created: string[] = [];
    const written: string[] = [];
    const order: string[] = new Array<string>(depths.size);
    let moved = depths.size !== this.order.length;
    let i = 0;
    for (const [id, depth] of depths) {
      if (this.order[i] !== id) moved = true;
      order[i++] = id;
      const topic = doc.nodes.get(id)!;
      const next: TopicElementState = {
        topic,
        depth,
        hidden: topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, id) : 0,
        selected: this.selected.has(id),
        editing: this.editingId === id,
      };
      const prev = this.states.get(id);
      if (!prev) {
        const el = createTopicElement(next);
        const slot = document.createElement('div');
        slot.className = 'qv-node-slot';
        slot.append(el);
        this.els.set(id, el);
        this.slots.set(id, slot);
        created.push(id);
      } else if (!sameState(prev, next)) {
        updateTopicElement(this.els.get(id)!, next, prev);
        written.push(id);
      }
      this.states.set(id, next);
    }
    if (created.length > 0 || this.states.size !== depths.size) {
      for (const id of [...this.states.keys()]) if (!depths.has(id)) this.drop(id);
    }
    if (moved) this.arrange(order);
    this.order = order;
    for (const id of created) this.renderer.register(id, this.els.get(id)!);
    for (const id of created) written.push(id);
    return written;
  }

  /**
   * Follows the insertion of one childless topic that `shownInsertion` found: makes its element,
   * puts it after that of the topic before it, and brings the parent's element and the selection
   * in step. Answers the topics whose elements were made or written; the same as `sync` would.
   */
  insert(doc: MapDocument, insertion: ShownInsertion, selection: Selection): string[] {
    const { id, parentId, after, depths } = insertion;
    const topic = doc.nodes.get(id)!;
    const el = createTopicElement({ topic, depth: depths.get(id)!, hidden: 0, selected: false, editing: false });
    const slot = document.createElement('div');
    slot.className = 'qv-node-slot';
    slot.append(el);
    this.states.set(id, { topic, depth: depths.get(id)!, hidden: 0, selected: false, editing: false });
    this.els.set(id, el);
    this.slots.set(id, slot);
    this.chunks.insertAfter(slot, this.slots.get(after)!);
    this.order.splice(this.order.indexOf(after) + 1, 0, id);
    this.renderer.register(id, el);
    const written = this.update(doc, [parentId], selection);
    if (!written.includes(id)) written.push(id);
    return written;
  }

  /**
   * Follows a change that keeps the shown topics, their order and depths: only the given topics
   * and the selection are looked at. Answers the topics whose elements were written. Such a change
   * adds, removes or moves no topic below a collapsed one, so a collapsed topic whose own children
   * stayed keeps its hidden count: typing in its title does not count its branch again.
   */
  update(doc: MapDocument, ids: Iterable<string>, selection: Selection): string[] {
    const written = this.select(selection);
    for (const id of ids) {
      const prev = this.states.get(id);
      const el = this.els.get(id);
      const topic = doc.nodes.get(id);
      if (!prev || !el || !topic) continue;
      const kept = topic.collapsed === prev.topic.collapsed && topic.childIds === prev.topic.childIds;
      const next: TopicElementState = {
        ...prev,
        topic,
        hidden: kept ? prev.hidden : topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, id) : 0,
      };
      if (sameState(prev, next)) continue;
      updateTopicElement(el, next, prev);
      this.states.set(id, next);
      written.push(id);
    }
    return written;
  }

  /**
   * Follows a change of the selection alone: only the elements whose state changes are written.
   * Answers those topics.
   */
  select(selection: Selection): string[] {
    const next = new Set(selection.ids);
    const touched = new Set<string>();
    for (const id of this.selected) if (!next.has(id)) touched.add(id);
    for (const id of next) if (!this.selected.has(id)) touched.add(id);
    if (selection.editingId !== this.editingId) {
      if (this.editingId !== null) touched.add(this.editingId);
      if (selection.editingId !== null) touched.add(selection.editingId);
    }
    this.selected = next;
    this.editingId = selection.editingId;
    const written: string[] = [];
    for (const id of touched) {
      const prev = this.states.get(id);
      const el = this.els.get(id);
      if (!prev || !el) continue;
      const state: TopicElementState = { ...prev, selected: next.has(id), editing: selection.editingId === id };
      updateTopicElement(el, state, prev);
      this.states.set(id, state);
      written.push(id);
    }
    return written;
  }

  /** Removes every element. */
  dispose(): void {
    for (const id of [...this.states.keys()]) this.drop(id);
    this.order = [];
  }

  private drop(id: string): void {
    const el = this.els.get(id);
    const slot = this.slots.get(id);
    this.states.delete(id);
    this.els.delete(id);
    this.slots.delete(id);
    if (!el || !slot) return;
    this.chunks.remove(slot);
    el.remove();
    this.renderer.register(id, null, el);
  }

  /** Puts the elements in the given order with as few moves as a single pass allows. */
  private arrange(order: readonly string[]): void {
    this.chunks.arrange(order.map((id) => this.slots.get(id)!));
  }
}

function sameState(a: TopicElementState, b: TopicElementState): boolean {
  return a.topic === b.topic && a.depth === b.depth && a.hidden === b.hidden && a.selected === b.selected && a.editing === b.editing;
}
