import { describe, expect, test } from 'vitest';
import {
  DocumentStore,
  ModelError,
  applyPatches,
  createTopic,
  documentsEqual,
  makeDocument,
  runOp,
  subtreeIds,
  validateDocument,
  type EditOp,
  type MapDocument,
  type Topic,
} from './index';
import { DocDraft } from './patches';
import { chain, fixture } from './testFixtures';

// R(p0): A(p1)[A1(p2), A2(p3)], B(p4, collapsed)[B1(p5)], C(p6)
const kids = (doc: MapDocument, id: string) => doc.nodes.get(id)?.childIds;
const topic = (id: string, fields: Partial<Topic> = {}) => createTopic({ id, ...fields });

/** The fixture with a summary over A1..A2, a boundary on B and a relationship A1 → C. */
function rich(): MapDocument {
  let doc = fixture();
  for (const op of [
    { type: 'summary.set', summary: { id: 's1', parentId: 'p1', fromId: 'p2', toId: 'p3', title: 'S' } },
    { type: 'boundary.set', boundary: { id: 'b1', nodeId: 'p4' } },
    { type: 'relationship.set', relationship: { id: 'r1', fromId: 'p2', toId: 'p6', bend: 60 } },
  ] as EditOp[]) {
    doc = runOp(doc, op).doc;
  }
  return doc;
}

/** Runs an operation and checks the patch properties every operation must keep. */
function apply(doc: MapDocument, op: EditOp): MapDocument {
  const rec = runOp(doc, op);
  expect(validateDocument(rec.doc)).toBeNull();
  expect(documentsEqual(applyPatches(doc, rec.patches), rec.doc)).toBe(true);
  expect(documentsEqual(applyPatches(rec.doc, rec.inverse), doc)).toBe(true);
  return rec.doc;
}

