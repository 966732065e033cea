// Seeded map generators for the layout's checks and benchmark. Not used by the editor.
import type { LayoutDocument } from './source';
import type { LayoutKind, LayoutTopic, TopicSize } from './types';
import { seededRandom } from '../testing/seededRandom';

export { seededRandom };

export interface MapTopic extends LayoutTopic {
  readonly title: string;
  childIds: string[];
  collapsed: boolean;
}

export interface GeneratedMap extends LayoutDocument {
  readonly nodes: Record<string, MapTopic>;
  readonly boundaries: Record<string, { readonly nodeId: string }>;
}

function emptyMap(layout: LayoutKind, rootTitle: string): GeneratedMap {
  const nodes: Record<string, MapTopic> = {};
  nodes.t0 = { title: rootTitle, childIds: [], collapsed: false };
  return { rootId: 't0', layout, nodes, boundaries: {} };
}

function addChild(map: GeneratedMap, parentId: string, id: string, title: string): void {
  map.nodes[id] = { title, childIds: [], collapsed: false };
  map.nodes[parentId]!.childIds.push(id);
}

function randomTitle(random: () => number): string {
  return 'x'.repeat(1 + Math.floor(random() * 30));
}

/**
 * A map shaped like real ones: the root has about ten main topics and every further
 * topic, taken breadth first, gets 3 to 8 children, until there are `count` topics.
 */
export function realisticMap(count: number, seed: number, layout: LayoutKind = 'balanced'): GeneratedMap {
  const random = seededRandom(seed);
  const map = emptyMap(layout, 'Central Topic');
  let next = 1;
  const queue: string[] = ['t0'];
  for (let head = 0; head < queue.length && next < count; head++) {
    const parentId = queue[head]!;
    const want = head === 0 ? 9 + Math.floor(random() * 3) : 3 + Math.floor(random() * 6);
    for (let k = 0; k < want && next < count; k++) {
      const id = `t${next++}`;
      addChild(map, parentId, id, randomTitle(random));
      queue.push(id);
    }
  }
  return map;
}

/**
 * An irregular map: each new topic hangs under a random earlier one, mostly a recent
 * one, so branches run deep and uneven. Some topics carry boundaries.
 */
export function irregularMap(count: number, seed: number, layout: LayoutKind, boundaryRate = 0.1): GeneratedMap {
  const random = seededRandom(seed);
  const map = emptyMap(layout, randomTitle(random));
  for (let i = 1; i < count; i++) {
    const back = Math.floor(random() * random() * i) + 1;
    addChild(map, `t${i - back}`, `t${i}`, randomTitle(random));
  }
  for (let i = 0; i < count; i++) {
    if (random() < boundaryRate) map.boundaries[`b${i}`] = { nodeId: `t${i}` };
  }
  return map;
}

/** A size per topic: random, with fractions, the way measured boxes come. */
export function randomSizes(map: GeneratedMap, seed: number): (id: string) => TopicSize {
  const random = seededRandom(seed);
  const sizes = new Map<string, TopicSize>();
  for (const id of Object.keys(map.nodes)) {
    sizes.set(id, { w: 20 + random() * 260 + (random() < 0.2 ? 0.5 : 0), h: 20 + random() * 100 });
  }
  return (id) => sizes.get(id) ?? { w: 10, h: 10 };
}
