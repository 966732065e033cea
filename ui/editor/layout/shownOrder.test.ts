// The shown topics of a sound tree made from the places its reader found for them, without walking
// the tree by identifiers: the same as the walk gives, or nothing when the places cannot be its own.
import { describe, expect, test } from 'vitest';
import { irregularMap, realisticMap, seededRandom, type GeneratedMap } from './randomMaps';
import { sourceFromDocument } from './source';
import type { LayoutSource } from './types';
import { shownOrderOfPlaces, shownTree, shownTreeOfOrderSteps, type ShownOrder, type ShownTree } from './workingTree';

interface Rec {
  readonly id: string;
  readonly title: string;
  readonly childIds: string[];
  readonly collapsed: boolean;
}

interface Placed {
  readonly source: LayoutSource<Rec>;
  readonly records: readonly Rec[];
  readonly order: ShownOrder;
  /** Whether the record at a place is folded; the order's own answer. */
  readonly reorder: (collapsed: (place: number) => boolean) => ShownOrder;
}

/**
 * A generated map's records in a shuffled order, as a file may hold them, each folded at `foldRate`,
 * with the shown order found from their places as a reader finds it.
 */
function placed(map: GeneratedMap, seed: number, foldRate: number): Placed {
  const random = seededRandom(seed);
  const records: Rec[] = Object.keys(map.nodes).map((id) => ({ ...map.nodes[id]!, id, collapsed: random() < foldRate }));
  for (let i = records.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [records[i], records[j]] = [records[j]!, records[i]!];
  }
  const place = new Map(records.map((r, i) => [r.id, i]));
  const kidStart = new Int32Array(records.length + 1);
  const kids = new Int32Array(records.length);
  let listed = 0;
  records.forEach((r, i) => {
    kidStart[i] = listed;
    for (const c of r.childIds) kids[listed++] = place.get(c)!;
  });
  kidStart[records.length] = listed;
  const reorder = (collapsed: (place: number) => boolean) => shownOrderOfPlaces(place.get(map.rootId)!, kidStart, kids, collapsed);
  const source = sourceFromDocument({ ...map, nodes: Object.fromEntries(records.map((r) => [r.id, r])) }) as LayoutSource<Rec>;
  return { source, records, order: reorder((i) => records[i]!.collapsed), reorder };
}

function ofOrder(source: LayoutSource<Rec>, rootId: string, records: readonly Rec[], order: ShownOrder): ShownTree<Rec> | null {
  const steps = shownTreeOfOrderSteps(source, rootId, records, order);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

const columns = (t: ShownTree<Rec>) => ({
  ids: [...t.ids],
  parent: [...t.parent],
  depth: [...t.depth],
  boundary: [...t.boundary],
  boundaryPath: [...t.boundaryPath],
});

describe('a shown tree made from the shown order of the records’ places', () => {
  test.each<[string, GeneratedMap, number]>([
    ['a map shaped like real ones, unfolded', realisticMap(600, 1), 0],
    ['deep, uneven branches with boundaries, folded here and there', irregularMap(500, 2, 'logic-right', 0.2), 0.1],
    ['a map folded almost everywhere', irregularMap(300, 3, 'balanced'), 0.6],
    ['a map of its root alone', realisticMap(1, 4), 0],
  ])('%s: the tree the walk gives, with the same records', (_name, map, foldRate) => {
    for (let seed = 1; seed <= 6; seed++) {
      const { source, records, order } = placed(map, seed, foldRate);
      const walked = shownTree(source, map.rootId);
      const made = ofOrder(source, map.rootId, records, order)!;
      expect(made.n).toBe(walked.n);
      expect(columns(made)).toEqual(columns(walked));
      expect(made.topics.every((t, k) => t === walked.topics[k])).toBe(true);
      expect(made.ids.map((id) => made.index.slotOf(id))).toEqual(walked.ids.map((_, k) => k));
    }
  });

  test('of a folded root, only the root', () => {
    const map = realisticMap(50, 5);
    const { records, reorder } = placed(map, 1, 0);
    const rootPlace = records.findIndex((r) => r.id === map.rootId);
    const alone = reorder((i) => i === rootPlace);
    expect([...alone.places]).toEqual([rootPlace]);
    expect([...alone.parents]).toEqual([-1]);
  });

  const map = irregularMap(200, 6, 'logic-right');
  const { source, records, order } = placed(map, 2, 0.1);
  const changed = (edit: (places: Int32Array, parents: Int32Array) => void): ShownOrder => {
    const places = order.places.slice();
    const parents = order.parents.slice();
    edit(places, parents);
    return { places, parents };
  };
  test.each<[string, string, ShownOrder]>([
    ['another root', 't5', order],
    ['a place met twice', map.rootId, changed((p) => (p[3] = p[2]!))],
    ['a place beyond the records', map.rootId, changed((p) => (p[4] = records.length))],
    ['a parent after its child', map.rootId, changed((_, q) => (q[5] = 6))],
    ['a second root', map.rootId, changed((_, q) => (q[7] = -1))],
    ['no topic at all', map.rootId, { places: new Int32Array(0), parents: new Int32Array(0) }],
  ])('%s: none, and the caller walks the tree', (_name, rootId, wrong) => {
    expect(ofOrder(source, rootId, records, wrong)).toBeNull();
  });
});
