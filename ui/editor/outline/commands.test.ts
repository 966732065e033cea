// The outline's editing keys on a small map: Enter, Backspace, the arrows, Left and Right, each
// checked on the resulting rows, the undo label, the edited row and the caret it asks for.
import { beforeEach, describe, expect, test } from 'vitest';
import { resetEditingState, takeCaretRequest } from '../commands';
import { mapOf, type TreeShorthand } from '../map/testMaps';
import { DocumentStore } from '../model';
import {
  outlineBackspace,
  outlineDeleteRowKeepChildren,
  outlineLeft,
  outlineReturn,
  outlineRight,
  outlineStep,
  type OutlineEditing,
  type OutlineEnv,
} from './commands';
import { OutlineRows } from './rows';

/** A store on the map of `tree`, with titles replaced where given, editing `editing` when set. */
function setup(tree: TreeShorthand, titles: Record<string, string> = {}, editing?: string) {
  const store = new DocumentStore(mapOf(tree));
  for (const [id, title] of Object.entries(titles)) store.dispatch({ type: 'node.setTitle', id, title });
  store.load(store.doc);
  if (editing !== undefined) store.setEditing(editing);
  const env = (): OutlineEnv => ({ store, rows: OutlineRows.of(store.doc, null), defer: (fn) => fn() });
  return { store, env };
}

/** The rows as indented titles, "·" standing for an empty title. */
function outline(store: DocumentStore): string[] {
  const rows = OutlineRows.of(store.doc, null);
  return rows.ids.map((id, i) => `${'  '.repeat(rows.depthAt(i))}${store.doc.nodes.get(id)!.title || '·'}`);
}

const info = (store: DocumentStore, id: string, start: number, end = start): OutlineEditing => ({
  id,
  text: store.doc.nodes.get(id)!.title,
  start,
  end,
});

/** What a command left behind: the rows, the undo label, the edited row's title and the caret asked for. */
function after(store: DocumentStore) {
  const editing = store.selection.editingId;
  return {
    rows: outline(store),
    label: store.undoLabel,
    editing: editing === null ? null : store.doc.nodes.get(editing)!.title || '·',
    caret: takeCaretRequest().caret,
  };
}

beforeEach(() => resetEditingState());

describe('outline.return', () => {
  const tree: TreeShorthand = ['R', [['A', ['A1']], 'B', ['C+', ['C1']]]];
  test.each<[string, string, number, number, ReturnType<typeof after>]>([
    ['at the end of a topic with expanded children: its first child', 'A', 1, 1,
      { rows: ['R', '  A', '    ·', '    A1', '  abcdef', '  C'], label: 'New Topic', editing: '·', caret: 'end' }],
    ['at the end of a leaf: the next sibling', 'A1', 2, 2,
      { rows: ['R', '  A', '    A1', '    ·', '  abcdef', '  C'], label: 'New Topic', editing: '·', caret: 'end' }],
    ['at the end of a collapsed topic: the next sibling', 'C', 1, 1,
      { rows: ['R', '  A', '    A1', '  abcdef', '  C', '  ·'], label: 'New Topic', editing: '·', caret: 'end' }],
    ['at the end of the shown root: its first child', 'R', 1, 1,
      { rows: ['R', '  ·', '  A', '    A1', '  abcdef', '  C'], label: 'New Topic', editing: '·', caret: 'end' }],
    ['after the third of six characters: the first three go into a new row above', 'B', 3, 3,
      { rows: ['R', '  A', '    A1', '  abc', '  def', '  C'], label: 'Split Topic', editing: 'def', caret: 'end' }],
    ['with the third and fourth selected: they go, the rest splits after the second', 'B', 2, 4,
      { rows: ['R', '  A', '    A1', '  ab', '  ef', '  C'], label: 'Split Topic', editing: 'ef', caret: 'end' }],
    ['with the end selected: the rest stays, and a new row follows', 'B', 4, 6,
      { rows: ['R', '  A', '    A1', '  abcd', '  ·', '  C'], label: 'New Topic', editing: '·', caret: 'end' }],
    ['inside the shown root: nothing is split', 'R', 0, 0,
      { rows: ['R', '  A', '    A1', '  abcdef', '  C'], label: null, editing: 'R', caret: 0 }],
  ])('%s', (_name, id, start, end, want) => {
    const { store, env } = setup(tree, { B: 'abcdef' }, id);
    expect(outlineReturn(env(), info(store, id, start, end))).toBe(true);
    expect(after(store)).toEqual(want);
  });

  test('a split is one undo step, and without a title being edited the key goes on', () => {
    const { store, env } = setup(['R', ['B']], { B: 'abcdef' }, 'B');
    outlineReturn(env(), info(store, 'B', 3));
    store.undo();
    expect(outline(store)).toEqual(['R', '  abcdef']);
    expect(outlineReturn(env(), null)).toBe(false);
  });
});