describe('operation effects', () => {
  test.each<[string, EditOp, (d: MapDocument) => unknown, unknown]>([
    ['insert at 99 appends', { type: 'node.insert', parentId: 'p1', index: 99, node: topic('n') }, (d) => kids(d, 'p1'), ['p2', 'p3', 'n']],
    ['insert at -3 goes first', { type: 'node.insert', parentId: 'p1', index: -3, node: topic('n') }, (d) => kids(d, 'p1'), ['n', 'p2', 'p3']],
    ['insert without index appends', { type: 'node.insert', parentId: 'p1', node: topic('n') }, (d) => kids(d, 'p1'), ['p2', 'p3', 'n']],
    ['insert at NaN appends', { type: 'node.insert', parentId: 'p1', index: NaN, node: topic('n') }, (d) => kids(d, 'p1'), ['p2', 'p3', 'n']],
    ['insert drops the given children and sets the parent', { type: 'node.insert', parentId: 'p6', node: topic('n', { childIds: ['x'], parentId: 'zz' }) }, (d) => [d.nodes.get('n')?.childIds, d.nodes.get('n')?.parentId], [[], 'p6']],
    ['insert under a collapsed parent expands it', { type: 'node.insert', parentId: 'p4', node: topic('n') }, (d) => d.nodes.get('p4')?.collapsed, false],
    ['move to own parent at 0 makes it first', { type: 'node.move', id: 'p3', parentId: 'p1', index: 0 }, (d) => kids(d, 'p1'), ['p3', 'p2']],
    ['move elsewhere', { type: 'node.move', id: 'p2', parentId: 'p6', index: 0 }, (d) => [kids(d, 'p1'), kids(d, 'p6'), d.nodes.get('p2')?.parentId], [['p3'], ['p2'], 'p6']],
    ['moving the last child away expands the old parent', { type: 'node.move', id: 'p5', parentId: 'p6' }, (d) => [d.nodes.get('p4')?.collapsed, kids(d, 'p4')], [false, []]],
    ['moveMany before an anchor', { type: 'node.moveMany', ids: ['p3', 'p5'], parentId: 'p0', beforeId: 'p4' }, (d) => kids(d, 'p0'), ['p1', 'p3', 'p5', 'p4', 'p6']],
    ['moveMany to the end, unknown ids ignored', { type: 'node.moveMany', ids: ['zz', 'p2', 'p3'], parentId: 'p6' }, (d) => [kids(d, 'p6'), kids(d, 'p1')], [['p2', 'p3'], []]],
    ['moveMany within one parent', { type: 'node.moveMany', ids: ['p6'], parentId: 'p0', beforeId: 'p1' }, (d) => kids(d, 'p0'), ['p6', 'p1', 'p4']],
    ['delete removes the subtree', { type: 'node.delete', id: 'p1' }, (d) => [d.nodes.size, d.nodes.has('p2'), kids(d, 'p0')], [4, false, ['p4', 'p6']]],
    ['delete the last child of a collapsed parent expands it', { type: 'node.delete', id: 'p5' }, (d) => d.nodes.get('p4')?.collapsed, false],
    ['delete keeping children puts them in its place', { type: 'node.delete', id: 'p1', keepChildren: true }, (d) => [kids(d, 'p0'), d.nodes.get('p2')?.parentId], [['p2', 'p3', 'p4', 'p6'], 'p0']],
    ['delete an end of a summary removes it', { type: 'node.delete', id: 'p3' }, (d) => d.summaries.has('s1'), false],
    ['delete a relationship end removes it', { type: 'node.delete', id: 'p6' }, (d) => [d.relationships.size, d.summaries.size], [0, 1]],
    ['delete a bounded topic removes the boundary', { type: 'node.delete', id: 'p4' }, (d) => d.boundaries.size, 0],
    ['deleteMany of siblings and a topic under one of them', { type: 'node.deleteMany', ids: ['p2', 'p6', 'p3', 'p1', 'zz'] }, (d) => [kids(d, 'p0'), d.nodes.size, d.summaries.size, d.relationships.size], [['p4'], 3, 0, 0]],
    ['deleteMany of the last child of a collapsed parent expands it', { type: 'node.deleteMany', ids: ['p5', 'p2'] }, (d) => [d.nodes.get('p4')?.collapsed, kids(d, 'p1')], [false, ['p3']]],
    ['reordering the ends of a summary keeps them in order', { type: 'node.move', id: 'p3', parentId: 'p1', index: 0 }, (d) => [d.summaries.get('s1')?.fromId, d.summaries.get('s1')?.toId], ['p3', 'p2']],
    ['moving a summary end elsewhere prunes it', { type: 'node.move', id: 'p2', parentId: 'p0' }, (d) => [d.summaries.size, d.relationships.size], [0, 1]],
    ['summary with ends swapped is stored in order', { type: 'summary.set', summary: { id: 's2', parentId: 'p0', fromId: 'p6', toId: 'p1', title: '' } }, (d) => [d.summaries.get('s2')?.fromId, d.summaries.get('s2')?.toId], ['p1', 'p6']],
    ['patch removes notes when unset', { type: 'node.patch', id: 'p6', patch: { notes: undefined } }, (d) => 'notes' in d.nodes.get('p6')!, false],
    ['patch sets fields in model order', { type: 'node.patch', id: 'p6', patch: { priority: 2, notes: 'n' } }, (d) => Object.keys(d.nodes.get('p6')!).slice(6), ['notes', 'priority']],
    ['patch unsetting tags leaves an empty list', { type: 'node.patch', id: 'p6', patch: { tags: undefined } }, (d) => d.nodes.get('p6')?.tags, []],
    ['collapse', { type: 'node.collapse', id: 'p1', collapsed: true }, (d) => d.nodes.get('p1')?.collapsed, true],
    ['layout', { type: 'doc.setLayout', layout: 'org' }, (d) => d.layout, 'org'],
  ])('%s', (_name, op, read, want) => {
    const base = runOp(rich(), { type: 'node.patch', id: 'p6', patch: { notes: 'x', tags: ['t'] } }).doc;
    expect(read(apply(base, op))).toEqual(want);
  });

  test.each<[string, EditOp]>([
    ['patch with only structural keys', { type: 'node.patch', id: 'p1', patch: { title: 'x', collapsed: true, childIds: [] } }],
    ['collapse a topic without children', { type: 'node.collapse', id: 'p6', collapsed: true }],
    ['same title', { type: 'node.setTitle', id: 'p1', title: 'A' }],
    ['moveMany of unknown ids', { type: 'node.moveMany', ids: ['zz'], parentId: 'p0' }],
    ['deleteMany of unknown ids', { type: 'node.deleteMany', ids: ['zz'] }],
    ['move to where it is', { type: 'node.move', id: 'p2', parentId: 'p1', index: 0 }],
    ['remove an unknown summary', { type: 'summary.remove', id: 'zz' }],
    ['remove an unknown boundary', { type: 'boundary.remove', id: 'zz' }],
    ['remove an unknown relationship', { type: 'relationship.remove', id: 'zz' }],
    ['same layout', { type: 'doc.setLayout', layout: 'balanced' }],
    ['patch setting an equal value', { type: 'node.patch', id: 'p1', patch: { tags: [] } }],
  ])('no-op: %s', (_name, op) => {
    const doc = rich();
    const rec = runOp(doc, op);
    expect(rec.doc).toBe(doc);
    expect(rec.patches).toEqual([]);
    expect(rec.inverse).toEqual([]);
  });

  test('deleteMany leaves the map that deleting each top topic in turn leaves, unlisted topics included', () => {
    // A topic whose parent does not list it stays with that parent and goes when the parent goes.
    const base = makeDocument({
      id: 'd',
      rootId: 'r',
      nodes: [
        topic('r', { childIds: ['a', 'b', 'c'] }),
        topic('a', { parentId: 'r', childIds: ['a1'] }),
        topic('a1', { parentId: 'a' }),
        topic('hidden', { parentId: 'a' }),
        topic('b', { parentId: 'r' }),
        topic('c', { parentId: 'r', childIds: ['c1', 'c2'] }),
        topic('c1', { parentId: 'c' }),
        topic('c2', { parentId: 'c' }),
      ],
    });
    for (const ids of [['a', 'b'], ['c1', 'a', 'c2'], ['a1', 'a'], ['b', 'c', 'c2']]) {
      const many = apply(base, { type: 'node.deleteMany', ids });
      const inDoc = (doc: MapDocument, id: string): boolean => doc.nodes.has(id);
      let oneByOne = base;
      for (const id of ids) if (inDoc(oneByOne, id)) oneByOne = runOp(oneByOne, { type: 'node.delete', id }).doc;
      expect(documentsEqual(many, oneByOne), ids.join()).toBe(true);
    }
  });

  test('a draft reads a branch removed whole as gone, a topic put back after it as there, and records both ways', () => {
    const doc = fixture();
    const d = new DocDraft(doc);
    // Changed before its branch goes (recorded one by one), and put back after it went.
    d.put('nodes', { ...d.topic('p2'), title: 'changed' });
    d.removeBranch(d.topic('p1'), []);
    expect(['p1', 'p2', 'p3', 'p4'].map((id) => d.hasTopic(id))).toEqual([false, false, false, true]);
    d.put('nodes', { ...doc.nodes.get('p3')!, title: 'back' });
    expect(d.peek('nodes', 'p3')?.title).toBe('back');
    const rec = d.finish();
    expect([rec.doc.nodes.has('p1'), rec.doc.nodes.has('p2'), rec.doc.nodes.get('p3')?.title, rec.doc.nodes.size]).toEqual([false, false, 'back', 5]);
    expect(documentsEqual(applyPatches(doc, rec.patches), rec.doc)).toBe(true);
    expect(documentsEqual(applyPatches(rec.doc, rec.inverse), doc)).toBe(true);
  });

  test('a branch of thousands removed whole, one topic changed before and one put back after, records both ways', () => {
    // "b" holds 3,001 topics: itself and 100 rows of 1 + 29; "x" stays.
    const rows = Array.from({ length: 100 }, (_, i) => `b${i}`);
    const topics = [topic('r', { childIds: ['b', 'x'] }), topic('x', { parentId: 'r' }), topic('b', { parentId: 'r', childIds: rows })];
    for (const row of rows) {
      const kids = Array.from({ length: 29 }, (_, j) => `${row}.${j}`);
      topics.push(topic(row, { parentId: 'b', childIds: kids }), ...kids.map((k) => topic(k, { parentId: row })));
    }
    const doc = makeDocument({ id: 'big', rootId: 'r', nodes: topics });
    const d = new DocDraft(doc);
    d.put('nodes', { ...d.topic('b7.3'), title: 'changed' });
    d.removeBranch(d.topic('b'), []);
    d.put('nodes', { ...doc.nodes.get('b50.9')!, title: 'back' });
    d.put('nodes', { ...d.topic('r'), childIds: ['x'] });
    const rec = d.finish();
    expect([...rec.doc.nodes.keys()].sort()).toEqual(['b50.9', 'r', 'x']);
    expect(rec.doc.nodes.get('b50.9')?.title).toBe('back');
    expect(rec.patches.filter((p) => p.target === 'topics').map((p) => (p as { ids: readonly string[] }).ids.length)).toEqual([3000]);
    expect(documentsEqual(applyPatches(doc, rec.patches), rec.doc)).toBe(true);
    expect(documentsEqual(applyPatches(rec.doc, rec.inverse), doc)).toBe(true);
  });

  test('a branch whose child list names a topic twice is removed once and comes back as it was', () => {
    const doc = makeDocument({
      id: 'twice',
      rootId: 'r',
      nodes: [topic('r', { childIds: ['a', 'x'] }), topic('x', { parentId: 'r' }), topic('a', { parentId: 'r', childIds: ['b', 'b'] }), topic('b', { parentId: 'a', childIds: ['c'] }), topic('c', { parentId: 'b' })],
    });
    const rec = runOp(doc, { type: 'node.delete', id: 'a' });
    expect([...rec.doc.nodes.keys()].sort()).toEqual(['r', 'x']);
    const gone = rec.patches.find((p) => p.target === 'topics') as { ids: readonly string[] };
    expect([...gone.ids].sort()).toEqual(['a', 'b', 'c']);
    expect(documentsEqual(applyPatches(doc, rec.patches), rec.doc)).toBe(true);
    expect(documentsEqual(applyPatches(rec.doc, rec.inverse), doc)).toBe(true);
  });

  test('unchanged topics keep their identity', () => {
    const doc = rich();
    const next = runOp(doc, { type: 'node.setTitle', id: 'p2', title: 'new' }).doc;
    expect(next.nodes.get('p3')).toBe(doc.nodes.get('p3'));
    expect(next.nodes.get('p2')).not.toBe(doc.nodes.get('p2'));
    expect(next.summaries).toBe(doc.summaries);
    expect(doc.nodes.get('p2')?.title).toBe('A1'); // the older version is untouched
  });
});

