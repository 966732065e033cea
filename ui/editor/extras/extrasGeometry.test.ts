import { describe, expect, it } from 'vitest';
import type { LayoutKind, LayoutResult, Rect, TopicRect } from '../layout';
import { createDocumentStore, documentFromTree, type EditOp, type MapDocument } from '../model';
import { bendFromPointer, extrasGeometry, relationshipCurve, type ExtrasGeometry } from './extrasGeometry';

// In pre-order: t0 the root; t1, t3 and t4 its children; t2 a child of t1.
const base = documentFromTree({ title: 'r', children: [{ title: 'a', children: [{ title: 'd' }] }, { title: 'b' }, { title: 'c' }] }, 'balanced', 't');

function withOps(ops: EditOp[]): MapDocument {
  const store = createDocumentStore(base);
  for (const op of ops) expect(store.dispatch(op)).toBe(true);
  return store.doc;
}

/** A layout of the given boxes (side 1 unless given), the boxes being their own live boxes. */
function geometry(doc: MapDocument, boxes: Record<string, Rect & { side?: 1 | -1 | 0 }>, kind: LayoutKind = 'balanced'): ExtrasGeometry {
  const rects = new Map<string, TopicRect>();
  for (const [id, r] of Object.entries(boxes)) {
    rects.set(id, { id, parentId: doc.nodes.get(id)!.parentId, x: r.x, y: r.y, w: r.w, h: r.h, depth: 0, side: r.side ?? 1 });
  }
  const layout: LayoutResult = { kind, edgeKind: 'curve' as LayoutResult['edgeKind'], rootId: 't0', order: [...rects.keys()], rects, bbox: { x: 0, y: 0, w: 0, h: 0 } };
  return extrasGeometry({ doc, layout, rectOf: (id) => rects.get(id), labelSize: (_id, text) => ({ w: text.length * 10, h: 20 }) });
}

const box = (x: number, y: number, side: 1 | -1 | 0 = 1) => ({ x, y, w: 50, h: 20, side });

describe('boundaries', () => {
  it('grow by 12 px per nesting level, with the label on the top edge', () => {
    const doc = withOps([
      { type: 'boundary.set', boundary: { id: 'b1', nodeId: 't1', label: 'outer' } },
      { type: 'boundary.set', boundary: { id: 'b2', nodeId: 't2' } },
    ]);
    const g = geometry(doc, { t0: box(-200, 0), t1: box(0, 0), t2: box(100, 0) });
    const byId = new Map(g.boundaries.map((b) => [b.id, b]));
    expect(byId.get('b2')!.rect).toEqual({ x: 88, y: -12, w: 74, h: 44 });
    expect(byId.get('b1')!.rect).toEqual({ x: -12, y: -24, w: 186, h: 68 });
    expect(byId.get('b1')!.label!.rect).toEqual({ x: 4, y: -34, w: 50, h: 20 });
    expect(g.bbox).toEqual({ x: -12, y: -34, w: 186, h: 78 });
  });
});

describe('summaries', () => {
  it('cover only the children on the side of the first one, bracket on the right', () => {
    const doc = withOps([{ type: 'summary.set', summary: { id: 's', parentId: 't0', fromId: 't1', toId: 't4', title: 'Sum' } }]);
    const g = geometry(doc, { t0: box(-25, 0, 0), t1: box(100, -50), t3: box(-200, 0, -1), t4: box(100, 50) });
    const s = g.summaries[0]!;
    expect(s.dir).toBe('right');
    // Covered: x 100–150, y -50–70. Bracket at 158, curling to 164.
    expect(s.path).toBe('M158,-50Q164,-50 164,-44V64Q164,70 158,70M164,10H170');
    expect(s.hit).toEqual({ x: 158, y: -50, w: 12, h: 120 });
    expect(s.title.rect).toEqual({ x: 182, y: 0, w: 30, h: 20 });
  });

  it('in the org layout stand below the covered boxes, the title 24 px below the bracket', () => {
    const doc = withOps([{ type: 'summary.set', summary: { id: 's', parentId: 't0', fromId: 't4', toId: 't3', title: '' } }]);
    const g = geometry(doc, { t0: box(0, 0, 0), t3: box(0, 100, 0), t4: box(100, 100, 0) }, 'org');
    const s = g.summaries[0]!;
    expect(s.dir).toBe('down');
    expect(s.path).toBe('M0,128Q0,134 6,134H144Q150,134 150,128M75,134V140');
    expect(s.title).toEqual({ text: '', rect: { x: 70, y: 152, w: 10, h: 20 } });
  });
});

describe('relationships', () => {
  const from = { x: 0, y: 0, w: 20, h: 20 };
  const to = { x: 200, y: 0, w: 20, h: 20 };

  it('with bend 0 run straight between the grown boxes, the arrow at the end', () => {
    const c = relationshipCurve(from, to, 0);
    expect(c.curve).toBe('M24,10C81.3,10 138.7,10 196,10');
    expect(c.arrow).toBe('M189,14.2L196,10L189,5.8');
    expect(c.mid).toEqual({ x: 110, y: 10 });
  });

  it('bow to the right of their direction for a positive bend', () => {
    expect(relationshipCurve(from, to, 60).mid.y).toBeGreaterThan(10);
    expect(relationshipCurve(from, to, -60).mid.y).toBeLessThan(10);
  });

  it.each([
    [30, 40],
    [-30, -40],
    [0, 0],
  ])('a handle dragged %i px off a left-to-right line gives the bend %i', (dy, bend) => {
    expect(bendFromPointer({ x: 10, y: 10 }, { x: 210, y: 10 }, { x: 110, y: 10 + dy })).toBe(bend);
  });

  it('between two topics at the same place stay finite', () => {
    const c = relationshipCurve(from, from, 60);
    for (const text of [c.curve, c.arrow]) expect(text).not.toMatch(/NaN|Infinity/);
  });

  it('are not drawn from a topic to itself, nor to a topic without a box', () => {
    const doc = withOps([
      { type: 'relationship.set', relationship: { id: 'r1', fromId: 't1', toId: 't2', bend: 60, label: 'why' } },
      { type: 'relationship.set', relationship: { id: 'r2', fromId: 't1', toId: 't3', bend: 60 } },
    ]);
    const g = geometry(doc, { t0: box(0, 0), t1: box(100, 0), t2: box(100, 100) });
    expect(g.relationships.map((r) => r.id)).toEqual(['r1']);
    expect(g.relationships[0]!.label!.text).toBe('why');
    const self = { ...doc, relationships: new Map([['r', { id: 'r', fromId: 't1', toId: 't1', bend: 0 }]]) } as unknown as MapDocument;
    expect(geometry(self, { t0: box(0, 0), t1: box(100, 0) }).relationships).toEqual([]);
  });
});
