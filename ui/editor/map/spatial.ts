// Spatial navigation over the laid-out boxes: which topic an arrow key moves to from a topic, in
// each layout's own sense of up, down, left and right.
import type { LayoutResult, Rect, TopicRect } from '../layout';
import type { Direction } from '../commands';
import type { MapDocument } from '../model';

/** The topic that an arrow key in a direction selects from a topic, or null for none. */
export function spatialTarget(doc: MapDocument, layout: LayoutResult, id: string, direction: Direction): string | null {
  const a = layout.rects.get(id);
  if (!a) return layout.rootId;
  switch (layout.edgeKind) {
    case 'curve': {
      if (direction === 'up' || direction === 'down') return nearestInDirection(layout, a, direction);
      const d = direction === 'right' ? 1 : -1;
      const toward = a.side === 0 ? nearestChild(doc, layout, a, 'y', d) : a.side === d ? nearestChild(doc, layout, a, 'y') : a.parentId;
      return toward ?? nearestInDirection(layout, a, direction);
    }
    case 'org':
      if (direction === 'down') return nearestChild(doc, layout, a, 'x') ?? nearestInDirection(layout, a, 'down');
      if (direction === 'up') return a.parentId;
      return nearestInDirection(layout, a, direction);
    case 'elbow': {
      if (direction === 'left') return a.parentId;
      if (direction === 'right') {
        const t = doc.nodes.get(id);
        if (!t || t.collapsed) return null;
        return t.childIds.find((c) => layout.rects.has(c)) ?? null;
      }
      const at = layout.order.indexOf(id);
      return layout.order[direction === 'up' ? at - 1 : at + 1] ?? null;
    }
  }
}

/**
 * The laid-out topic that lies furthest along a direction for the least cost: the gap between the
 * boxes plus twice the offset of their centres across the direction. A box counts only when its
 * centre lies more than 1 px beyond the start box's centre; ties go to the first in layout order.
 */
export function nearestInDirection(layout: LayoutResult, a: TopicRect, direction: Direction): string | null {
  const ac = centre(a);
  let best: string | null = null;
  let bestCost = Infinity;
  for (const id of layout.order) {
    if (id === a.id) continue;
    const b = layout.rects.get(id)!;
    const bc = centre(b);
    let ahead: number;
    let gap: number;
    let offset: number;
    switch (direction) {
      case 'right':
        ahead = bc.x - ac.x;
        gap = b.x - (a.x + a.w);
        offset = Math.abs(bc.y - ac.y);
        break;
      case 'left':
        ahead = ac.x - bc.x;
        gap = a.x - (b.x + b.w);
        offset = Math.abs(bc.y - ac.y);
        break;
      case 'down':
        ahead = bc.y - ac.y;
        gap = b.y - (a.y + a.h);
        offset = Math.abs(bc.x - ac.x);
        break;
      case 'up':
        ahead = ac.y - bc.y;
        gap = a.y - (b.y + b.h);
        offset = Math.abs(bc.x - ac.x);
        break;
    }
    if (ahead <= 1) continue;
    const cost = Math.max(0, gap) + 2 * offset;
    if (cost < bestCost) {
      bestCost = cost;
      best = id;
    }
  }
  return best;
}

/**
 * The laid-out child (of one side when asked) whose centre is closest to the topic's centre along
 * an axis; none for a collapsed topic; the first on ties.
 */
export function nearestChild(doc: MapDocument, layout: LayoutResult, a: TopicRect, axis: 'x' | 'y', side?: 1 | -1): string | null {
  const t = doc.nodes.get(a.id);
  if (!t || t.collapsed) return null;
  const ac = centre(a)[axis];
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const cid of t.childIds) {
    const c = layout.rects.get(cid);
    if (!c || (side !== undefined && c.side !== side)) continue;
    const distance = Math.abs(centre(c)[axis] - ac);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = cid;
    }
  }
  return best;
}

export function centre(r: Rect): { x: number; y: number } {
  return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
}
