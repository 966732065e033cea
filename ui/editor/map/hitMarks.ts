// Marks the search hits in the map while the search bar is open, and the current hit (during a
// presentation the presented topic) with "is-current" on its topic element. The other hits near the
// view are outlined by one path in a layer of its own over the topics: a keystroke that changes
// hundreds of hits then restyles one element and repaints that layer alone, not the topic layer with
// every topic in it. The outlines follow the boxes at every paint of the renderer, as the boxes move
// and as topic elements come and go with the view.
import type { Rect } from '../layout';
import { overlaps } from './culling';
import type { MapRenderer } from './renderer';
import type { ViewStore } from './viewStore';
import { topicElementId } from './topicElement';

const SVG_NS = 'http://www.w3.org/2000/svg';
/** The outline's centre line from the box, as the topics' own outline: 1 px at a 3 px offset. */
export const HIT_OUTSET = 3.5;
/** The corner radius of a topic of each level (root, main topic, other), from the theme. */
const RADII = ['--radius-lg', '--radius-md', '--radius-sm'] as const;

/** What the marks read from the renderer. */
export type HitMarkSource = Pick<MapRenderer, 'elements' | 'painters' | 'rectOf' | 'nearArea'>;

/**
 * A closed outline around a box, `HIT_OUTSET` outside it, its corners rounded by the box's corner
 * radius `r` plus the outset (at most half the shorter side), drawn clockwise from its top edge.
 */
export function outlinePath(b: Rect, r: number): string {
  const x0 = b.x - HIT_OUTSET;
  const y0 = b.y - HIT_OUTSET;
  const x1 = b.x + b.w + HIT_OUTSET;
  const y1 = b.y + b.h + HIT_OUTSET;
  const k = Math.max(0, Math.min(r > 0 ? r + HIT_OUTSET : 0, (x1 - x0) / 2, (y1 - y0) / 2));
  const arc = (x: number, y: number) => `A${k} ${k} 0 0 1 ${x} ${y}`;
  return `M${x0 + k} ${y0}H${x1 - k}${arc(x1, y0 + k)}V${y1 - k}${arc(x1 - k, y1)}H${x0 + k}${arc(x0, y1 - k)}V${y0 + k}${arc(x0 + k, y0)}Z`;
}

/**
 * Draws the outlines into `layer` (an SVG element in the world layer, over the topics) for the
 * topics of `renderer` that have an element in `nodes`; answers the function that removes them.
 */
export function installHitMarks(layer: SVGSVGElement, nodes: HTMLElement, view: ViewStore, renderer: HitMarkSource): () => void {
  let hits: ReadonlySet<string> = new Set<string>();
  let current: string | null = null;
  const outline = layer.ownerDocument.createElementNS(SVG_NS, 'path');
  outline.setAttribute('class', 'qv-hitmark');
  let drawn = '';
  /** Read from the theme at the first outline: reading a style later could cost a keystroke a restyle. */
  let radii: number[] | null = null;
  const elementOf = (id: string): HTMLElement | null => nodes.ownerDocument.getElementById(topicElementId(id));

  const draw = (): void => {
    if (hits.size === 0 && drawn === '') return;
    const elements = renderer.elements;
    const near = renderer.nearArea;
    let d = '';
    const mark = (id: string): void => {
      const el = id === current ? undefined : elements.get(id);
      if (!el) return;
      const r = renderer.rectOf(id);
      if (r === null || (near !== null && !overlaps(near, r))) return;
      if (radii === null) {
        const style = getComputedStyle(layer);
        radii = RADII.map((name) => parseFloat(style.getPropertyValue(name)) || 0);
      }
      const level = el.classList.contains('qv-node--l0') ? 0 : el.classList.contains('qv-node--l1') ? 1 : 2;
      d += outlinePath(r, radii[level]!);
    };
    // Most hits of a big map have no element: the fewer of the two sets is walked.
    if (hits.size <= elements.size) for (const id of hits) mark(id);
    else for (const id of elements.keys()) if (hits.has(id)) mark(id);
    if (d === drawn) return;
    drawn = d;
    if (d === '') outline.remove();
    else {
      outline.setAttribute('d', d);
      if (!outline.isConnected) layer.append(outline);
    }
  };

  const write = (): void => {
    const s = view.getState();
    hits = s.searchOpen ? new Set(s.hitIds) : new Set<string>();
    const nextCurrent = s.searchOpen ? (s.hitIds[s.hitIndex] ?? null) : s.presenting ? s.presentId : null;
    if (current !== nextCurrent) {
      if (current !== null) elementOf(current)?.classList.remove('is-current');
      if (nextCurrent !== null) elementOf(nextCurrent)?.classList.add('is-current');
      current = nextCurrent;
    }
    draw();
  };

  // An element that arrives, or is recycled for another topic (its data-id changes), carries the
  // current mark if it shows the current topic.
  const markAdded = (records: MutationRecord[]): void => {
    if (current === null) return;
    for (const r of records) {
      const arrived = r.type === 'attributes' ? [r.target] : r.addedNodes;
      for (const n of arrived) {
        if (!(n instanceof HTMLElement)) continue;
        const els = n.classList.contains('qv-node') ? [n] : n.querySelectorAll<HTMLElement>('.qv-node');
        for (const el of els) if (el.dataset.id !== undefined) el.classList.toggle('is-current', el.dataset.id === current);
      }
    }
  };
  const observer = typeof MutationObserver === 'function' ? new MutationObserver(markAdded) : null;
  observer?.observe(nodes, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-id'] });
  const painter = (): void => draw();
  renderer.painters.add(painter);
  write();
  const unsubscribe = view.subscribe((s, prev) => {
    if (
      s.searchOpen !== prev.searchOpen ||
      s.hitIds !== prev.hitIds ||
      s.hitIndex !== prev.hitIndex ||
      s.presenting !== prev.presenting ||
      s.presentId !== prev.presentId
    ) {
      write();
    }
  });
  return () => {
    unsubscribe();
    observer?.disconnect();
    renderer.painters.delete(painter);
    outline.remove();
  };
}

