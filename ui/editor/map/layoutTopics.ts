// Every topic of a layout as an element placed at its box, independent of what the screen shows:
// the screen keeps elements only near the view, so drawing the whole map (an image export) builds
// its own from the layout, the same topic element the map shows, in pre-order.
import type { LayoutResult } from '../layout';
import type { MapDocument } from '../model';
import { hiddenCount } from './shown';
import { createTopicElement } from './topicElement';

/** One element per laid-out topic, absolutely placed at its box in world pixels, without identifiers. */
export function layoutTopicElements(doc: MapDocument, layout: LayoutResult): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const id of layout.order) {
    const r = layout.rects.get(id);
    const topic = doc.nodes.get(id);
    if (!r || !topic) continue;
    const hidden = topic.collapsed && topic.childIds.length > 0 ? hiddenCount(doc, id) : 0;
    const el = createTopicElement({ topic, depth: r.depth, hidden, selected: false, editing: false });
    // A drawing of the map is not a second tree for assistive technology, nor a target of the page's identifiers.
    el.removeAttribute('id');
    el.setAttribute('aria-hidden', 'true');
    el.setAttribute('data-side', String(r.side));
    el.style.cssText = `position:absolute;left:${r.x}px;top:${r.y}px;width:${r.w}px;height:${r.h}px;margin:0`;
    out.push(el);
  }
  return out;
}
