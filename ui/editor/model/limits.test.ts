import { afterEach, describe, expect, test } from 'vitest';
import {
  DocumentStore,
  LimitError,
  MAX_DEPTH,
  createTopic,
  makeDocument,
  runOp,
  setTopicCap,
  type EditOp,
  type MapDocument,
  type Topic,
} from './index';
import { chain, countingLookups, fixture } from './testFixtures';

afterEach(() => setTopicCap(null));

/** Topics `${prefix}1` … `${prefix}${n}`, each the only child of the one before, the first under `parentId`. */
function chainTopics(prefix: string, n: number, parentId: string | null): Topic[] {
  const out: Topic[] = [];
  for (let i = 1; i <= n; i++) {
    out.push(createTopic({ id: `${prefix}${i}`, parentId: i === 1 ? parentId : `${prefix}${i - 1}`, childIds: i < n ? [`${prefix}${i + 1}`] : [] }));
  }
  return out;
}

/**
 * The root with two branches: a chain b1 … b9900 (b9900 lies 9,900 levels deep) and a chain m1 …
 * m101, so that m1's subtree is 100 levels high. 10,002 topics: one more than a chain of the
 * deepest kept depth, so the checks walk.
 */
function twoBranches(): MapDocument {
  const b = chainTopics('b', 9900, 'r');
  const m = chainTopics('m', 101, 'r');
  const root = createTopic({ id: 'r', childIds: ['b1', 'm1'] });
  return makeDocument({ id: 'd', rootId: 'r', nodes: [root, ...b, ...m] });
}

/** A chain 10,000 deep (c10000 at the deepest kept depth) and one more topic beside it. */
function deepChain(): MapDocument {
  return runOp(chain(MAX_DEPTH), { type: 'node.insert', parentId: 'c0', node: createTopic({ id: 'x' }) }).doc;
}

const forest = (n: number): Extract<EditOp, { type: 'subtree.insert' }> => {
  const nodes = chainTopics('f', n, null);
  return { type: 'subtree.insert', parentId: '', rootIds: ['f1'], nodes: Object.fromEntries(nodes.map((t) => [t.id, t])) };
};

/** Whether the operation applies; a refusal must be a depth or topic limit, nothing else. */
function outcome(doc: MapDocument, op: EditOp): 'applies' | 'depth' | 'topics' {
  try {
    runOp(doc, op);
    return 'applies';
  } catch (e) {
    if (e instanceof LimitError) return e.limit;
    throw e;
  }
}

describe('the depth limit', () => {
  test.each<[string, () => MapDocument, EditOp, 'applies' | 'depth']>([
    ['a topic added 10,000 deep', deepChain, { type: 'node.insert', parentId: 'c9999', node: createTopic({ id: 'n' }) }, 'applies'],
    ['a topic added 10,001 deep', deepChain, { type: 'node.insert', parentId: 'c10000', node: createTopic({ id: 'n' }) }, 'depth'],
    ['two pasted levels ending 10,000 deep', deepChain, { ...forest(2), parentId: 'c9998' }, 'applies'],
    ['two pasted levels ending 10,001 deep', deepChain, { ...forest(2), parentId: 'c9999' }, 'depth'],
    ['a branch moved to end 10,000 deep', twoBranches, { type: 'node.move', id: 'm1', parentId: 'b9899' }, 'applies'],
    ['a branch moved to end 10,001 deep', twoBranches, { type: 'node.move', id: 'm1', parentId: 'b9900' }, 'depth'],
    ['branches dropped to end 10,000 deep', twoBranches, { type: 'node.moveMany', ids: ['m2', 'm1'], parentId: 'b9899' }, 'applies'],
    ['branches dropped to end 10,001 deep', twoBranches, { type: 'node.moveMany', ids: ['m2', 'm1'], parentId: 'b9900' }, 'depth'],
    // Moving up never needs a look below: the deep end of the chain may go anywhere shallower.
    ['a deep branch moved up', twoBranches, { type: 'node.move', id: 'b9000', parentId: 'm1' }, 'applies'],
    ['a document 10,000 deep put in place', () => fixture(), { type: 'doc.replace', doc: deepChain() }, 'applies'],
    ['a document 10,001 deep put in place', () => fixture(), { type: 'doc.replace', doc: chain(MAX_DEPTH + 1) }, 'depth'],
  ])('%s', (_name, make, op, expected) => {
    expect(outcome(make(), op)).toBe(expected);
  });

  test('costs the depth of the target and the height of what moves, not the size of the map', () => {
    // A map far larger than the depth limit: the deep chain, and a wide branch of 20,000 topics.
    let doc = deepChain();
    const wide = Array.from({ length: 20_000 }, (_, i) => createTopic({ id: `w${i}`, parentId: 'x' }));
    doc = runOp(doc, { type: 'subtree.insert', parentId: 'x', rootIds: wide.map((t) => t.id), nodes: Object.fromEntries(wide.map((t) => [t.id, t])) }).doc;
    const cases: [EditOp, number][] = [
      // A topic added two levels down: its parent's line to the root.
      [{ type: 'node.insert', parentId: 'w5', node: createTopic({ id: 'n' }) }, 20],
      // A leaf moved under its sibling (an indent): the lines up from both, and the leaf itself.
      [{ type: 'node.move', id: 'w7', parentId: 'w6' }, 30],
      // A topic added deep down the chain: its 10,000 ancestors, but nothing of the wide branch.
      [{ type: 'node.insert', parentId: 'c9000', node: createTopic({ id: 'n' }) }, 9_100],
    ];
    for (const [op, most] of cases) {
      const counted = countingLookups(doc);
      runOp(counted.doc, op);
      expect(counted.lookups(), op.type).toBeLessThan(most);
    }
  });
});

