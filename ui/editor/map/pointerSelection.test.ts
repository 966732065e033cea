import { describe, expect, test } from 'vitest';
import { DocumentStore, type Selection } from '../model';
import { clickSelect, rectHits, withHits, type ClickKeys } from './pointerSelection';
import { boxes, mapOf } from './testMaps';

const tree = ['R', [['A', ['A1', 'A2']], 'B', ['C+', ['C1']]]] as const;
const sel = (ids: string[], anchorId: string | null = ids[0] ?? null, editingId: string | null = null): Selection => ({
  ids,
  anchorId,
  editingId,
  extraId: null,
});
const none: ClickKeys = { shift: false, toggle: false };
const shift: ClickKeys = { shift: true, toggle: false };
const toggle: ClickKeys = { shift: false, toggle: true };

describe('clickSelect', () => {
  const cases: [string, Selection, string, ClickKeys, Selection][] = [
    ['Cmd/Ctrl adds a topic as the anchor', sel(['A']), 'B', toggle, sel(['A', 'B'], 'B')],
    ['Cmd/Ctrl removes a topic; the first left is the anchor', sel(['A', 'B'], 'B'), 'B', toggle, sel(['A'], 'A')],
    ['Cmd/Ctrl removes the last topic', sel(['A']), 'A', toggle, sel([], null)],
    ['Shift selects the shown run from the anchor', sel(['A']), 'B', shift, sel(['A', 'A1', 'A2', 'B'], 'A')],
    ['Shift selects backwards too, keeping the anchor', sel(['B']), 'A1', shift, sel(['A1', 'A2', 'B'], 'B')],
    ['Shift with an anchor that is not shown selects the topic alone', sel(['C1']), 'A', shift, sel(['A'])],
    ['a plain click selects the topic alone', sel(['A', 'B']), 'B', none, sel(['B'])],
    ['a plain click on the topic being edited ends the editing', sel(['B'], 'B', 'B'), 'B', none, sel(['B'])],
  ];
  test.each(cases)('%s', (_name, before, id, keys, after) => {
    const store = new DocumentStore(mapOf(tree));
    store.select(before.ids, { anchorId: before.anchorId, editingId: before.editingId });
    clickSelect(store, id, keys);
    expect(store.selection).toEqual(after);
  });

  test('a plain click on the only selected topic changes nothing', () => {
    const store = new DocumentStore(mapOf(tree));
    store.select(['B']);
    const before = store.selection;
    clickSelect(store, 'B', none);
    expect(store.selection).toBe(before);
  });
});

describe('selection rectangle', () => {
  const layout = boxes([
    ['P', 0, 0, 10, 10],
    ['Q', 20, 0, 10, 10],
    ['S', 40, 0, 10, 10],
  ]);
  test('boxes overlapping the rectangle are hits in layout order; touching edges are not', () => {
    expect(rectHits(layout, { x: 5, y: 5, w: 20, h: 20 })).toEqual(['P', 'Q']);
    expect(rectHits(layout, { x: 10, y: 0, w: 10, h: 10 })).toEqual([]);
  });
  test('hits follow the starting selection without duplicates; the first hit is the anchor', () => {
    expect(withHits(sel(['S', 'P'], 'S'), ['P', 'Q'])).toEqual({ ids: ['S', 'P', 'Q'], anchorId: 'P' });
    expect(withHits(sel(['S'], 'S'), [])).toEqual({ ids: ['S'], anchorId: 'S' });
  });
});
