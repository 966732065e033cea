import { describe, expect, test } from 'vitest';
import { DocumentStore, createTopic, runOpSteps, type EditOp, type HistoryState, type Selection } from './index';
import { fixture } from './testFixtures';

// R(p0): A(p1)[A1(p2), A2(p3)], B(p4, collapsed)[B1(p5)], C(p6)
function setup() {
  let time = 1000;
  const store = new DocumentStore(fixture(), { now: () => time });
  return { store, tick: (ms: number) => (time += ms) };
}

const type = (store: DocumentStore, id: string, title: string) =>
  store.dispatch({ type: 'node.setTitle', id, title }, { coalesceKey: `title:${id}` });

/** Adds a child that waits for its title, as the "Add Child" command does. */
const addChild = (store: DocumentStore, parentId: string, id: string) =>
  store.dispatch(
    { type: 'node.insert', parentId, node: createTopic({ id }) },
    { label: 'Add Child', coalesceKey: `title:${id}`, awaitTitle: true, select: { ids: [id], anchorId: id, editingId: id, extraId: null } },
  );

describe('typing merge', () => {
  test.each([
    ['keystrokes 100 ms apart form one step', [100, 100], 1],
    ['a 700 ms pause starts a new step', [100, 700], 2],
  ])('%s', (_name, gaps, entries) => {
    const { store, tick } = setup();
    type(store, 'p6', 'a');
    tick(gaps[0]!);
    type(store, 'p6', 'ab');
    tick(gaps[1]!);
    type(store, 'p6', 'abc');
    expect(store.state.entries).toHaveLength(entries);
    expect(store.state.entries[0]?.label).toBe('Typing');
  });

  test('a merged typing step stays one patch per changed topic', () => {
    const { store } = setup();
    for (let i = 1; i <= 100; i++) type(store, 'p6', 'x'.repeat(i));
    const [entry] = store.state.entries;
    expect(entry?.patches).toHaveLength(1);
    expect(entry?.inverse).toHaveLength(1);
    store.undo();
    expect(store.doc.nodes.get('p6')?.title).toBe('C');
  });

  test('a new topic and its first title are one step, even across a save; a later save splits', () => {
    const { store, tick } = setup();
    addChild(store, 'p6', 'n');
    store.markSaved();
    tick(5000);
    type(store, 'n', 'H');
    tick(100);
    type(store, 'n', 'Hi');
    expect(store.state.entries.map((e) => e.label)).toEqual(['Add Child']);
    expect(store.state.savedIndex).toBe(-1);
    expect(store.dirty).toBe(true);
    store.markSaved();
    tick(100);
    type(store, 'n', 'Hi!');
    expect(store.state.entries.map((e) => e.label)).toEqual(['Add Child', 'Typing']);
    store.undo();
    store.undo();
    expect(store.doc.nodes.has('n')).toBe(false);
  });

  test('steps of different topics never merge', () => {
    const { store } = setup();
    type(store, 'p6', 'x');
    type(store, 'p5', 'y');
    expect(store.state.entries).toHaveLength(2);
  });
});

describe('positions', () => {
  test('a new step drops the undone ones; a lost save point keeps the map dirty', () => {
    const { store } = setup();
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: '1' });
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: '2' });
    store.markSaved();
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: '3' });
    store.undo();
    store.undo();
    expect(store.canRedo).toBe(true);
    store.dispatch({ type: 'node.setTitle', id: 'p2', title: 'x' });
    expect([store.state.entries.length, store.state.index, store.state.savedIndex]).toEqual([2, 2, -1]);
    store.undo();
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: '2' });
    expect(store.dirty).toBe(true);
  });

  test.each([
    [0, -1],
    [10, 9],
  ])('the 501st step drops the first; saved %i becomes %i', (savedAt, want) => {
    const { store } = setup();
    for (let i = 0; i < 500; i++) {
      if (i === savedAt) store.markSaved();
      store.dispatch({ type: 'node.setTitle', id: 'p1', title: `t${i}` });
    }
    expect(store.state.savedIndex).toBe(savedAt);
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: 'last' });
    expect(store.state.entries).toHaveLength(500);
    expect(store.state.savedIndex).toBe(want);
  });

  test('undo and redo labels and availability', () => {
    const { store } = setup();
    expect([store.canUndo, store.undoLabel, store.redoLabel]).toEqual([false, null, null]);
    store.dispatch({ type: 'node.collapse', id: 'p1', collapsed: true });
    store.dispatch({ type: 'node.delete', id: 'p6' }, { label: 'Delete Topics' });
    store.undo();
    expect([store.undoLabel, store.redoLabel]).toEqual(['Collapse', 'Delete Topics']);
    expect(store.redo()).toBe(true);
    expect(store.redo()).toBe(false);
  });
});