describe('model errors', () => {
  const clipboard = (nodes: Topic[], rootIds: string[]): EditOp => ({
    type: 'subtree.insert',
    parentId: 'p6',
    rootIds,
    nodes: Object.fromEntries(nodes.map((t) => [t.id, t])),
  });
  test.each<[string, EditOp, string]>([
    ['insert under a missing parent', { type: 'node.insert', parentId: 'zz', node: topic('n') }, 'no node zz'],
    ['insert an existing id', { type: 'node.insert', parentId: 'p0', node: topic('p3') }, 'duplicate id'],
    ['insert an empty id', { type: 'node.insert', parentId: 'p0', node: topic('') }, 'malformed tree: a topic has an empty id'],
    ['title of "__proto__"', { type: 'node.setTitle', id: '__proto__', title: 'x' }, 'no node __proto__'],
    ['title of "constructor"', { type: 'node.setTitle', id: 'constructor', title: 'x' }, 'no node constructor'],
    ['patch of "hasOwnProperty"', { type: 'node.patch', id: 'hasOwnProperty', patch: {} }, 'no node hasOwnProperty'],
    ['move to a missing target is reported before the root', { type: 'node.move', id: 'p0', parentId: 'zz' }, 'no node zz'],
    ['move the root', { type: 'node.move', id: 'p0', parentId: 'p1' }, 'cannot move root'],
    ['move under own child', { type: 'node.move', id: 'p1', parentId: 'p2' }, 'cannot move into own subtree'],
    ['move under itself', { type: 'node.move', id: 'p1', parentId: 'p1' }, 'cannot move into own subtree'],
    ['moveMany the root', { type: 'node.moveMany', ids: ['p0'], parentId: 'p1' }, 'cannot move root'],
    ['moveMany into own subtree', { type: 'node.moveMany', ids: ['p6', 'p1'], parentId: 'p3' }, 'cannot move into own subtree'],
    ['moveMany before a moved id', { type: 'node.moveMany', ids: ['p2', 'p6'], parentId: 'p0', beforeId: 'p6' }, 'bad anchor'],
    ['moveMany before a non-child', { type: 'node.moveMany', ids: ['p6'], parentId: 'p1', beforeId: 'p5' }, 'bad anchor'],
    ['delete the root', { type: 'node.delete', id: 'p0' }, 'cannot delete root'],
    ['delete a missing topic', { type: 'node.delete', id: 'zz' }, 'no node zz'],
    ['deleteMany with the root', { type: 'node.deleteMany', ids: ['p2', 'p0'] }, 'cannot delete root'],
    ['summary over a non-child', { type: 'summary.set', summary: { id: 's', parentId: 'p1', fromId: 'p2', toId: 'p5', title: '' } }, 'summary range not under parent'],
    ['summary under a missing parent', { type: 'summary.set', summary: { id: 's', parentId: 'zz', fromId: 'p2', toId: 'p3', title: '' } }, 'no node zz'],
    ['boundary on a missing topic', { type: 'boundary.set', boundary: { id: 'b', nodeId: 'zz' } }, 'no node zz'],
    ['relationship to self', { type: 'relationship.set', relationship: { id: 'r', fromId: 'p1', toId: 'p1', bend: 0 } }, 'relationship to self'],
    ['relationship from a missing topic', { type: 'relationship.set', relationship: { id: 'r', fromId: 'zz', toId: 'p1', bend: 0 } }, 'no node zz'],
    ['patch of an unknown field', { type: 'node.patch', id: 'p1', patch: { color: 'red' } as never }, 'bad patch key color'],
    ['patch of "__proto__"', { type: 'node.patch', id: 'p1', patch: JSON.parse('{"__proto__": {"x": 1}}') }, 'bad patch key __proto__'],
    ['paste an existing id', clipboard([topic('p2')], ['p2']), 'duplicate id'],
    ['paste a root not given', clipboard([topic('a')], ['b']), 'malformed tree: root b is not among the given topics'],
    ['paste a child link not pointing back', clipboard([topic('a', { childIds: ['b'] }), topic('b', { parentId: 'x' })], ['a']), 'malformed tree: topic b is listed under a but its parent is x'],
    ['paste a topic under two parents', clipboard([topic('a', { childIds: ['c'] }), topic('b', { childIds: ['c'] }), topic('c', { parentId: 'a' })], ['a', 'b']), 'malformed tree: topic c is listed under b but its parent is a'],
    ['paste a cycle', clipboard([topic('a'), topic('b', { parentId: 'c', childIds: ['c'] }), topic('c', { parentId: 'b', childIds: ['b'] })], ['a']), 'malformed tree: topic b is not under the given roots'],
    ['paste a root given twice', clipboard([topic('a')], ['a', 'a']), 'malformed tree: root a is given twice'],
    ['paste a key that differs from its id', { type: 'subtree.insert', parentId: 'p0', rootIds: ['a'], nodes: { a: topic('b') } }, 'malformed tree: topic key a holds b'],
    ['replace by a malformed document', { type: 'doc.replace', doc: makeDocument({ id: 'd', rootId: 'r', nodes: [topic('r', { childIds: ['x'] })] }) }, 'malformed tree: topic r lists missing child x'],
  ])('%s', (_name, op, message) => {
    const doc = rich();
    expect(() => runOp(doc, op)).toThrow(new ModelError(message));
    const store = new DocumentStore(doc);
    const before = store.state;
    expect(store.dispatch(op)).toBe(false);
    expect(store.state).toBe(before);
  });
});

