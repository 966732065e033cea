import { describe, expect, test } from 'vitest';
import {
  computeLayout,
  computeLayoutSteps,
  estimateTopicSize,
  resizeLayout,
  shownTopics,
  LAYOUT_KINDS,
  sourceFromDocument,
  type LayoutDocument,
  type LayoutKind,
  type LayoutResult,
  type Rect,
  type TopicRect,
  type TopicSize,
  unionRect,
} from './index';
import { irregularMap, randomSizes, seededRandom } from './randomMaps';

/** A topic of a hand-made map: its identifier is also its title. */
interface Outline {
  readonly id: string;
  readonly kids?: readonly Outline[];
  readonly collapsed?: boolean;
  readonly boundary?: boolean;
}

function docOf(layout: LayoutKind, root: Outline): LayoutDocument {
  const nodes: Record<string, { childIds: string[]; collapsed: boolean }> = {};
  const boundaries: Record<string, { nodeId: string }> = {};
  const stack: Outline[] = [root];
  while (stack.length > 0) {
    const item = stack.pop()!;
    const kids = item.kids ?? [];
    nodes[item.id] = { childIds: kids.map((k) => k.id), collapsed: item.collapsed ?? false };
    if (item.boundary) boundaries[`b-${item.id}`] = { nodeId: item.id };
    stack.push(...kids);
  }
  return { rootId: root.id, layout, nodes, boundaries };
}

/** Estimated sizes with the identifier as the title: "Central Topic" is 128 × 52, "A" 32 × 30. */
const bySizeEstimate = (id: string, depth: number): TopicSize => estimateTopicSize(id, depth);

function layout(kind: LayoutKind, root: Outline, rootId?: string | null): LayoutResult {
  return computeLayout({ source: sourceFromDocument(docOf(kind, root)), rootId, sizeOf: bySizeEstimate });
}

/** id → [x, y, side] of every rect. */
function corners(result: LayoutResult): Record<string, [number, number, number]> {
  const out: Record<string, [number, number, number]> = {};
  for (const id of result.order) {
    const r = result.rects.get(id)!;
    out[id] = [r.x, r.y, r.side];
  }
  return out;
}

const leaf = (id: string, extra: Partial<Outline> = {}): Outline => ({ id, ...extra });

// Central Topic with A (children C, D) and B (child E), all one-letter topics 32 × 30:
// E is pushed clear of D, so A and B end up further apart than two sibling boxes.
const worked: Outline = {
  id: 'Central Topic',
  kids: [
    { id: 'A', kids: [leaf('C'), leaf('D')] },
    { id: 'B', kids: [leaf('E')] },
  ],
};

