// Laying a map out again after some sizes changed gives exactly the full layout with those sizes.
import { describe, expect, test } from 'vitest';
import {
  changedRects,
  computeLayout,
  LAYOUT_KINDS,
  resizeLayout,
  sourceFromDocument,
  type LayoutResult,
  type TopicSize,
} from './index';
import { irregularMap, randomSizes, seededRandom } from './randomMaps';

/** Everything a layout result says, as plain data. */
function plain(r: LayoutResult) {
  return { kind: r.kind, edgeKind: r.edgeKind, rootId: r.rootId, order: [...r.order], rects: [...r.rects.entries()], bbox: r.bbox };
}

describe('resizeLayout', () => {
  test.each(LAYOUT_KINDS.flatMap((kind) => [1, 2].map((seed) => [kind, seed] as const)))('%s, map %i', (kind, seed) => {
    const map = irregularMap(300, seed, kind, 0.15);
    const source = sourceFromDocument(map);
    const base = randomSizes(map, seed + 10);
    const sizes = new Map<string, TopicSize>();
    const sizeOf = (id: string) => sizes.get(id) ?? base(id);
    const first = computeLayout({ source, sizeOf });
    const before = plain(first);
    let previous = first;
    const random = seededRandom(seed + 20);
    // Three rounds of changes: the root, inner topics and leaves grow and shrink.
    for (let round = 0; round < 3; round++) {
      const changes = new Map<string, TopicSize>();
      const ids = [previous.rootId, ...Array.from({ length: 4 }, () => previous.order[Math.floor(random() * previous.order.length)]!)];
      for (const id of ids) changes.set(id, { w: 20 + Math.floor(random() * 300), h: 20 + Math.floor(random() * 90) });
      for (const [id, s] of changes) sizes.set(id, s);
      const next = resizeLayout(previous, changes)!;
      const full = computeLayout({ source, sizeOf });
      expect(plain(next)).toEqual(plain(full));
      const moved = previous.order.filter((id) => JSON.stringify(previous.rects.get(id)) !== JSON.stringify(next.rects.get(id)));
      expect(changedRects(previous, next)).toEqual(moved);
      previous = next;
    }
    // The first result still reads its own sizes.
    expect(plain(first)).toEqual(before);
  });

  test('unchanged sizes and unknown identifiers change nothing', () => {
    const map = irregularMap(50, 3, 'org');
    const sizeOf = randomSizes(map, 4);
    const first = computeLayout({ source: sourceFromDocument(map), sizeOf });
    const same = resizeLayout(first, new Map([['no such topic', { w: 1, h: 1 }], [first.rootId, sizeOf(first.rootId)]]))!;
    expect(plain(same)).toEqual(plain(first));
    expect(changedRects(first, same)).toEqual([]);
  });

  test('layouts that do not share their topics are not compared', () => {
    const map = irregularMap(50, 3, 'balanced');
    const sizeOf = randomSizes(map, 4);
    const a = computeLayout({ source: sourceFromDocument(map), sizeOf });
    const b = computeLayout({ source: sourceFromDocument(map), sizeOf });
    expect(changedRects(a, b)).toBeNull();
    const foreign: LayoutResult = { ...a, rects: new Map(a.rects) };
    expect(resizeLayout(foreign, new Map())).toBeNull();
    expect(changedRects(foreign, a)).toBeNull();
  });
});