describe('values of the wrong kind', () => {
  const img = (fields: object) => ({ src: 'data:image/png;base64,AA', w: 10, h: 10, ...fields });
  const deep = (n: number): unknown => (n === 0 ? [] : [deep(n - 1)]);
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  // Each is refused as a model error: the writer would write it and the reader refuse it, or it is no operation.
  test.each<[string, unknown]>([
    ['priority 0', { type: 'node.patch', id: 'p1', patch: { priority: 0 } }],
    ['priority 9', { type: 'node.patch', id: 'p1', patch: { priority: 9 } }],
    ['progress 33', { type: 'node.patch', id: 'p1', patch: { task: { checked: false, progress: 33 } } }],
    ['a task without its check', { type: 'node.patch', id: 'p1', patch: { task: {} } }],
    ['an image of NaN width', { type: 'node.patch', id: 'p1', patch: { image: img({ w: NaN }) } }],
    ['an image of infinite height', { type: 'node.patch', id: 'p1', patch: { image: img({ h: Infinity }) } }],
    ['an image from elsewhere', { type: 'node.patch', id: 'p1', patch: { image: img({ src: 'https://example.com/a.png' }) } }],
    ['notes null', { type: 'node.patch', id: 'p1', patch: { notes: null } }],
    ['notes 5', { type: 'node.patch', id: 'p1', patch: { notes: 5 } }],
    ['a link of a number', { type: 'node.patch', id: 'p1', patch: { href: 1 } }],
    ['tags [1]', { type: 'node.patch', id: 'p1', patch: { tags: [1] } }],
    ['extra not an object', { type: 'node.patch', id: 'p1', patch: { extra: [1] } }],
    ['extra naming an own field', { type: 'node.patch', id: 'p1', patch: { extra: { title: 'x' } } }],
    ['extra holding undefined', { type: 'node.patch', id: 'p1', patch: { extra: { k: undefined } } }],
    ['extra holding NaN', { type: 'node.patch', id: 'p1', patch: { extra: { k: [NaN] } } }],
    ['extra holding a function', { type: 'node.patch', id: 'p1', patch: { extra: { k: () => 1 } } }],
    ['extra holding a date', { type: 'node.patch', id: 'p1', patch: { extra: { k: new Date(0) } } }],
    ['extra holding itself', { type: 'node.patch', id: 'p1', patch: { extra: cyclic } }],
    ['extra nested too deep', { type: 'node.patch', id: 'p1', patch: { extra: { k: deep(1000) } } }],
    ['a patch that is no object', { type: 'node.patch', id: 'p1', patch: 'notes' }],
    ['a patch of null', { type: 'node.patch', id: 'p1', patch: null }],
    ['a number title', { type: 'node.setTitle', id: 'p1', title: 7 }],
    ['an undefined title', { type: 'node.setTitle', id: 'p1', title: undefined }],
    ['a number id', { type: 'node.setTitle', id: 1, title: 'x' }],
    ['collapsed as text', { type: 'node.collapse', id: 'p1', collapsed: 'yes' }],
    ['an undefined layout', { type: 'doc.setLayout', layout: undefined }],
    ['an unknown layout', { type: 'doc.setLayout', layout: 'spiral' }],
    ['a relationship bend of NaN', { type: 'relationship.set', relationship: { id: 'r', fromId: 'p1', toId: 'p6', bend: NaN } }],
    ['a relationship without bend', { type: 'relationship.set', relationship: { id: 'r', fromId: 'p1', toId: 'p6' } }],
    ['a number relationship label', { type: 'relationship.set', relationship: { id: 'r', fromId: 'p1', toId: 'p6', bend: 0, label: 3 } }],
    ['a number boundary label', { type: 'boundary.set', boundary: { id: 'b', nodeId: 'p1', label: 3 } }],
    ['a summary title of null', { type: 'summary.set', summary: { id: 's', parentId: 'p1', fromId: 'p2', toId: 'p3', title: null } }],
    ['a summary of a number id', { type: 'summary.set', summary: { id: 4, parentId: 'p1', fromId: 'p2', toId: 'p3', title: '' } }],
    ['an inserted topic with a number title', { type: 'node.insert', parentId: 'p1', node: { ...topic('n'), title: 5 } }],
    ['an inserted topic with priority 4', { type: 'node.insert', parentId: 'p1', node: { ...topic('n'), priority: 4 } }],
    ['an inserted topic that is no record', { type: 'node.insert', parentId: 'p1', node: null }],
    ['an index of text', { type: 'node.move', id: 'p2', parentId: 'p6', index: '1' }],
    ['moveMany of no list', { type: 'node.moveMany', ids: 'p2', parentId: 'p6' }],
    ['a pasted topic with tags [1]', { type: 'subtree.insert', parentId: 'p6', rootIds: ['a'], nodes: { a: { ...topic('a'), tags: [1] } } }],
    ['a paste of no records', { type: 'subtree.insert', parentId: 'p6', rootIds: ['a'], nodes: null }],
    ['a replacement that is no document', { type: 'doc.replace', doc: null }],
    ['a replacement with a bad title', { type: 'doc.replace', doc: makeDocument({ id: 'd', rootId: 'r', nodes: [{ ...topic('r'), title: 5 as never }] }) }],
    ['a replacement with a bend of Infinity', { type: 'doc.replace', doc: makeDocument({ id: 'd', rootId: 'r', nodes: [topic('r', { childIds: ['a'] }), topic('a', { parentId: 'r' })], relationships: [{ id: 'x', fromId: 'a', toId: 'r', bend: Infinity }] }) }],
    ['an operation of no known type', { type: 'node.paint', id: 'p1' }],
    ['no operation at all', null],
  ])('%s', (_name, op) => {
    const doc = rich();
    expect(() => runOp(doc, op as EditOp)).toThrow(ModelError);
    const store = new DocumentStore(doc);
    const before = store.state;
    expect(store.dispatch(op as EditOp)).toBe(false);
    expect(store.state).toBe(before);
  });
});