describe('selection', () => {
  test('undo restores the selection before the step with editing ended; redo the one after', () => {
    const { store } = setup();
    store.setEditing('p6');
    store.dispatch({ type: 'node.delete', id: 'p6' }, { select: ['p1'] });
    expect(store.selection).toEqual<Selection>({ ids: ['p1'], anchorId: 'p1', editingId: null, extraId: null });
    store.undo();
    expect(store.selection).toEqual<Selection>({ ids: ['p6'], anchorId: 'p6', editingId: null, extraId: null });
    store.redo();
    expect(store.selection.ids).toEqual(['p1']);
  });

  test.each<[string, (s: DocumentStore) => void, Selection]>([
    ['select keeps existing ids', (s) => s.select(['zz', 'p3', 'p2']), { ids: ['p3', 'p2'], anchorId: 'p3', editingId: null, extraId: null }],
    ['select with an explicit null anchor', (s) => s.select(['p3'], { anchorId: null }), { ids: ['p3'], anchorId: null, editingId: null, extraId: null }],
    ['selectExtra empties the topics', (s) => s.selectExtra('x1'), { ids: [], anchorId: null, editingId: null, extraId: 'x1' }],
    ['setEditing selects the topic alone', (s) => s.setEditing('p2'), { ids: ['p2'], anchorId: 'p2', editingId: 'p2', extraId: null }],
    ['a dispatch normalises away deleted topics', (s) => { s.select(['p2', 'p3']); s.dispatch({ type: 'node.delete', id: 'p2' }); }, { ids: ['p3'], anchorId: 'p3', editingId: null, extraId: null }],
    ['nothing left falls back to the root', (s) => { s.select(['p2']); s.dispatch({ type: 'node.delete', id: 'p1' }); }, { ids: ['p0'], anchorId: 'p0', editingId: null, extraId: null }],
    ['a failed dispatch keeps the selection', (s) => { s.select(['p2']); s.dispatch({ type: 'node.delete', id: 'p0' }, { select: ['p1'] }); }, { ids: ['p2'], anchorId: 'p2', editingId: null, extraId: null }],
    ['a no-op with select sets it', (s) => s.dispatch({ type: 'node.setTitle', id: 'p1', title: 'A' }, { select: ['p4'] }), { ids: ['p4'], anchorId: 'p4', editingId: null, extraId: null }],
  ])('%s', (_name, act, want) => {
    const { store } = setup();
    act(store);
    expect(store.selection).toEqual(want);
  });

  test('listeners receive the new and the previous state', () => {
    const { store } = setup();
    const seen: [HistoryState, HistoryState][] = [];
    const off = store.subscribe((s, p) => seen.push([s, p]));
    const first = store.state;
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: 'x' });
    off();
    store.undo();
    expect(seen).toHaveLength(1);
    expect(seen[0]![1]).toBe(first);
    expect(seen[0]![0].doc.nodes.get('p1')?.title).toBe('x');
  });
});

describe('batches', () => {
  test('operations in a batch form one step with the batch label; nested batches join it', () => {
    const { store } = setup();
    const out = store.batch('Indent', () => {
      store.dispatch({ type: 'node.move', id: 'p6', parentId: 'p4' });
      expect(store.canUndo).toBe(false);
      store.batch('inner', () => store.dispatch({ type: 'node.setTitle', id: 'p6', title: 'moved' }));
      store.dispatch({ type: 'node.delete', id: 'p0' }); // refused, the batch goes on
      return 7;
    }, ['p6']);
    expect(out).toBe(7);
    expect(store.state.entries.map((e) => e.label)).toEqual(['Indent']);
    expect(store.selection.ids).toEqual(['p6']);
    store.undo();
    expect(store.doc.nodes.get('p0')?.childIds).toEqual(['p1', 'p4', 'p6']);
    expect(store.doc.nodes.get('p6')?.title).toBe('C');
    store.redo();
    expect(store.doc.nodes.get('p6')).toMatchObject({ parentId: 'p4', title: 'moved' });
  });

  test('a batch that raises after two operations leaves the document and history as before', () => {
    const { store } = setup();
    store.select(['p2']);
    const before = store.state;
    expect(() =>
      store.batch('Broken', () => {
        store.dispatch({ type: 'node.delete', id: 'p1' }, { select: ['p6'] });
        store.dispatch({ type: 'node.setTitle', id: 'p6', title: 'x' });
        throw new Error('boom');
      }),
    ).toThrow('boom');
    expect(store.doc.nodes.get('p1')?.childIds).toEqual(['p2', 'p3']);
    expect(store.doc.nodes.get('p6')?.title).toBe('C');
    expect(store.state.entries).toBe(before.entries);
    expect(store.selection).toBe(before.selection);
  });

  test('a batch of operations that change nothing records nothing', () => {
    const { store } = setup();
    store.batch('Nothing', () => {
      store.dispatch({ type: 'node.collapse', id: 'p6', collapsed: true });
      store.dispatch({ type: 'summary.remove', id: 'zz' });
    });
    expect(store.state.entries).toHaveLength(0);
  });
});

