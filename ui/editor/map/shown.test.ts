// What a change of the document changes for the map: the topics it touched, and whether the shown
// tree keeps its shape.
import { describe, expect, test } from 'vitest';
import { seededRandom } from '../layout/randomMaps';
import { DocumentStore, documentFromTree, makeDocument, type EditOp, type MapDocument, type Topic } from '../model';
import { shownChanges, shownDepths, shownInsertion, shownInsertions, shownTreeDepths } from './shown';
import { HEAVY_TEST_MS } from '../testing/limits';

const base = () =>
  documentFromTree(
    {
      title: 'Root',
      children: [
        { title: 'Alpha', children: [{ title: 'A1' }] },
        { title: 'Beta', collapsed: true, children: [{ title: 'B1' }] },
      ],
    },
    'logic-right',
    'n',
  );

describe('shownChanges', () => {
  const topic = (id: string) => ({ id, parentId: 'n2', childIds: [], title: 'New', tags: [], collapsed: false });
  test.each<[string, EditOp[], string[], boolean]>([
    ['a title', [{ type: 'node.setTitle', id: 'n2', title: 'A one' }], ['n2'], true],
    ['two titles, one inside a collapsed topic', [{ type: 'node.setTitle', id: 'n2', title: 'x' }, { type: 'node.setTitle', id: 'n4', title: 'y' }], ['n2', 'n4'], true],
    ['a relationship only', [{ type: 'relationship.set', relationship: { id: 'r', fromId: 'n1', toId: 'n3', bend: 0 } }], [], true],
    ['a boundary label', [{ type: 'boundary.set', boundary: { id: 'b', nodeId: 'n1' } }], [], false],
    ['a collapse', [{ type: 'node.collapse', id: 'n1', collapsed: true }], ['n1'], false],
    ['a new topic', [{ type: 'node.insert', parentId: 'n2', node: topic('x') }], ['n2', 'x'], false],
    ['a deletion', [{ type: 'node.delete', id: 'n2' }], ['n1', 'n2'], false],
    ['the layout kind', [{ type: 'doc.setLayout', layout: 'org' }], [], false],
  ])('%s', (_name, ops, changed, shapeKept) => {
    const store = new DocumentStore(base());
    const before = store.doc;
    for (const op of ops) store.dispatch(op);
    const diff = shownChanges(before, store.doc);
    expect([[...diff.changed].sort(), diff.shapeKept]).toEqual([changed, shapeKept]);
  });

  test('a boundary that keeps its topic keeps the shape; one moved to another topic does not', () => {
    const store = new DocumentStore(base());
    store.dispatch({ type: 'boundary.set', boundary: { id: 'b', nodeId: 'n1' } });
    const marked = store.doc;
    store.dispatch({ type: 'boundary.set', boundary: { id: 'b', nodeId: 'n1', label: 'Scope' } });
    expect(shownChanges(marked, store.doc).shapeKept).toBe(true);
    store.dispatch({ type: 'boundary.set', boundary: { id: 'b', nodeId: 'n3' } });
    expect(shownChanges(marked, store.doc).shapeKept).toBe(false);
    store.dispatch({ type: 'boundary.remove', id: 'b' });
    expect(shownChanges(marked, store.doc).shapeKept).toBe(false);
  });
});

describe('shownTreeDepths', () => {
  /** A random tree with folds, and some malformed links: a child listed twice, one listed by two topics, one missing. */
  const randomDoc = (seed: number): MapDocument => {
    const random = seededRandom(seed);
    const topics: Topic[] = [{ id: 'r', parentId: null, childIds: [], title: 'Root', tags: [], collapsed: false }];
    for (let i = 1; i < 60; i++) {
      const parent = topics[Math.floor(random() * topics.length)]!;
      const topic: Topic = { id: `t${i}`, parentId: parent.id, childIds: [], title: `T${i}`, tags: [], collapsed: random() < 0.15 };
      (parent.childIds as string[]).push(topic.id);
      topics.push(topic);
    }
    const pick = () => topics[Math.floor(random() * topics.length)]!;
    for (let k = 0; k < 3; k++) {
      (pick().childIds as string[]).push(pick().id);
      (pick().childIds as string[]).push(`missing${k}`);
    }
    return makeDocument({ id: 'd', rootId: 'r', nodes: topics });
  };

  test('answers what a walk of the document answers, in the same order, from the root or a focus root', () => {
    for (let seed = 1; seed <= 40; seed++) {
      const doc = randomDoc(seed);
      for (const focus of [null, 't7', 't30', 'not-a-topic']) {
        const walked = shownDepths(doc, focus);
        const read = shownTreeDepths(doc, focus);
        expect([...read]).toEqual([...walked]);
        expect(read.size).toBe(walked.size);
        for (const id of [...doc.nodes.keys(), 'missing0', 'nowhere']) {
          expect([read.get(id), read.has(id)]).toEqual([walked.get(id), walked.has(id)]);
        }
      }
    }
  });
});