describe('worked maps, exact geometry', () => {
  const root: [number, number] = [-64, -26];
  test.each<[LayoutKind, Record<string, [number, number, number]>]>([
    [
      'logic-right',
      {
        'Central Topic': [...root, 1],
        A: [112, -52, 1],
        C: [176, -73, 1],
        D: [176, -31, 1],
        B: [112, 23, 1],
        E: [176, 23, 1],
      },
    ],
    [
      'logic-left',
      {
        'Central Topic': [...root, -1],
        A: [-144, -52, -1],
        C: [-208, -73, -1],
        D: [-208, -31, -1],
        B: [-144, 23, -1],
        E: [-208, 23, -1],
      },
    ],
    [
      'balanced',
      {
        'Central Topic': [...root, 0],
        A: [112, -15, 1],
        C: [176, -36, 1],
        D: [176, 6, 1],
        B: [-144, -15, -1],
        E: [-208, -15, -1],
      },
    ],
    [
      'org',
      {
        'Central Topic': [...root, 0],
        A: [-55, 74, 0],
        C: [-77, 136, 0],
        D: [-33, 136, 0],
        B: [23, 74, 0],
        E: [23, 136, 0],
      },
    ],
    [
      'directory',
      {
        'Central Topic': [...root, 0],
        A: [-40, 50, 0],
        C: [-16, 92, 0],
        D: [-16, 134, 0],
        B: [-40, 176, 0],
        E: [-16, 218, 0],
      },
    ],
  ])('%s', (kind, want) => {
    const result = layout(kind, worked);
    expect(corners(result)).toEqual(want);
    expect(result.order).toEqual(['Central Topic', 'A', 'C', 'D', 'B', 'E']);
    expect(result.kind).toBe(kind);
    expect(result.edgeKind).toBe(kind === 'org' ? 'org' : kind === 'directory' ? 'elbow' : 'curve');
    const c = result.rects.get('C')!;
    expect(c).toEqual({ id: 'C', parentId: 'A', x: c.x, y: c.y, w: 32, h: 30, depth: 2, side: c.side });
    expect(result.rects.get('Central Topic')!.parentId).toBeNull();
  });

  test('bbox covers the rounded rects exactly', () => {
    expect(layout('logic-right', worked).bbox).toEqual({ x: -64, y: -73, w: 272, h: 126 });
    expect(layout('org', worked).bbox).toEqual({ x: -77, y: -26, w: 141, h: 192 });
  });

  test('a boundary pads the directory rows above its topic and after its subtree', () => {
    const withBoundary: Outline = { ...worked, kids: [{ ...worked.kids![0]!, boundary: true }, worked.kids![1]!] };
    expect(corners(layout('directory', withBoundary))).toEqual({
      'Central Topic': [-64, -26, 0],
      A: [-40, 62, 0],
      C: [-16, 104, 0],
      D: [-16, 146, 0],
      B: [-40, 200, 0],
      E: [-16, 242, 0],
    });
  });
});

describe('sibling spacing', () => {
  /** Gap between the boxes of two leaves stacked in logic-right. */
  function gap(root: Outline, upper: string, lower: string): number {
    const result = layout('logic-right', root);
    const a = result.rects.get(upper)!;
    const b = result.rects.get(lower)!;
    return b.y - (a.y + a.h);
  }
  const siblings = (marked: readonly string[]): Outline => ({
    id: 'R',
    boundary: marked.includes('R'),
    kids: ['L1', 'L2'].map((id) => leaf(id, { boundary: marked.includes(id) })),
  });
  const cousins = (marked: readonly string[]): Outline => ({
    id: 'R',
    boundary: marked.includes('R'),
    kids: [
      { id: 'P1', boundary: marked.includes('P1'), kids: [leaf('L1', { boundary: marked.includes('L1') })] },
      { id: 'P2', boundary: marked.includes('P2'), kids: [leaf('L2', { boundary: marked.includes('L2') })] },
    ],
  });
  test.each<[string, string[], number]>([
    ['siblings', [], 12],
    ['siblings', ['L1'], 24],
    ['siblings', ['L1', 'L2'], 36],
    ['siblings', ['R'], 12],
    ['cousins', [], 24],
    ['cousins', ['P1'], 36],
    ['cousins', ['P1', 'L2'], 48],
    ['cousins', ['P1', 'P2', 'L1', 'L2'], 72],
    ['cousins', ['R'], 24],
  ])('%s with boundaries on %j are %i px apart', (shape, marked, want) => {
    expect(gap((shape === 'siblings' ? siblings : cousins)(marked), 'L1', 'L2')).toBe(want);
  });
});

