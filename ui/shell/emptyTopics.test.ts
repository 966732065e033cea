import { describe, expect, test } from 'vitest';
import { addChild, runKeepingEdit, startEditing, stopEditing } from '../editor/commands';
import { DocumentStore, documentFromTree } from '../editor/model';
import { installEmptyTopicCleanup } from './emptyTopics';

/** A store with the clean-up installed on a queue the test runs by hand. */
function setup(focusRoot: string | null = null) {
  const store = new DocumentStore(documentFromTree({ title: 'R', children: [{ title: 'A' }] }, 'balanced', 'p'));
  const queue: (() => void)[] = [];
  installEmptyTopicCleanup(store, () => focusRoot, (fn) => queue.push(fn));
  const turn = () => {
    const due = queue.splice(0);
    for (const fn of due) fn();
  };
  return { store, turn, queue };
}

describe('empty topic clean-up', () => {
  test('a new topic left empty goes away with the step that made it', () => {
    const { store, turn } = setup();
    const env = { store };
    store.select(['p1']);
    const id = addChild(env)!;
    stopEditing(store);
    expect(store.doc.nodes.has(id)).toBe(true);
    turn();
    expect(store.doc.nodes.has(id)).toBe(false);
    expect(store.canUndo).toBe(false);
    expect(store.selection.ids).toEqual(['p1']);
  });

  test('a titled topic, editing resumed on the topic, and the focus root are kept', () => {
    const { store, turn } = setup('p1');
    store.select(['p1']);
    const titled = addChild({ store })!;
    store.dispatch({ type: 'node.setTitle', id: titled, title: 'kept' }, { coalesceKey: `title:${titled}` });
    stopEditing(store);
    turn();
    expect(store.doc.nodes.has(titled)).toBe(true);

    const resumed = addChild({ store })!;
    stopEditing(store);
    startEditing(store, resumed);
    turn();
    expect(store.doc.nodes.has(resumed)).toBe(true);

    // An empty focus root is never removed.
    store.dispatch({ type: 'node.setTitle', id: 'p1', title: '' });
    startEditing(store, 'p1');
    stopEditing(store);
    turn();
    expect(store.doc.nodes.has('p1')).toBe(true);
  });

  test('the clean-up waits while a command keeps title editing alive', () => {
    const { store, turn, queue } = setup();
    store.select(['p1']);
    const id = addChild({ store })!;
    const deferred: (() => void)[] = [];
    // The command's restructuring ends the editing for a moment, as a view that rebuilds its rows does.
    runKeepingEdit(store, id, 'end', () => store.setEditing(null), (fn) => deferred.push(fn));
    turn();
    expect(queue.length).toBe(1);
    expect(store.doc.nodes.has(id)).toBe(true);
    // The kept editing resumes on the topic: nothing is removed.
    for (const fn of deferred) fn();
    turn();
    expect(store.doc.nodes.has(id)).toBe(true);
    expect(store.selection.editingId).toBe(id);
  });
});
