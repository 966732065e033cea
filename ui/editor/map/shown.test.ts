// What a change of the document changes for the map: the topics it touched, and whether the shown
// tree keeps its shape.
import { describe, expect, test } from 'vitest';
import { DocumentStore, documentFromTree, type EditOp } from '../model';
import { shownChanges } from './shown';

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