describe('edge cases', () => {
  const sized = (w: number, h: number) => (): TopicSize => ({ w, h });

  test.each<LayoutKind>(LAYOUT_KINDS)('%s: a lone or collapsed root is one rect, halves rounded upwards', (kind) => {
    for (const root of [leaf('R'), { id: 'R', collapsed: true, kids: [leaf('A')] }]) {
      const result = computeLayout({ source: sourceFromDocument(docOf(kind, root)), sizeOf: sized(33, 31) });
      expect(result.order).toEqual(['R']);
      const rect = result.rects.get('R')!;
      expect([rect.x, rect.y, rect.w, rect.h]).toEqual([-16, -15, 33, 31]);
      expect(result.bbox).toEqual({ x: -16, y: -15, w: 33, h: 31 });
    }
  });

  test('rounding sends halves upwards: -0.5 to 0, -15.5 to -15, 5.5 to 6', () => {
    // org: a 1 × 1 root has its corner at -0.5; children 9 and 10 wide, 12 apart, have
    // their centres at -11 and 10.5, so their corners at -15.5 and 5.5.
    const root: Outline = { id: 'R', kids: [leaf('a'), leaf('b')] };
    const sizes: Record<string, TopicSize> = { R: { w: 1, h: 1 }, a: { w: 9, h: 10 }, b: { w: 10, h: 10 } };
    const result = computeLayout({ source: sourceFromDocument(docOf('org', root)), sizeOf: (id) => sizes[id]! });
    const xs = result.order.map((id) => result.rects.get(id)!.x);
    expect(xs).toEqual([0, -15, 6]);
    expect(Object.is(xs[0], 0)).toBe(true);
  });

  test('a focus root is laid out as the root: depth 0, no parent, 48 px gap, own balanced split', () => {
    const map: Outline = { id: 'Central Topic', kids: [{ id: 'F', kids: [leaf('x'), leaf('y'), leaf('z')] }] };
    const calls: [string, number][] = [];
    const result = computeLayout({
      source: sourceFromDocument(docOf('balanced', map)),
      rootId: 'F',
      sizeOf: (id, depth) => {
        calls.push([id, depth]);
        return estimateTopicSize(id, depth);
      },
    });
    expect(calls).toEqual([
      ['F', 0],
      ['x', 1],
      ['y', 1],
      ['z', 1],
    ]);
    const f = result.rects.get('F')!;
    expect(f).toMatchObject({ parentId: null, depth: 0, side: 0, x: -16, y: -26, w: 32, h: 52 });
    expect(result.rects.get('x')).toMatchObject({ side: 1, x: 16 + 48, depth: 1, parentId: 'F' });
    expect(result.rects.get('y')).toMatchObject({ side: 1, x: 16 + 48 });
    expect(result.rects.get('z')).toMatchObject({ side: -1, x: -16 - 48 - 32 });
  });

  test.each([undefined, null, '', 'nope', '__proto__'])('shown root %j falls back to the document root', (rootId) => {
    expect(layout('org', worked, rootId).rootId).toBe('Central Topic');
  });

  test.each([
    [1, 1],
    [2, 1],
    [3, 2],
    [4, 2],
    [5, 3],
  ])('balanced with %i children puts the first %i on the right', (count, right) => {
    const kids = Array.from({ length: count }, (_, k) => leaf(`k${k}`));
    const result = layout('balanced', { id: 'R', kids });
    expect(kids.map((k) => result.rects.get(k.id)!.side)).toEqual(kids.map((_, k) => (k < right ? 1 : -1)));
  });

  test('a collapsed topic gets a rect, its descendants none, and the layout closes up', () => {
    const map: Outline = { id: 'R', kids: [{ id: 'A', collapsed: true, kids: [leaf('A1'), leaf('A2')] }, leaf('B')] };
    for (const kind of LAYOUT_KINDS) {
      const result = layout(kind, map);
      expect(result.order).toEqual(['R', 'A', 'B']);
      expect([...result.rects.keys()]).toEqual(['R', 'A', 'B']);
      expect(result.rects.has('A1')).toBe(false);
      expect(corners(result)).toEqual(corners(layout(kind, { id: 'R', kids: [leaf('A'), leaf('B')] })));
    }
  });

  test('child identifiers that are not topics are skipped, prototype names included', () => {
    const doc = docOf('logic-right', { id: 'R', kids: [leaf('A')] });
    const nodes = doc.nodes as Record<string, { childIds: string[]; collapsed: boolean }>;
    nodes.R!.childIds = ['ghost', '__proto__', 'A', 'constructor', 'toString'];
    const result = computeLayout({ source: sourceFromDocument(doc), sizeOf: bySizeEstimate });
    expect(result.order).toEqual(['R', 'A']);
  });

  test('a topic listed twice or a cycle is laid out once and the layout ends', () => {
    const doc = docOf('org', { id: 'R', kids: [{ id: 'A', kids: [leaf('B')] }] });
    const nodes = doc.nodes as Record<string, { childIds: string[]; collapsed: boolean }>;
    nodes.R!.childIds = ['A', 'A'];
    nodes.B!.childIds = ['R', 'A'];
    const result = computeLayout({ source: sourceFromDocument(doc), sizeOf: bySizeEstimate });
    expect(result.order).toEqual(['R', 'A', 'B']);
    expect(result.rects.size).toBe(3);
  });

  test('the rects map reads like a Map in pre-order', () => {
    const result = layout('org', worked);
    expect([...result.rects.keys()]).toEqual(result.order);
    expect([...result.rects].map(([id, r]) => [id, r.id])).toEqual(result.order.map((id) => [id, id]));
    expect([...result.rects.values()].map((r) => r.id)).toEqual(result.order);
    expect(result.rects.get('A')).toBe(result.rects.get('A'));
    expect(result.rects.get('nope')).toBeUndefined();
    expect(result.rects.get('__proto__')).toBeUndefined();
    const seen: string[] = [];
    result.rects.forEach((r, id) => seen.push(`${id}=${r.id}`));
    expect(seen).toEqual(result.order.map((id) => `${id}=${id}`));
  });
});

