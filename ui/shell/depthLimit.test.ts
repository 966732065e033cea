// Every road into the map keeps it within the depth a map file keeps: a change that would nest a
// topic more than 10,000 levels below the root is refused whole and told, never cut down later.
import { strToU8, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { applyChanges } from '../assistant/applier';
import { copyPayload, payloadJson } from '../editor/clipboard/payload';
import { pasteFrom } from '../editor/clipboard/clipboard';
import { addParent, indentTopics } from '../editor/commands';
import { moveDropped } from '../editor/map/dragGesture';
import { DocumentStore, MAX_DEPTH, createTopic, makeDocument, type Topic } from '../editor/model';
import { importBytes } from '../library/interchange/importBytes';

/**
 * The root with a leaf P and, after it, X with a chain of `below` topics under it. Every road below
 * puts X one level deeper, under P or a new parent: the chain's end then lies `below` + 2 deep.
 */
function store(below: number): DocumentStore {
  const topics: Topic[] = [createTopic({ id: 'r', childIds: ['P', 'X'] }), createTopic({ id: 'P', parentId: 'r', title: 'P' })];
  for (let i = 0; i <= below; i++) {
    const id = i === 0 ? 'X' : `x${i}`;
    topics.push(createTopic({ id, parentId: i === 0 ? 'r' : i === 1 ? 'X' : `x${i - 1}`, childIds: i < below ? [`x${i + 1}`] : [], title: id }));
  }
  const s = new DocumentStore(makeDocument({ id: 'd', rootId: 'r', nodes: topics }));
  s.select(['X']);
  return s;
}

/** Applies the road's change to the store; answers whether it says it applied. */
type Road = (s: DocumentStore) => boolean | Promise<boolean>;

const roads: [string, Road][] = [
  ['indent', (s) => indentTopics({ store: s }) && s.doc.nodes.get('X')!.parentId === 'P'],
  ['drag onto P', (s) => {
    moveDropped(s, ['X'], 'P', null);
    return s.doc.nodes.get('X')!.parentId === 'P';
  }],
  ['a new parent', (s) => addParent({ store: s }) !== null && s.doc.nodes.get('X')!.parentId !== 'r'],
  ['paste under P', (s) => {
    const json = payloadJson(copyPayload(s.doc, ['X']));
    s.select(['P']);
    return pasteFrom(s, json, '');
  }],
  ['the assistant moving it', (s) => applyChanges(s, { label: 'Move', ops: [{ op: 'move_node', id: 'X', parentId: 'P', index: 0, confirmed: true }] }).applied],
];

describe('the depth limit on every road', () => {
  const deepest = MAX_DEPTH - 2;
  test.each(roads.flatMap(([name, road]) => [[`${name}: ends 10,000 deep`, road, deepest, true] as const, [`${name}: ends 10,001 deep`, road, deepest + 1, false] as const]))(
    '%s',
    async (_name, road, below, fits) => {
      const s = store(below);
      const before = s.doc;
      const heard: string[] = [];
      s.onRefusal((e) => heard.push(e.limit));
      expect(await road(s)).toBe(fits);
      if (!fits) {
        expect(s.doc).toBe(before);
        // The assistant's refusal goes back to the model with the operation, not to a notice.
        expect(heard.length).toBeLessThanOrEqual(1);
      }
    },
    60_000,
  );

  test.each([
    ['an imported outline 10,000 levels deep', MAX_DEPTH, true],
    ['an imported outline 10,001 levels deep', MAX_DEPTH + 1, false],
  ] as const)('%s', (_name, depth, fits) => {
    // Written out by hand: a value this deep is more than JSON.stringify can walk.
    let topic = '{"title":"leaf"}';
    for (let i = 0; i < depth; i++) topic = `{"title":"level ${depth - i - 1}","children":{"attached":[${topic}]}}`;
    const file = zipSync({ 'content.json': strToU8(`[{"rootTopic":${topic}}]`) });
    if (fits) expect(importBytes('deep.xmind', file).nodes.size).toBe(depth + 1);
    else expect(() => importBytes('deep.xmind', file)).toThrow(/nested too deeply/);
  });
});
