// Laying a map out again after some sizes changed gives exactly the full layout with those sizes.
import { describe, expect, test } from 'vitest';
import {
  changedRects,
  computeLayout,
  LAYOUT_KINDS,
  layoutWithLeaf,
  layoutWithLeaves,
  rectChanges,
  resizeLayout,
  slotChanges,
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

  test.each(LAYOUT_KINDS)('rectChanges names what an added topic and a removed branch change, %s', (kind) => {
    const map = irregularMap(200, 7, kind);
    const sizeOf = randomSizes(map, 8);
    const size = (id: string) => (id === 'new' ? { w: 90, h: 40 } : sizeOf(id));
    const before = computeLayout({ source: sourceFromDocument(map), sizeOf: size });
    // A leaf added under the last topic, and the first branch that has a sibling removed.
    const parent = before.order[before.order.length - 1]!;
    const owner = before.order.find((id) => map.nodes[id]!.childIds.length > 1)!;
    const gone = map.nodes[owner]!.childIds[0]!;
    const nodes = { ...map.nodes };
    nodes.new = { title: 'new', childIds: [], collapsed: false };
    nodes[parent] = { ...nodes[parent]!, childIds: [...nodes[parent]!.childIds, 'new'] };
    nodes[owner] = { ...nodes[owner]!, childIds: nodes[owner]!.childIds.slice(1) };
    const after = computeLayout({ source: sourceFromDocument({ ...map, nodes }), sizeOf: size });
    const changes = rectChanges(before, after)!;
    expect(changes.changed).toContain('new');
    expect(changes.changed).toEqual(after.order.filter((id) => JSON.stringify(before.rects.get(id)) !== JSON.stringify(after.rects.get(id))));
    expect(changes.removed).toContain(gone);
    expect(changes.removed).toEqual(before.order.filter((id) => !after.rects.has(id)));
    expect(rectChanges(after, after)).toEqual({ changed: [], removed: [] });
    expect(rectChanges({ ...before, rects: new Map(before.rects) }, after)).toBeNull();
    // A whole branch moved to the front shifts the slots of everything between.
    const root = map.rootId;
    const kids = nodes[root]!.childIds;
    const moved = computeLayout({
      source: sourceFromDocument({ ...map, nodes: { ...nodes, [root]: { ...nodes[root]!, childIds: [kids[kids.length - 1]!, ...kids.slice(0, -1)] } } }),
      sizeOf: size,
    });
    const both = rectChanges(after, moved)!;
    expect(both.changed).toEqual(moved.order.filter((id) => JSON.stringify(after.rects.get(id)) !== JSON.stringify(moved.rects.get(id))));
    expect(both.removed).toEqual([]);
    expect(rectChanges(moved, before)!.removed).toEqual(['new']);
  });
});