describe('the topic cap', () => {
  // The fixture has 7 topics; the cap is set to 8.
  test.each<[string, EditOp, 'applies' | 'topics']>([
    ['a topic that reaches the cap', { type: 'node.insert', parentId: 'p0', node: createTopic({ id: 'n' }) }, 'applies'],
    ['one pasted topic that reaches the cap', { ...forest(1), parentId: 'p6' }, 'applies'],
    ['two pasted topics that pass it', { ...forest(2), parentId: 'p6' }, 'topics'],
    ['a document of 9 topics put in place', { type: 'doc.replace', doc: chain(8) }, 'topics'],
  ])('%s', (_name, op, expected) => {
    setTopicCap(8);
    expect(outcome(fixture(), op)).toBe(expected);
  });

  test('a full map takes no topic more, and moves and deletions still apply', () => {
    setTopicCap(7);
    const doc = fixture();
    expect(outcome(doc, { type: 'node.insert', parentId: 'p0', node: createTopic({ id: 'n' }) })).toBe('topics');
    expect(outcome(doc, { type: 'node.move', id: 'p6', parentId: 'p1' })).toBe('applies');
    expect(outcome(doc, { type: 'node.delete', id: 'p1' })).toBe('applies');
  });
});

describe('a refused change in the store', () => {
  test('outside a batch: nothing changes, and the refusal is told once with its limit', () => {
    setTopicCap(7);
    const store = new DocumentStore(fixture());
    const heard: string[] = [];
    store.onRefusal((e) => heard.push(e.limit));
    const before = store.state;
    expect(store.dispatch({ type: 'node.insert', parentId: 'p0', node: createTopic() })).toBe(false);
    expect(store.state).toBe(before);
    expect(store.refusal).toBeInstanceOf(LimitError);
    expect(heard).toEqual(['topics']);
    // A refusal for another reason is no limit's: nothing is told.
    expect(store.dispatch({ type: 'node.move', id: 'p0', parentId: 'p1' })).toBe(false);
    expect(heard).toEqual(['topics']);
  });

  test('inside a batch the whole step is rolled back, or only the refused part when the batch takes parts', () => {
    setTopicCap(8);
    for (const partial of [false, true]) {
      const store = new DocumentStore(fixture());
      const heard: string[] = [];
      store.onRefusal((e) => heard.push(e.limit));
      store.batch(
        'Two',
        () => {
          store.dispatch({ type: 'node.setTitle', id: 'p6', title: 'changed' });
          store.dispatch({ type: 'node.insert', parentId: 'p0', node: createTopic({ id: 'n1' }) });
          store.dispatch({ type: 'node.insert', parentId: 'p0', node: createTopic({ id: 'n2' }) });
        },
        undefined,
        { partial },
      );
      const doc = store.doc;
      if (partial) {
        expect([doc.nodes.get('p6')?.title, doc.nodes.has('n1'), doc.nodes.has('n2'), store.state.entries.length, heard]).toEqual(['changed', true, false, 1, []]);
      } else {
        expect([doc.nodes.get('p6')?.title, doc.nodes.has('n1'), store.state.entries.length, heard]).toEqual(['C', false, 0, ['topics']]);
      }
    }
  });
});