describe('shownInsertion', () => {
  /** Where a walk of the whole tree would put every shown topic, for comparing with the spliced copy. */
  const walk = (doc: MapDocument) => [...shownDepths(doc, null)];

  test('matches a walk of the whole tree for random additions anywhere, or declines', () => {
    const random = seededRandom(7);
    const store = new DocumentStore(base());
    let spliced = 0;
    // Each step starts from the last answer, so that answers built on answers are checked too.
    let depths: ReadonlyMap<string, number> = shownDepths(store.doc, null);
    for (let step = 0; step < 400; step++) {
      const ids = [...store.doc.nodes.keys()];
      const before = store.doc;
      const op: EditOp =
        random() < 0.1
          ? { type: 'node.collapse', id: ids[Math.floor(random() * ids.length)]!, collapsed: random() < 0.5 }
          : (() => {
              const parentId = ids[Math.floor(random() * ids.length)]!;
              const count = store.doc.nodes.get(parentId)!.childIds.length;
              const node = { id: `x${step}`, parentId, childIds: [], title: 'New', tags: [], collapsed: false };
              return { type: 'node.insert', parentId, index: Math.floor(random() * (count + 1)), node };
            })();
      store.dispatch(op);
      const found = shownInsertion(before, store.doc, depths, shownChanges(before, store.doc));
      const shownParent = op.type === 'node.insert' && depths.has(op.parentId) && !before.nodes.get(op.parentId)!.collapsed;
      expect(found !== null).toBe(shownParent);
      if (!found) {
        depths = shownDepths(store.doc, null);
        continue;
      }
      spliced++;
      const expected = walk(store.doc);
      // Looked up before and after it is walked in order.
      for (const [id, d] of expected) expect(found.depths.get(id)).toBe(d);
      expect(found.depths.size).toBe(expected.length);
      expect(found.depths.has('nope')).toBe(false);
      if (step % 3 === 0) {
        expect([...found.depths]).toEqual(expected);
        const order = [...found.depths.keys()];
        expect(order[order.indexOf(found.id) - 1]).toBe(found.after);
      }
      depths = found.depths;
    }
    expect(spliced).toBeGreaterThan(100);
  }, HEAVY_TEST_MS);

  test('a long run of additions, each built on the last answer, still walks in pre-order', () => {
    const random = seededRandom(11);
    const store = new DocumentStore(base());
    let depths: ReadonlyMap<string, number> = shownDepths(store.doc, null);
    for (let step = 0; step < 150; step++) {
      const before = store.doc;
      const ids = [...depths.keys()].filter((id) => !before.nodes.get(id)!.collapsed);
      // Often under the topic added just before, so that splices follow splices.
      const parentId = step > 0 && random() < 0.4 ? `y${step - 1}` : ids[Math.floor(random() * ids.length)]!;
      const count = before.nodes.get(parentId)!.childIds.length;
      const node = { id: `y${step}`, parentId, childIds: [], title: 'New', tags: [], collapsed: false };
      store.dispatch({ type: 'node.insert', parentId, index: Math.floor(random() * (count + 1)), node });
      depths = shownInsertion(before, store.doc, depths, shownChanges(before, store.doc))!.depths;
    }
    expect([...depths]).toEqual(walk(store.doc));
  });

  test('declines when the sibling before the new topic is shown under another topic', () => {
    // "s" is a child of both "a" and "b"; it is shown under "a", met first.
    const t = (id: string, parentId: string | null, childIds: string[]): Topic => ({ id, parentId, childIds, title: id, tags: [], collapsed: false });
    const doc = makeDocument({ id: 'd', rootId: 'r', nodes: [t('r', null, ['a', 'b']), t('a', 'r', ['s']), t('b', 'r', ['s']), t('s', 'a', [])] });
    const next = { ...doc, nodes: doc.nodes.set('b', t('b', 'r', ['s', 'n'])).set('n', t('n', 'b', [])) };
    const found = shownInsertion(doc, next, shownDepths(doc, null), shownChanges(doc, next));
    expect(found).toBeNull();
  });
});

describe('shownInsertions', () => {
  test('a step of many additions and renames shows what a walk of the whole tree shows; a step that removes, moves or folds is declined', () => {
    const random = seededRandom(3);
    const store = new DocumentStore(base());
    let depths: ReadonlyMap<string, number> = shownDepths(store.doc, null);
    let found = 0;
    for (let step = 0; step < 60; step++) {
      const before = store.doc;
      const shown = [...depths.keys()].filter((id) => !before.nodes.get(id)!.collapsed);
      const odd = step % 10 === 9;
      store.batch('Step', () => {
        for (let k = 0; k < 1 + Math.floor(random() * 8); k++) {
          const parentId = shown[Math.floor(random() * shown.length)]!;
          const count = store.doc.nodes.get(parentId)!.childIds.length;
          const node = { id: `z${step}-${k}`, parentId, childIds: [], title: 'New', tags: [], collapsed: false };
          store.dispatch({ type: 'node.insert', parentId, index: random() < 0.5 ? count : Math.floor(random() * (count + 1)), node });
          store.dispatch({ type: 'node.setTitle', id: shown[Math.floor(random() * shown.length)]!, title: `T${step}-${k}` });
        }
        // Now and then the step also removes a topic or folds one.
        if (odd) {
          const id = shown[1 + Math.floor(random() * (shown.length - 1))]!;
          if (random() < 0.5) store.dispatch({ type: 'node.delete', id });
          else store.dispatch({ type: 'node.collapse', id: store.doc.rootId, collapsed: true });
        }
      });
      const answer = shownInsertions(before, store.doc, depths, shownChanges(before, store.doc), null);
      const walked = shownDepths(store.doc, null);
      if (odd) expect(answer).toBeNull();
      else {
        expect(answer).not.toBeNull();
        found++;
        for (const [id, d] of walked) expect(answer!.depths.get(id)).toBe(d);
        expect(answer!.depths.size).toBe(walked.size);
        expect(answer!.added.map((a) => store.doc.nodes.get(a.id)!.parentId)).toEqual(answer!.added.map((a) => a.parentId));
        if (step % 4 === 0) expect([...answer!.depths]).toEqual([...walked]);
      }
      if (odd && store.doc.nodes.get(store.doc.rootId)!.collapsed) store.dispatch({ type: 'node.collapse', id: store.doc.rootId, collapsed: false });
      depths = answer?.depths ?? shownDepths(store.doc, null);
    }
    expect(found).toBeGreaterThan(40);
  }, HEAVY_TEST_MS);
});