describe('generated maps', () => {
  /** A random irregular map with random sizes, boundaries and some collapsed topics. */
  function generated(kind: LayoutKind, seed: number) {
    const map = irregularMap(250, seed, kind, 0.12);
    const random = seededRandom(seed * 7 + 1);
    for (const topic of Object.values(map.nodes)) if (random() < 0.05) topic.collapsed = true;
    const sizeOf = randomSizes(map, seed + 50);
    return { map, result: computeLayout({ source: sourceFromDocument(map), sizeOf }) };
  }

  const overlaps = (a: TopicRect, b: TopicRect): boolean =>
    a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

  test.each<LayoutKind>(LAYOUT_KINDS)('%s: no two topic boxes overlap', (kind) => {
    for (let seed = 1; seed <= 10; seed++) {
      const rects = [...generated(kind, seed).result.rects.values()];
      for (let i = 0; i < rects.length; i++) {
        for (let j = i + 1; j < rects.length; j++) {
          if (overlaps(rects[i]!, rects[j]!)) throw new Error(`seed ${seed}: ${rects[i]!.id} overlaps ${rects[j]!.id}`);
        }
      }
    }
  });

  test.each<LayoutKind>(LAYOUT_KINDS)('%s: shown topics are exactly the pre-order below uncollapsed topics', (kind) => {
    for (let seed = 1; seed <= 5; seed++) {
      const { map, result } = generated(kind, seed);
      const want: string[] = [];
      const stack = [map.rootId];
      while (stack.length > 0) {
        const id = stack.pop()!;
        want.push(id);
        const topic = map.nodes[id]!;
        if (!topic.collapsed) stack.push(...[...topic.childIds].reverse());
      }
      expect(result.order).toEqual(want);
      expect(result.rects.size).toBe(want.length);
      expect(result.bbox).toEqual(
        result.order
          .map((id) => result.rects.get(id)!)
          .reduce<Rect>((box, r) => unionRect(box, r), result.rects.get(map.rootId)!),
      );
    }
  });

  test.each<LayoutKind>(['logic-right', 'logic-left', 'balanced', 'org'])(
    '%s: children start a level gap beyond their parent, in order, with the parent centred on them',
    (kind) => {
      const vertical = kind === 'org';
      for (let seed = 1; seed <= 5; seed++) {
        const { result } = generated(kind, seed);
        for (const id of result.order) {
          const parent = result.rects.get(id)!;
          const kids = result.order.map((k) => result.rects.get(k)!).filter((r) => r.parentId === id);
          if (kids.length === 0) continue;
          const gap = parent.depth === 0 ? 48 : 32;
          for (const kid of kids) {
            const distance = vertical
              ? kid.y - (parent.y + parent.h)
              : kid.side === 1
                ? kid.x - (parent.x + parent.w)
                : parent.x - (kid.x + kid.w);
            expect(Math.abs(distance - gap)).toBeLessThanOrEqual(1);
          }
          for (const side of [1, -1, 0]) {
            const row = kids.filter((k) => k.side === side);
            if (row.length === 0) continue;
            const across = (r: TopicRect): [number, number] => (vertical ? [r.x, r.w] : [r.y, r.h]);
            const starts = row.map((r) => across(r)[0]);
            expect(starts).toEqual([...starts].sort((a, b) => a - b));
            const [first, last] = [across(row[0]!), across(row[row.length - 1]!)];
            const [p, size] = across(parent);
            expect(Math.abs(p + size / 2 - (first[0] + last[0] + last[1]) / 2)).toBeLessThanOrEqual(1);
          }
        }
      }
    },
  );

  test('logic-left mirrors logic-right about the root', () => {
    for (let seed = 1; seed <= 5; seed++) {
      const right = generated('logic-right', seed).result;
      const left = generated('logic-left', seed).result;
      const root = left.rects.get(left.rootId)!;
      expect(root).toEqual({ ...right.rects.get(right.rootId)!, side: -1 });
      for (const id of left.order) {
        const l = left.rects.get(id)!;
        const r = right.rects.get(id)!;
        expect(l.y).toBe(r.y);
        if (id !== left.rootId) expect(l.x + l.w).toBeLessThanOrEqual(root.x);
      }
    }
  });
});

