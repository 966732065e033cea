// Every topic and branch of a layout as elements placed at their boxes, independent of what the
// screen shows: the screen keeps elements only near the view, so drawing the whole map (an image
// export) builds its own from the layout, the same topic element and branch the map shows, in pre-order.
import type { LayoutResult } from '../layout';
import type { MapDocument } from '../model';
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
    if (!r || !topic) continue;
    const hidden = topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, id) : 0;
    const el = createTopicElement({ topic, depth: r.depth, hidden, selected: false, editing: false });
    // A drawing of the map is not a second tree for assistive technology, nor a target of the page's identifiers.
    el.removeAttribute('id');
    el.setAttribute('aria-hidden', 'true');
    el.setAttribute('data-side', String(r.side));
    // Sized by its contents as on screen: a box held to the laid-out width would wrap a title whose
    // text measures a fraction of a pixel wider where the drawing is made.
    el.style.cssText = `position:absolute;left:${r.x}px;top:${r.y}px;margin:0`;
    out.push(el);
  }
  return out;
}

/**
 * One path per laid-out topic of `ids` (all of them by default) that has a parent, as the map draws
 * its branch at rest.
 */
export function layoutBranchPaths(layout: LayoutResult, ids: Iterable<string> = layout.order): SVGPathElement[] {
  const out: SVGPathElement[] = [];
  for (const id of ids) {
    const c = layout.rects.get(id);
    const p = c?.parentId != null ? layout.rects.get(c.parentId) : undefined;
    if (!c || !p) continue;
    const el = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    el.setAttribute('d', edgePath(layout.edgeKind, p, c, c.side));
    el.setAttribute('class', branchClass(c.depth));
    out.push(el);
  }
  return out;
}
