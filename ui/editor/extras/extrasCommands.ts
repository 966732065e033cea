// The editing commands of boundaries, summaries and relationships: each change one undo step with
// its own label, and the selection it leaves behind.
import { newId, topLevelIds, type DocumentStore, type MapDocument, type Selection } from '../model';
import { DEFAULT_BEND, type LabelKind } from './extrasGeometry';

const extraSelection = (id: string): Selection => ({ ids: [], anchorId: null, editingId: null, extraId: id });

/** The kind of a cross-branch element, or null when the document has none by that identifier. */
export function extraKind(doc: MapDocument, id: string): LabelKind | null {
  if (doc.summaries.has(id)) return 'summary';
  if (doc.boundaries.has(id)) return 'boundary';
  if (doc.relationships.has(id)) return 'relationship';
  return null;
}

/** Adds a boundary to every top-level selected topic without one; when all have one, removes them. */
export function toggleBoundaries(store: DocumentStore, ids: readonly string[]): boolean {
  const doc = store.doc;
  const tops = topLevelIds(doc, ids);
  if (tops.length === 0) return false;
  const owned = new Map<string, string[]>();
  for (const b of doc.boundaries.values()) owned.set(b.nodeId, [...(owned.get(b.nodeId) ?? []), b.id]);
  const missing = tops.filter((id) => !owned.has(id));
  if (missing.length > 0) {
    return store.batch('Add Boundary', () => {
      for (const nodeId of missing) store.dispatch({ type: 'boundary.set', boundary: { id: newId(), nodeId } });
      return true;
    });
  }
  return store.batch('Remove Boundary', () => {
    for (const id of tops) for (const b of owned.get(id) ?? []) store.dispatch({ type: 'boundary.remove', id: b });
    return true;
  });
}

/** Adds one summary per parent over its selected children; answers the new summaries' identifiers. */
export function addSummaries(store: DocumentStore, ids: readonly string[]): string[] {
  const doc = store.doc;
  const byParent = new Map<string, number[]>();
  for (const id of ids) {
    const t = doc.nodes.get(id);
    if (!t || t.parentId === null) continue;
    const at = doc.nodes.get(t.parentId)?.childIds.indexOf(id) ?? -1;
    if (at >= 0) byParent.set(t.parentId, [...(byParent.get(t.parentId) ?? []), at]);
  }
  const added: string[] = [];
  if (byParent.size === 0) return added;
  store.batch('Add Summary', () => {
    for (const [parentId, indices] of byParent) {
      const kids = doc.nodes.get(parentId)!.childIds;
      const id = newId();
      const summary = { id, parentId, fromId: kids[Math.min(...indices)]!, toId: kids[Math.max(...indices)]!, title: 'Summary' };
      if (store.dispatch({ type: 'summary.set', summary })) added.push(id);
    }
  });
  return added;
}

/** Adds a relationship with the default bend and selects it; never from a topic to itself. */
export function addRelationship(store: DocumentStore, fromId: string, toId: string): boolean {
  const doc = store.doc;
  if (fromId === toId || !doc.nodes.has(fromId) || !doc.nodes.has(toId)) return false;
  const id = newId();
  return store.dispatch({ type: 'relationship.set', relationship: { id, fromId, toId, bend: DEFAULT_BEND } }, { label: 'Add Relationship', select: extraSelection(id) });
}

/** Deletes a cross-branch element and selects the topic it hung on. */
export function deleteExtra(store: DocumentStore, id: string): boolean {
  const doc = store.doc;
  const s = doc.summaries.get(id);
  if (s) return store.dispatch({ type: 'summary.remove', id }, { label: 'Delete Summary', select: [s.fromId] });
  const b = doc.boundaries.get(id);
  if (b) return store.dispatch({ type: 'boundary.remove', id }, { label: 'Delete Boundary', select: [b.nodeId] });
  const r = doc.relationships.get(id);
  if (r) return store.dispatch({ type: 'relationship.remove', id }, { label: 'Delete Relationship', select: [r.fromId] });
  return false;
}

/** The text an element's label shows: a summary's title, else the label or nothing. */
export function labelTextOf(doc: MapDocument, id: string): string {
  return doc.summaries.get(id)?.title ?? doc.boundaries.get(id)?.label ?? doc.relationships.get(id)?.label ?? '';
}

/** Stores an edited label: white space runs made one space and trimmed; empty removes a label. */
export function setExtraLabel(store: DocumentStore, id: string, typed: string): boolean {
  const doc = store.doc;
  const text = typed.replace(/\s+/g, ' ').trim();
  if (text === labelTextOf(doc, id)) return false;
  const select = extraSelection(id);
  const s = doc.summaries.get(id);
  if (s) return store.dispatch({ type: 'summary.set', summary: { ...s, title: text } }, { label: 'Rename Summary', select });
  const b = doc.boundaries.get(id);
  if (b) {
    const { label: _dropped, ...rest } = b;
    return store.dispatch({ type: 'boundary.set', boundary: text === '' ? rest : { ...rest, label: text } }, { label: 'Label Boundary', select });
  }
  const r = doc.relationships.get(id);
  if (r) {
    const { label: _dropped, ...rest } = r;
    return store.dispatch({ type: 'relationship.set', relationship: text === '' ? rest : { ...rest, label: text } }, { label: 'Label Relationship', select });
  }
  return false;
}

/** Stores a relationship's bend, keeping it selected. */
export function setBend(store: DocumentStore, id: string, bend: number): boolean {
  const r = store.doc.relationships.get(id);
  if (!r || r.bend === bend) return false;
  return store.dispatch({ type: 'relationship.set', relationship: { ...r, bend } }, { label: 'Bend Relationship', select: extraSelection(id) });
}