describe('resizeLayout, one edit after another', () => {
  /** How an edit changes a topic's box: a title typed longer, a line added, a line taken out… */
  const edits: readonly { name: string; size: (s: TopicSize, k: number) => TopicSize }[] = [
    { name: 'wider', size: (s, k) => ({ w: s.w + 7.3 * k, h: s.h }) },
    { name: 'narrower', size: (s, k) => ({ w: Math.max(12, s.w - 5.1 * k), h: s.h }) },
    { name: 'taller', size: (s, k) => ({ w: s.w, h: s.h + 18.7 * k }) },
    { name: 'shorter', size: (s, k) => ({ w: s.w, h: Math.max(14, s.h - 9.4 * k) }) },
    { name: 'both', size: (s, k) => ({ w: s.w + 3.9 * k, h: s.h + 11.1 * k }) },
    { name: 'back to its size', size: (s) => s },
  ];
  /** Which topics an edit resizes: one, two in different places, or a topic and one of its descendants. */
  const targets: readonly ((order: readonly string[], parentOf: (id: string) => string | null, pick: () => number) => string[])[] = [
    (order, _p, pick) => [order[1 + Math.floor(pick() * (order.length - 1))]!],
    (order, _p, pick) => [order[1 + Math.floor(pick() * (order.length - 1))]!, order[1 + Math.floor(pick() * (order.length - 1))]!],
    (order, parentOf, pick) => {
      const low = order[1 + Math.floor(pick() * (order.length - 1))]!;
      const up = parentOf(low);
      return up === null ? [low] : [low, up];
    },
    // Now and then the shown root, which moves everything.
    (order, _p, pick) => (pick() < 0.2 ? [order[0]!] : [order[order.length - 1]!]),
  ];

  test.each(LAYOUT_KINDS.flatMap((kind) => [1, 2, 3].map((seed) => [kind, seed] as const)))('a chain of edits lays out as from scratch, %s, map %i', (kind, seed) => {
    const map = irregularMap(400, seed, kind, 0.15);
    const random = seededRandom(seed + 30);
    // Some topics are collapsed: their hidden children keep their sizes out of the layout.
    for (const id of Object.keys(map.nodes)) if (id !== map.rootId && random() < 0.04) map.nodes[id] = { ...map.nodes[id]!, collapsed: true };
    const source = sourceFromDocument(map);
    const base = randomSizes(map, seed + 40);
    const sizes = new Map<string, TopicSize>();
    const sizeOf = (id: string) => sizes.get(id) ?? base(id);
    let previous = computeLayout({ source, sizeOf });
    // The edits follow each other with no other layout between, as the renderer makes them.
    const chain: { previous: LayoutResult; next: LayoutResult; sizes: Map<string, TopicSize> }[] = [];
    for (let step = 0; step < 60; step++) {
      const edit = edits[step % edits.length]!;
      const ids = targets[Math.floor(random() * targets.length)]!(previous.order, (id) => previous.rects.get(id)?.parentId ?? null, random);
      const changes = new Map<string, TopicSize>();
      for (const id of ids) changes.set(id, edit.size(sizeOf(id), 1 + Math.floor(random() * 4)));
      for (const [id, size] of changes) sizes.set(id, size);
      const next = resizeLayout(previous, changes)!;
      chain.push({ previous, next, sizes: new Map(sizes) });
      previous = next;
    }
    for (const { previous: before, next, sizes: at } of chain) {
      const full = computeLayout({ source, sizeOf: (id) => at.get(id) ?? base(id) });
      expect(plain(next)).toEqual(plain(full));
      const moved = before.order.filter((id) => JSON.stringify(before.rects.get(id)) !== JSON.stringify(next.rects.get(id)));
      expect(changedRects(before, next)).toEqual(moved);
    }
  });

  test('a layout made in between leaves the next edit correct', () => {
    const map = irregularMap(300, 4, 'balanced');
    const source = sourceFromDocument(map);
    const sizeOf = randomSizes(map, 5);
    const first = computeLayout({ source, sizeOf });
    // Another map laid out meanwhile (the outline's, an image export's) uses the same working state.
    computeLayout({ source: sourceFromDocument(irregularMap(500, 6, 'org')), sizeOf: randomSizes(irregularMap(500, 6, 'org'), 7) });
    const id = first.order[first.order.length - 1]!;
    const grown = { w: sizeOf(id).w + 40, h: sizeOf(id).h + 30 };
    const next = resizeLayout(first, new Map([[id, grown]]))!;
    expect(plain(next)).toEqual(plain(computeLayout({ source, sizeOf: (k) => (k === id ? grown : sizeOf(k)) })));
  });
});

