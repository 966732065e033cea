// Marks the search hits in the map: "is-hit" on every hit's topic element and "is-current" on the
// current one, while the search bar is open; during a presentation "is-current" marks the presented
// topic (the search bar is closed then). Topic elements come and go as the view moves, so an
// element added to the topic layer is marked when it arrives; only the changed hits are touched.
import type { ViewStore } from './viewStore';
import { topicElementId } from './topicElement';

/** Above this many old and new hits together, the marks are written by walking the elements. */
const WALK_ABOVE = 256;

/**
 * `elements` maps each topic shown with an element to that element (the renderer's): a keystroke
 * then compares two sets per element and touches only the elements whose mark changes, without
 * querying the page or reading an attribute of each.
 */
export function installHitMarks(nodes: HTMLElement, view: ViewStore, elements: ReadonlyMap<string, HTMLElement>): () => void {
  let hits = new Set<string>();
  let current: string | null = null;
  const elementOf = (id: string): HTMLElement | null => nodes.ownerDocument.getElementById(topicElementId(id));

  const write = (): void => {
    const s = view.getState();
    const nextHits = s.searchOpen ? new Set(s.hitIds) : new Set<string>();
    const nextCurrent = s.searchOpen ? (s.hitIds[s.hitIndex] ?? null) : s.presenting ? s.presentId : null;
    if (hits.size + nextHits.size > WALK_ABOVE) {
      // Most hits of a big map have no element: walking the few elements there are is cheaper than
      // looking up every hit. Every element's mark follows `hits` (those arriving are marked from
      // it), so an element whose topic is a hit before and after is left alone.
      for (const [id, el] of elements) {
        const on = nextHits.has(id);
        if (on !== hits.has(id)) el.classList.toggle('is-hit', on);
      }
    } else {
      for (const id of hits) if (!nextHits.has(id)) elementOf(id)?.classList.remove('is-hit');
      for (const id of nextHits) if (!hits.has(id)) elementOf(id)?.classList.add('is-hit');
    }
    if (current !== nextCurrent) {
      if (current !== null) elementOf(current)?.classList.remove('is-current');
      if (nextCurrent !== null) elementOf(nextCurrent)?.classList.add('is-current');
    }
    hits = nextHits;
    current = nextCurrent;
  };

  const markAdded = (records: MutationRecord[]): void => {
    if (hits.size === 0 && current === null) return;
    for (const r of records) {
      // A recycled element shows another topic: its data-id changes.
      const arrived = r.type === 'attributes' ? [r.target] : r.addedNodes;
      for (const n of arrived) {
        if (!(n instanceof HTMLElement)) continue;
        const els = n.classList.contains('qv-node') ? [n] : n.querySelectorAll<HTMLElement>('.qv-node');
        for (const el of els) {
          const id = el.dataset.id ?? null;
          if (id === null) continue;
          el.classList.toggle('is-hit', hits.has(id));
          el.classList.toggle('is-current', id === current);
        }
      }
    }
  };
  const observer = typeof MutationObserver === 'function' ? new MutationObserver(markAdded) : null;
  observer?.observe(nodes, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-id'] });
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
  };
}
