import type { LayoutKind, LayoutSource, LayoutTopic } from './types';

/** The parts of a map document that the layout reads, in the document's own shape. */
export interface LayoutDocument {
  readonly rootId: string;
  readonly layout: LayoutKind;
  readonly nodes: Readonly<Record<string, LayoutTopic>>;
  readonly boundaries: Readonly<Record<string, { readonly nodeId: string }>>;
}

/** A layout source over a document whose topics and boundaries are plain records. */
export function sourceFromDocument(doc: LayoutDocument): LayoutSource {
  const { nodes } = doc;
  const carriers = new Set<string>();
  for (const key of Object.keys(doc.boundaries)) {
    const boundary = doc.boundaries[key];
    if (boundary !== undefined) carriers.add(boundary.nodeId);
  }
  return {
    rootId: doc.rootId,
    layout: doc.layout,
    // Own keys only: an identifier such as "__proto__" must not reach the prototype.
    topic: (id) => (Object.hasOwn(nodes, id) ? nodes[id] : undefined),
    hasBoundary: (id) => carriers.has(id),
    topicCount: Object.keys(nodes).length,
  };
}