describe('layoutWithLeaf', () => {
  test.each(LAYOUT_KINDS)('topics added one at a time lay out as from scratch, %s', (kind) => {
    const map = irregularMap(200, 5, kind, 0.15);
    const random = seededRandom(6);
    const base = randomSizes(map, 7);
    const sizes = new Map<string, TopicSize>();
    const sizeOf = (id: string) => sizes.get(id) ?? base(id);
    // Some topics are collapsed, and the map is shown from an inner topic.
    const rootId = map.nodes.t0!.childIds[0]!;
    for (const id of Object.keys(map.nodes)) if (id !== rootId && random() < 0.05) map.nodes[id] = { ...map.nodes[id]!, collapsed: true };
    let previous = computeLayout({ source: sourceFromDocument(map), rootId, sizeOf });
    let patched = 0;
    for (let step = 0; step < 60; step++) {
      // Mostly under a shown topic, sometimes anywhere.
      const ids = random() < 0.8 ? previous.order : Object.keys(map.nodes);
      const parentId = ids[Math.floor(random() * ids.length)]!;
      const id = `new${step}`;
      const kids = [...map.nodes[parentId]!.childIds];
      kids.splice(Math.floor(random() * (kids.length + 1)), 0, id);
      map.nodes[id] = { title: id, childIds: [], collapsed: false };
      map.nodes[parentId] = { ...map.nodes[parentId]!, childIds: kids };
      if (random() < 0.2) map.boundaries[`nb${step}`] = { nodeId: id };
      // The parent's size may change with its new child.
      const changes = new Map<string, TopicSize>(random() < 0.5 ? [[parentId, { w: 30 + step, h: 25 }]] : []);
      for (const [key, size] of changes) sizes.set(key, size);
      sizes.set(id, { w: 40 + step, h: 20 + (step % 7) });
      const source = sourceFromDocument(map);
      const full = computeLayout({ source, rootId, sizeOf });
      const next = layoutWithLeaf(previous, source, parentId, id, changes, sizeOf);
      const shown = previous.rects.has(parentId) && !map.nodes[parentId]!.collapsed;
      expect(next !== null).toBe(shown);
      if (next !== null) {
        patched++;
        expect(plain(next)).toEqual(plain(full));
        expect(rectChanges(previous, next)).toEqual(rectChanges(previous, full));
      }
      previous = next ?? full;
      // A later resize reads the patched tree.
      const grown = resizeLayout(previous, new Map([[id, { w: 99, h: 44 }]]));
      if (previous.rects.has(id)) {
        sizes.set(id, { w: 99, h: 44 });
        expect(plain(grown!)).toEqual(plain(computeLayout({ source, rootId, sizeOf })));
        previous = grown!;
      }
    }
    expect(patched).toBeGreaterThan(10);
  });

  test.each(LAYOUT_KINDS)('topics added many at a time, next to each other and after each other, lay out as from scratch, %s', (kind) => {
    const map = irregularMap(200, 8, kind, 0.15);
    const random = seededRandom(9);
    const base = randomSizes(map, 10);
    const sizes = new Map<string, TopicSize>();
    const sizeOf = (id: string) => sizes.get(id) ?? base(id);
    let previous = computeLayout({ source: sourceFromDocument(map), sizeOf });
    for (let step = 0; step < 30; step++) {
      const added: { id: string; parentId: string }[] = [];
      const count = 1 + Math.floor(random() * 6);
      for (let k = 0; k < count; k++) {
        // Under a laid-out topic; often at its end, and so right after a topic added to the branch before.
        const parentId = previous.order[Math.floor(random() * previous.order.length)]!;
        const id = `new${step}-${k}`;
        const kids = [...map.nodes[parentId]!.childIds];
        kids.splice(random() < 0.5 ? kids.length : Math.floor(random() * (kids.length + 1)), 0, id);
        map.nodes[id] = { title: id, childIds: [], collapsed: false };
        map.nodes[parentId] = { ...map.nodes[parentId]!, childIds: kids };
        if (random() < 0.2) map.boundaries[`nb${step}-${k}`] = { nodeId: id };
        sizes.set(id, { w: 40 + step + k, h: 20 + (k % 7) });
        added.push({ id, parentId });
      }
      const source = sourceFromDocument(map);
      const next = layoutWithLeaves(previous, source, added, new Map(), sizeOf)!;
      expect(plain(next)).toEqual(plain(computeLayout({ source, sizeOf })));
      previous = next;
    }
    // A topic added under one that was added in the same step, or not listed by its parent, is declined.
    const parentId = previous.order[3]!;
    map.nodes.a = { title: 'a', childIds: ['b'], collapsed: false };
    map.nodes.b = { title: 'b', childIds: [], collapsed: false };
    map.nodes[parentId] = { ...map.nodes[parentId]!, childIds: [...map.nodes[parentId]!.childIds, 'a'] };
    expect(layoutWithLeaves(previous, sourceFromDocument(map), [{ id: 'a', parentId }, { id: 'b', parentId: 'a' }], new Map(), sizeOf)).toBeNull();
    expect(layoutWithLeaves(previous, sourceFromDocument(map), [{ id: 'b', parentId }], new Map(), sizeOf)).toBeNull();
  });

  test.each(LAYOUT_KINDS.flatMap((kind) => [1, 2].map((seed) => [kind, seed] as const)))(
    'topics added and resized one edit after another, with no other layout between, lay out as from scratch, %s, map %i',
    (kind, seed) => {
      const map = irregularMap(300, seed + 20, kind, 0.15);
      const random = seededRandom(seed + 21);
      const base = randomSizes(map, seed + 22);
      const sizes = new Map<string, TopicSize>();
      const sizeOf = (id: string) => sizes.get(id) ?? base(id);
      let previous = computeLayout({ source: sourceFromDocument(map), sizeOf });
      // The edits follow each other as the renderer makes them (a child added, its title typed, a
      // leaf added under a leaf, under the root, several at once); the full layouts come afterwards.
      const chain: { previous: LayoutResult; next: LayoutResult; map: typeof map; sizes: Map<string, TopicSize> }[] = [];
      for (let step = 0; step < 40; step++) {
        const changes = new Map<string, TopicSize>();
        let next: LayoutResult | null;
        if (step % 3 === 2) {
          const id = previous.order[Math.floor(random() * previous.order.length)]!;
          changes.set(id, { w: 30 + Math.floor(random() * 200), h: 20 + Math.floor(random() * 60) });
          for (const [key, size] of changes) sizes.set(key, size);
          next = resizeLayout(previous, changes);
        } else {
          const added: { id: string; parentId: string }[] = [];
          for (let k = 0, count = random() < 0.7 ? 1 : 2 + Math.floor(random() * 3); k < count; k++) {
            const pick = random();
            const parentId = pick < 0.15 ? previous.rootId : previous.order[Math.floor(random() * previous.order.length)]!;
            const id = `new${step}-${k}`;
            const kids = [...map.nodes[parentId]!.childIds];
            kids.splice(random() < 0.6 ? kids.length : Math.floor(random() * (kids.length + 1)), 0, id);
            map.nodes[id] = { title: id, childIds: [], collapsed: false };
            map.nodes[parentId] = { ...map.nodes[parentId]!, childIds: kids };
            if (random() < 0.2) map.boundaries[`nb${step}-${k}`] = { nodeId: id };
            sizes.set(id, { w: 40 + step + k, h: 20 + (k % 7) });
            added.push({ id, parentId });
            if (random() < 0.3) changes.set(parentId, { w: 35 + step, h: 25 + k });
          }
          for (const [key, size] of changes) sizes.set(key, size);
          next = layoutWithLeaves(previous, sourceFromDocument(map), added, changes, sizeOf);
        }
        chain.push({ previous, next: next!, map: { ...map, nodes: { ...map.nodes }, boundaries: { ...map.boundaries } }, sizes: new Map(sizes) });
        previous = next!;
      }
      for (const { previous: before, next, map: at, sizes: sized } of chain) {
        const full = computeLayout({ source: sourceFromDocument(at), sizeOf: (id) => sized.get(id) ?? base(id) });
        expect(plain(next)).toEqual(plain(full));
        // The slots that differ, and where each was, as a comparison of the whole layouts finds them.
        const diff = slotChanges(before, next);
        const named = Array.from(diff.changed, (i, k) => [next.order[i], diff.was[k]! < 0 ? null : before.order[diff.was[k]!]]);
        const compared = rectChanges(before, next)!;
        expect(named).toEqual(compared.changed.map((id) => [id, before.rects.has(id) ? id : null]));
        expect(diff.removed).toEqual([]);
      }
    },
  );

  test('declines a change that is not one added leaf', () => {
    const map = irregularMap(50, 3, 'org');
    const sizeOf = randomSizes(map, 4);
    const first = computeLayout({ source: sourceFromDocument(map), sizeOf });
    const parentId = first.order[1]!;
    // The topic is in the layout already; the topic is unknown; the parent does not list it.
    expect(layoutWithLeaf(first, sourceFromDocument(map), first.rootId, parentId, new Map(), sizeOf)).toBeNull();
    expect(layoutWithLeaf(first, sourceFromDocument(map), parentId, 'nope', new Map(), sizeOf)).toBeNull();
    const nodes = { ...map.nodes, stray: { title: 's', childIds: [], collapsed: false } };
    expect(layoutWithLeaf(first, sourceFromDocument({ ...map, nodes }), parentId, 'stray', new Map(), sizeOf)).toBeNull();
  });
});
