import { describe, expect, test } from 'vitest';
import { baselineTree, flextreePlace, type BaselineNode } from './flextreeBaseline';
import { levelGap } from './metrics';
import { irregularMap, randomSizes, realisticMap, type GeneratedMap } from './randomMaps';
import { sourceFromDocument } from './source';
import { createTidyPlacement, placeTidy } from './tidy';
import { buildWorkingTree } from './workingTree';
import { HEAVY_TEST_MS } from '../testing/limits';

function ours(map: GeneratedMap, sizeSeed: number, vertical: boolean, firstTop?: number, endTop?: number) {
  const sizeOf = randomSizes(map, sizeSeed);
  const tree = buildWorkingTree(sourceFromDocument(map), map.rootId, sizeOf);
  const placed = createTidyPlacement(tree.n);
  for (let i = 0; i < tree.n; i++) {
    placed.breadth[i] = vertical ? tree.w[i]! : tree.h[i]!;
    placed.extent[i] = (vertical ? tree.h[i]! : tree.w[i]!) + levelGap(tree.depth[i]!);
  }
  placeTidy(tree, placed, firstTop ?? 1, endTop ?? tree.n);
  return { tree, placed };
}

function expectSamePlacement(map: GeneratedMap, sizeSeed: number, vertical: boolean): void {
  const { tree, placed } = ours(map, sizeSeed, vertical);
  const reference = flextreePlace(baselineTree(sourceFromDocument(map), map.rootId, randomSizes(map, sizeSeed)), vertical);
  expect(reference.size).toBe(tree.n);
  for (let i = 0; i < tree.n; i++) {
    const want = reference.get(tree.ids[i]!)!;
    expect([tree.ids[i], placed.pos[i], placed.start[i]]).toEqual([tree.ids[i], want.pos, want.start]);
  }
}

describe('tidy placement equals d3-flextree with the same sizes and spacing', () => {
  const cases = [
    { name: 'irregular, boundaries', make: (s: number) => irregularMap(300, s, 'org', 0.15) },
    { name: 'irregular, many boundaries', make: (s: number) => irregularMap(150, s, 'org', 0.5) },
    { name: 'realistic', make: (s: number) => realisticMap(600, s) },
  ];
  for (const { name, make } of cases) {
    test(`${name}, both orientations, 12 seeds`, () => {
      for (let seed = 1; seed <= 12; seed++) {
        const map = make(seed);
        expectSamePlacement(map, seed + 100, false);
        expectSamePlacement(map, seed + 200, true);
      }
    }, HEAVY_TEST_MS);
  }

  test('a side of the root (a range of its children) is placed as the root with only those children', () => {
    for (let seed = 1; seed <= 8; seed++) {
      const map = irregularMap(200, seed, 'balanced', 0.2);
      const sizeOf = randomSizes(map, seed);
      const full = baselineTree(sourceFromDocument(map), map.rootId, sizeOf);
      const keep = Math.ceil(full.children.length / 2);
      const tree = buildWorkingTree(sourceFromDocument(map), map.rootId, sizeOf);
      let split = 1;
      for (let k = 0; k < keep; k++) split = tree.end[split]!;
      for (const [part, from, to] of [
        [full.children.slice(0, keep), 1, split],
        [full.children.slice(keep), split, tree.n],
      ] as const) {
        const reference = flextreePlace({ ...full, children: part as BaselineNode[] }, false);
        const { placed } = ours(map, seed, false, from, to);
        for (const i of [0, ...Array.from({ length: to - from }, (_, k) => from + k)]) {
          const want = reference.get(tree.ids[i]!)!;
          expect([placed.pos[i], placed.start[i]]).toEqual([want.pos, want.start]);
        }
      }
    }
  });
});