describe('a change worked out ahead', () => {
  test('is taken as the one step a dispatch makes, only while the document it was made on is current', () => {
    const op: EditOp = { type: 'subtree.insert', parentId: 'p6', rootIds: ['n'], nodes: { n: createTopic({ id: 'n', title: 'New' }) } };
    const options = { label: 'Paste', select: ['n'] };
    const { store } = setup();
    const direct = setup().store;
    direct.dispatch(op, options);
    const base = store.doc;
    const steps = runOpSteps(base, op);
    let r = steps.next();
    while (!r.done) r = steps.next();
    expect(store.commit(base, r.value, op, options)).toBe(true);
    expect(store.state.entries.map((e) => [e.label, e.patches, e.inverse])).toEqual(direct.state.entries.map((e) => [e.label, e.patches, e.inverse]));
    expect([store.selection, store.doc.nodes.get('n')]).toEqual([direct.selection, direct.doc.nodes.get('n')]);
    // Once the map has moved on, the change is not taken: the caller makes it again.
    store.undo();
    const moved = store.doc;
    store.dispatch({ type: 'node.setTitle', id: 'p6', title: 'changed' });
    expect(store.commit(moved, r.value, op, options)).toBe(false);
    expect(store.doc.nodes.has('n')).toBe(false);
  });
});

describe('empty topic removal', () => {
  test('a new topic left empty disappears with the step that created it', () => {
    const { store } = setup();
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: 'kept' });
    addChild(store, 'p6', 'n');
    store.setEditing(null);
    expect(store.removeEmptyTopic('n')).toBe(true);
    expect(store.doc.nodes.has('n')).toBe(false);
    expect(store.state.entries.map((e) => e.label)).toEqual(['Typing']);
    expect(store.selection.ids).toEqual(['p6']);
    expect(store.canRedo).toBe(false);
  });

  test('a new topic whose typed title was erased also goes with its step', () => {
    const { store } = setup();
    addChild(store, 'p6', 'n');
    type(store, 'n', 'a');
    type(store, 'n', '');
    expect(store.removeEmptyTopic('n')).toBe(true);
    expect(store.state.entries).toHaveLength(0);
  });

  test('an existing topic emptied by typing is removed within the typing step', () => {
    const { store, tick } = setup();
    tick(1000);
    type(store, 'p6', 'C!');
    tick(1000);
    type(store, 'p6', '');
    expect(store.removeEmptyTopic('p6')).toBe(true);
    expect(store.state.entries.map((e) => e.label)).toEqual(['Typing', 'Typing']);
    store.undo();
    expect(store.doc.nodes.get('p6')?.title).toBe('C!');
  });

  test.each<[string, (s: DocumentStore) => void]>([
    ['notes', (s) => s.dispatch({ type: 'node.patch', id: 'p6', patch: { notes: 'n' } })],
    ['tags', (s) => s.dispatch({ type: 'node.patch', id: 'p6', patch: { tags: ['t'] } })],
    ['children', (s) => s.dispatch({ type: 'node.move', id: 'p5', parentId: 'p6' })],
    ['a relationship', (s) => s.dispatch({ type: 'relationship.set', relationship: { id: 'r', fromId: 'p1', toId: 'p6', bend: 60 } })],
    ['a boundary', (s) => s.dispatch({ type: 'boundary.set', boundary: { id: 'b', nodeId: 'p6' } })],
  ])('a topic with %s stays', (_name, prepare) => {
    const { store } = setup();
    store.dispatch({ type: 'node.setTitle', id: 'p6', title: ' ' });
    prepare(store);
    expect(store.removeEmptyTopic('p6')).toBe(false);
    expect(store.doc.nodes.has('p6')).toBe(true);
  });

  test('nothing is removed while a batch is open', () => {
    const { store } = setup();
    store.dispatch({ type: 'node.setTitle', id: 'p6', title: '' });
    store.batch('b', () => expect(store.removeEmptyTopic('p6')).toBe(false));
    expect(store.removeEmptyTopic('p6')).toBe(true);
  });

  test('the root is never removed', () => {
    const { store } = setup();
    store.dispatch({ type: 'node.delete', id: 'p1' });
    store.dispatch({ type: 'node.delete', id: 'p4' });
    store.dispatch({ type: 'node.delete', id: 'p6' });
    store.dispatch({ type: 'node.setTitle', id: 'p0', title: '' });
    expect(store.removeEmptyTopic('p0')).toBe(false);
  });
});

describe('load, snapshot, restore', () => {
  test('load starts a fresh history; restore returns to a snapshot', () => {
    const { store } = setup();
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: 'x' });
    const kept = store.snapshot();
    const other = fixture();
    store.load(other);
    expect([store.doc, store.state.entries.length, store.dirty, store.selection.ids]).toEqual([other, 0, false, ['p0']]);
    store.restore(kept);
    expect(store.state).toBe(kept);
    expect(store.undo()).toBe(true);
    expect(store.dirty).toBe(false);
  });
});