describe('outline.backspace', () => {
  test.each<[string, TreeShorthand, Record<string, string>, string, number, number, boolean, ReturnType<typeof after>]>([
    ['after a leaf: the two merge, the children follow, the caret sits at the join', ['R', ['A', ['B', ['B1']]]], {}, 'B', 0, 0, true,
      { rows: ['R', '  AB', '    B1'], label: 'Merge Topics', editing: 'AB', caret: 1 }],
    ['an empty leaf after a row with children: it is deleted', ['R', [['A+', ['A1']], 'X']], { X: '' }, 'X', 0, 0, true,
      { rows: ['R', '  A'], label: 'Delete Topic', editing: 'A', caret: 'end' }],
    ['a non-empty leaf after a row with children: nothing, the key is swallowed', ['R', [['A+', ['A1']], 'X']], {}, 'X', 0, 0, true,
      { rows: ['R', '  A', '  X'], label: null, editing: 'X', caret: 'end' }],
    ['the first child of the shown root: nothing', ['R', ['A']], {}, 'A', 0, 0, true,
      { rows: ['R', '  A'], label: null, editing: 'A', caret: 'end' }],
    ['an empty first child of the shown root: deleted, the root is edited at its end', ['R', ['A']], { A: '' }, 'A', 0, 0, true,
      { rows: ['R'], label: 'Delete Topic', editing: 'R', caret: 'end' }],
    ['on the shown root: nothing', ['R', ['A']], {}, 'R', 0, 0, true,
      { rows: ['R', '  A'], label: null, editing: 'R', caret: 'end' }],
    ['with the caret inside the title: the key goes to the field', ['R', ['A', 'B']], {}, 'B', 1, 1, false,
      { rows: ['R', '  A', '  B'], label: null, editing: 'B', caret: 'end' }],
    ['with text selected from the start: the key goes to the field', ['R', ['A', 'B']], {}, 'B', 0, 1, false,
      { rows: ['R', '  A', '  B'], label: null, editing: 'B', caret: 'end' }],
  ])('%s', (_name, tree, titles, id, start, end, handled, want) => {
    const { store, env } = setup(tree, titles, id);
    expect(outlineBackspace(env(), info(store, id, start, end))).toBe(handled);
    expect(after(store)).toEqual(want);
  });

  test('a merge is one undo step', () => {
    const { store, env } = setup(['R', ['A', ['B', ['B1']]]], {}, 'B');
    outlineBackspace(env(), info(store, 'B', 0));
    store.undo();
    expect(outline(store)).toEqual(['R', '  A', '  B', '    B1']);
  });
});

describe('outline.up and outline.down', () => {
  test.each<[string, string, -1 | 1, boolean, number, boolean, string, number | string]>([
    ['up inside a multi-line title moves the caret in it', 'B', -1, false, 1, false, 'bee', 'end'],
    ['up on the first line edits the row above at the same offset', 'B', -1, true, 1, true, 'Alpha1', 1],
    ['the offset is cut to the shorter title', 'A', 1, true, 5, true, 'bee', 3],
    ['up on the first row does nothing but takes the key', 'R', -1, true, 0, true, 'R', 'end'],
    ['down on the last row does nothing but takes the key', 'B', 1, true, 0, true, 'bee', 'end'],
  ])('%s', (_name, id, by, atEdge, start, handled, editing, caret) => {
    const { store, env } = setup(['R', ['A', 'B']], { A: 'Alpha1', B: 'bee' }, id);
    expect(outlineStep(env(), info(store, id, start), by, atEdge)).toBe(handled);
    const { editing: edited, caret: asked } = after(store);
    expect([edited, asked]).toEqual([editing, caret]);
  });
});

describe('outline.left, outline.right and outline.deleteRowKeepChildren', () => {
  const tree: TreeShorthand = ['R', [['A', ['A1']], ['B+', ['B1']], 'C']];
  test.each<[string, string, 'left' | 'right', string[], string]>([
    ['left on an expanded row collapses it', 'A', 'left', ['R', '  A', '  B', '  C'], 'A'],
    ['left on a leaf selects its parent', 'A1', 'left', ['R', '  A', '    A1', '  B', '  C'], 'A'],
    ['left on the expanded shown root collapses it; there is no parent to go to', 'R', 'left', ['R'], 'R'],
    ['right on a collapsed row expands it', 'B', 'right', ['R', '  A', '    A1', '  B', '    B1', '  C'], 'B'],
    ['right on an expanded row selects its first child', 'A', 'right', ['R', '  A', '    A1', '  B', '  C'], 'A1'],
  ])('%s', (_name, id, key, rows, selected) => {
    const { store, env } = setup(tree);
    store.select([id]);
    expect((key === 'left' ? outlineLeft : outlineRight)(env())).toBe(true);
    expect([outline(store), store.selection.ids]).toEqual([rows, [selected]]);
  });

  test('deleting a row keeps its children and edits the row above at its end', () => {
    const { store, env } = setup(tree, {}, 'A');
    outlineDeleteRowKeepChildren(env(), info(store, 'A', 0));
    expect(after(store)).toEqual({ rows: ['R', '  A1', '  B', '  C'], label: 'Delete Topic Only', editing: 'R', caret: 'end' });
  });
});
