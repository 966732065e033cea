// Every topic and branch of a layout as elements placed at their boxes, independent of what the
// screen shows: the screen keeps elements only near the view, so drawing the whole map (an image
// export) builds its own from the layout, the same topic element and branch the map shows, in pre-order.
import type { LayoutResult, TopicRect } from '../layout';
import type { MapDocument, Topic } from '../model';
import { branchClass, edgePath } from './edgePath';
import { hiddenCount } from './shown';
import { createTopicElement } from './topicElement';

/**
 * One element per laid-out topic of `ids` (all of them, in pre-order, by default), absolutely
 * placed at its box's corner in world pixels, without identifiers.
 */
export function layoutTopicElements(doc: MapDocument, layout: LayoutResult, ids: Iterable<string> = layout.order): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const id of ids) {
    const r = layout.rects.get(id);
    const topic = doc.nodes.get(id);
    if (r && topic) out.push(layoutTopicElement(topic, r, hiddenOf(doc, topic)));
  }
  return out;
}

/** What a collapsed topic's fold button counts: all its descendants; 0 for any other topic. */
export function hiddenOf(doc: MapDocument, topic: Topic): number {
  return topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, topic.id) : 0;
}

/** The element of one laid-out topic placed at its box (`r`), without an identifier; `hidden` as `hiddenOf` counts. */
export function layoutTopicElement(topic: Topic, r: TopicRect, hidden: number): HTMLElement {
  const el = createTopicElement({ topic, depth: r.depth, hidden, selected: false, editing: false });
  // A drawing of the map is not a second tree for assistive technology, nor a target of the page's identifiers.
  el.removeAttribute('id');
  el.setAttribute('aria-hidden', 'true');
  el.setAttribute('data-side', String(r.side));
  el.style.cssText = topicPlacement(r);
  return el;
}

/**
 * The inline style that places a topic's element at its box's corner in world pixels. Sized by its
 * contents as on screen: a box held to the laid-out width would wrap a title whose text measures a
 * fraction of a pixel wider where the drawing is made.
 */
export function topicPlacement(r: Pick<TopicRect, 'x' | 'y'>): string {
  return `position:absolute;left:${r.x}px;top:${r.y}px;margin:0`;
}

/**
 * One path per laid-out topic of `ids` (all of them by default) that has a parent, as the map draws
 * its branch at rest.
 */
export function layoutBranchPaths(layout: LayoutResult, ids: Iterable<string> = layout.order): SVGPathElement[] {
  const out: SVGPathElement[] = [];
  for (const id of ids) {
    const branch = layoutBranch(layout, id);
    if (branch) out.push(branchPathElement(branch.d, branch.className));
  }
  return out;
}

/** The path data and classes of the branch that ends at a laid-out topic; null for one without a laid-out parent. */
export function layoutBranch(layout: LayoutResult, id: string): { d: string; className: string } | null {
  const c = layout.rects.get(id);
  const p = c?.parentId != null ? layout.rects.get(c.parentId) : undefined;
  if (!c || !p) return null;
  return { d: edgePath(layout.edgeKind, p, c, c.side), className: branchClass(c.depth) };
}

export function branchPathElement(d: string, className: string): SVGPathElement {
  const el = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  el.setAttribute('d', d);
  el.setAttribute('class', className);
  return el;
}
