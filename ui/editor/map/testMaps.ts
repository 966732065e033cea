// Small maps with readable identifiers, laid out with fixed box sizes, for the map's unit tests.
import { computeLayout, type LayoutResult, type TopicRect } from '../layout';
import { createTopic, makeDocument, type LayoutKind, type MapDocument, type Topic } from '../model';
import { layoutSourceOf } from './shown';

/** A topic and its children: "A" or ["A", [children…]]; a trailing "+" marks a collapsed topic. */
export type TreeShorthand = string | readonly [string, readonly TreeShorthand[]];

export function mapOf(tree: TreeShorthand, layout: LayoutKind = 'balanced'): MapDocument {
  const topics: Topic[] = [];
  const stack: { tree: TreeShorthand; parentId: string | null }[] = [{ tree, parentId: null }];
  while (stack.length > 0) {
    const { tree: s, parentId } = stack.pop()!;
    const [name, kids] = typeof s === 'string' ? [s, []] : s;
    const collapsed = name.endsWith('+');
    const id = collapsed ? name.slice(0, -1) : name;
    const childIds = kids.map((k) => (typeof k === 'string' ? k : k[0]).replace(/\+$/, ''));
    topics.push(createTopic({ id, parentId, childIds, title: id, collapsed }));
    for (let i = kids.length - 1; i >= 0; i--) stack.push({ tree: kids[i]!, parentId: id });
  }
  return makeDocument({ id: 'doc', rootId: topics[0]!.id, nodes: topics, layout });
}

/** The document laid out with every box 80 × 24 (the shown root 120 × 40). */
export function laidOut(doc: MapDocument, focusRootId: string | null = null): LayoutResult {
  return computeLayout({
    source: layoutSourceOf(doc),
    rootId: focusRootId,
    sizeOf: (_id, depth) => (depth === 0 ? { w: 120, h: 40 } : { w: 80, h: 24 }),
  });
}

/** A layout made of given boxes, in the given order, for geometry that must be exact. */
export function boxes(list: readonly (readonly [string, number, number, number, number])[], edgeKind: LayoutResult['edgeKind'] = 'curve'): LayoutResult {
  const rects = new Map<string, TopicRect>();
  for (const [id, x, y, w, h] of list) rects.set(id, { id, parentId: null, x, y, w, h, depth: 0, side: 0 });
  return { kind: 'balanced', edgeKind, rootId: list[0]![0], order: list.map((b) => b[0]), rects, bbox: { x: 0, y: 0, w: 0, h: 0 } };
}