describe('deep maps', () => {
  test.each<LayoutKind>(LAYOUT_KINDS)('%s: a chain 10,000 topics deep', (kind) => {
    const depth = 10_000;
    const nodes: Record<string, { childIds: string[]; collapsed: boolean }> = {};
    for (let i = 0; i < depth; i++) nodes[`c${i}`] = { childIds: i + 1 < depth ? [`c${i + 1}`] : [], collapsed: false };
    const result = computeLayout({
      source: sourceFromDocument({ rootId: 'c0', layout: kind, nodes, boundaries: { b: { nodeId: 'c5' } } }),
      sizeOf: (_, d) => estimateTopicSize('x', d),
    });
    expect(result.order.length).toBe(depth);
    const last = result.rects.get(`c${depth - 1}`)!;
    expect(last.depth).toBe(depth - 1);
    // Root 32 × 52, every other topic 32 × 30.
    const along = 16 + 48 + (32 + 32) * (depth - 2);
    const expected: Record<LayoutKind, [number, number]> = {
      'logic-right': [along, -15],
      'logic-left': [-along - 32, -15],
      balanced: [along, -15],
      org: [-16, 26 + 48 + (30 + 32) * (depth - 2)],
      directory: [-16 + 24 * (depth - 1), -26 + 52 + 24 + 12 + (30 + 12) * (depth - 2)],
    };
    expect([last.x, last.y]).toEqual(expected[kind]);
  });
});