describe('subtree insert and replace', () => {
  test('a pasted forest keeps its inner links and is deep-copied', () => {
    const given: Record<string, Topic> = {
      a: topic('a', { childIds: ['a1'], tags: ['t'] }),
      a1: topic('a1', { parentId: 'a' }),
      b: topic('b'),
    };
    const op: EditOp = { type: 'subtree.insert', parentId: 'p4', index: 0, rootIds: ['a', 'b'], nodes: given };
    const doc = apply(rich(), op);
    expect(kids(doc, 'p4')).toEqual(['a', 'b', 'p5']);
    expect(doc.nodes.get('p4')?.collapsed).toBe(false);
    expect(subtreeIds(doc, 'a')).toEqual(['a', 'a1']);
    (given.a!.tags as string[]).push('late');
    expect(doc.nodes.get('a')?.tags).toEqual(['t']);
  });

  test('identifiers named like object members paste and resolve as ordinary keys', () => {
    const nodes = JSON.parse(
      '{"__proto__": {"id": "__proto__", "parentId": null, "childIds": ["constructor"], "title": "p", "tags": [], "collapsed": false},' +
        ' "constructor": {"id": "constructor", "parentId": "__proto__", "childIds": [], "title": "c", "tags": [], "collapsed": false}}',
    ) as Record<string, Topic>;
    const doc = apply(rich(), { type: 'subtree.insert', parentId: 'p0', rootIds: ['__proto__'], nodes });
    expect(subtreeIds(doc, '__proto__')).toEqual(['__proto__', 'constructor']);
    expect(doc.nodes.get('constructor')?.title).toBe('c');
    expect(apply(doc, { type: 'node.delete', id: '__proto__' }).nodes.has('constructor')).toBe(false);
  });

  test('replace swaps the whole document and its inverse brings the old one back', () => {
    const old = rich();
    const other = fixture();
    const rec = runOp(old, { type: 'doc.replace', doc: other });
    expect(documentsEqual(rec.doc, other)).toBe(true);
    expect(applyPatches(rec.doc, rec.inverse)).toBe(old);
  });

  test('a chain 10,000 deep can be moved, deleted and replaced', () => {
    let doc = chain(10000);
    doc = apply(doc, { type: 'node.move', id: 'c9000', parentId: 'c1' });
    expect(() => runOp(doc, { type: 'node.move', id: 'c1', parentId: 'c10000' })).toThrow('cannot move into own subtree');
    doc = apply(doc, { type: 'doc.replace', doc });
    doc = apply(doc, { type: 'node.delete', id: 'c1' });
    expect(doc.nodes.size).toBe(1);
  });
});