describe('a layout made in steps', () => {
  // Large enough to be placed in several steps; another map is laid out between them.
  const big = irregularMap(12_000, 3, 'balanced', 0.05);
  const bigSizes = randomSizes(big, 4);
  const other = irregularMap(2_000, 5, 'logic-right', 0.05);
  const otherSizes = randomSizes(other, 6);
  /** The first topic laid out differently, with both rects; a large map's difference stays short. */
  const firstDifference = (got: LayoutResult, want: LayoutResult): string | undefined => {
    const id = want.order.find((id, k) => got.order[k] !== id || JSON.stringify(got.rects.get(id)) !== JSON.stringify(want.rects.get(id)));
    return id === undefined ? undefined : `${id}: ${JSON.stringify(got.rects.get(id))} instead of ${JSON.stringify(want.rects.get(id))}`;
  };
  const otherLayout = () => computeLayout({ source: sourceFromDocument(other), sizeOf: otherSizes });

  const between: [string, () => (() => void) | null][] = [
    ['nothing', () => null],
    ['another map laid out', () => () => void otherLayout()],
    [
      'another map laid out, then resized again and again',
      () => {
        let last = otherLayout();
        let k = 0;
        return () => {
          const id = last.order[1 + (k++ % (last.order.length - 1))]!;
          last = resizeLayout(last, new Map([[id, { w: 40 + k, h: 25 + k }]])) ?? last;
        };
      },
    ],
  ];

  test.each(LAYOUT_KINDS.flatMap((kind) => between.map(([what, work]) => [kind, what, work] as const)))(
    '%s, with %s between the steps: the layout made at once',
    (kind, _what, work) => {
      const map = { ...big, layout: kind };
      const want = computeLayout({ source: sourceFromDocument(map), sizeOf: bigSizes });
      const meanwhile = work();
      const steps = computeLayoutSteps({ source: sourceFromDocument(map), sizeOf: bigSizes });
      let paused = 0;
      let r = steps.next();
      for (; !r.done; r = steps.next()) {
        paused++;
        meanwhile?.();
      }
      // The page gets turns while the topics are gathered and while they are placed.
      expect(paused).toBeGreaterThan(2);
      expect(firstDifference(r.value, want)).toBeUndefined();
      expect(r.value.bbox).toEqual(want.bbox);
      // The layout made in steps serves the next edit as one made at once does.
      const grown = new Map([[want.order[7]!, { w: 300, h: 120 }]]);
      expect(firstDifference(resizeLayout(r.value, grown)!, resizeLayout(want, grown)!)).toBeUndefined();
    },
  );
});

describe('a layout given the shown topics it was walked for', () => {
  const map = irregularMap(400, 11, 'logic-right', 0.1);
  const sizeOf = randomSizes(map, 12);
  const source = sourceFromDocument(map);
  const fold = Object.keys(map.nodes).find((id) => id !== map.rootId && map.nodes[id]!.childIds.length > 2)!;
  const folded = { ...map, nodes: { ...map.nodes, [fold]: { ...map.nodes[fold]!, collapsed: true } } };
  const focus = map.nodes[map.rootId]!.childIds[0]!;

  // Shown topics that do not belong to the asked source and root must be walked again, not trusted.
  const cases: [string, string | null, () => ReturnType<typeof shownTopics>][] = [
    ['the same source and root', null, () => shownTopics(source)],
    ['the same source and focus root', focus, () => shownTopics(source, focus)],
    ['another root of the same source', focus, () => shownTopics(source)],
    ['another source of an older version', null, () => shownTopics(sourceFromDocument(folded))],
  ];
  test.each(cases)('%s: the layout made without them', (_what, rootId, shown) => {
    const want = computeLayout({ source, rootId, sizeOf });
    const got = computeLayout({ source, rootId, sizeOf, shown: shown() });
    expect(got.order).toEqual(want.order);
    expect([...got.rects.values()]).toEqual([...want.rects.values()]);
  });

  // Without a count the walk starts small and grows its columns as the topics come.
  test('a source that does not tell its topic count, walked with the sizes or before them', () => {
    const want = computeLayout({ source, sizeOf });
    const { topicCount: _count, ...uncounted } = source;
    for (const shown of [undefined, shownTopics(uncounted)]) {
      const got = computeLayout({ source: uncounted, sizeOf, shown });
      expect(got.order).toEqual(want.order);
      expect([...got.rects.values()]).toEqual([...want.rects.values()]);
    }
  });
});
