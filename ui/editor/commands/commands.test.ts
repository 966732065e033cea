import { afterEach, describe, expect, test } from 'vitest';
import { DocumentStore, documentFromTree, type MapDocument, type OutlineNode } from '../model';
import {
  addChild,
  addParent,
  addSibling,
  addTag,
  deleteTopics,
  duplicateTopics,
  indentTopics,
  moveAmongSiblings,
  moveSelectionRow,
  outdentTopics,
  placeCaret,
  removeTag,
  resetEditingState,
  runKeepingEdit,
  setTitleElement,
  selectAllVisible,
  setCollapsedDeep,
  setLink,
  setNotes,
  setPriority,
  startEditing,
  tagsByUse,
  takeCaretRequest,
  toggleCollapse,
  toggleTask,
  type CommandEnv,
} from './index';

afterEach(resetEditingState);

// p0 R: p1 A [p2 A1, p3 A2], p4 B (collapsed) [p5 B1], p6 C, p7 D, p8 E
const TREE: OutlineNode = {
  title: 'R',
  children: [
    { title: 'A', children: [{ title: 'A1' }, { title: 'A2' }] },
    { title: 'B', collapsed: 1, children: [{ title: 'B1' }] },
    { title: 'C' },
    { title: 'D' },
    { title: 'E' },
  ],
};

function setup(ids: string[], focusRootId: string | null = null, tree: OutlineNode = TREE) {
  let time = 0;
  const store = new DocumentStore(documentFromTree(tree, 'balanced', 'p'), { now: () => (time += 1000) });
  store.select(ids);
  const env: CommandEnv = { store, focusRootId };
  return { store, env };
}

/** The tree as text: titles ("_" for empty), "*" after a collapsed topic, children in brackets. */
function outline(doc: MapDocument, id = doc.rootId): string {
  const t = doc.nodes.get(id)!;
  const name = (t.title || '_') + (t.collapsed ? '*' : '');
  return t.childIds.length === 0 ? name : `${name}(${t.childIds.map((c) => outline(doc, c)).join(',')})`;
}

const titlesOf = (doc: MapDocument, ids: readonly string[]) => ids.map((id) => doc.nodes.get(id)?.title || '_');

describe('structural commands: effect, undo label and selection', () => {
  const START = 'R(A(A1,A2),B*(B1),C,D,E)';
  test.each<[string, string[], string | null, (env: CommandEnv) => unknown, string | null, string, string[]]>([
    ['add child of the anchor', ['p1'], null, (e) => addChild(e), 'Add Child', 'R(A(A1,A2,_),B*(B1),C,D,E)', ['_']],
    ['add child expands a collapsed anchor', ['p4'], null, (e) => addChild(e, { title: 'x' }), 'Add Child', 'R(A(A1,A2),B(B1,x),C,D,E)', ['x']],
    ['add sibling after', ['p2'], null, (e) => addSibling(e, false), 'Add Sibling', 'R(A(A1,_,A2),B*(B1),C,D,E)', ['_']],
    ['add sibling before', ['p2'], null, (e) => addSibling(e, true), 'Add Sibling', 'R(A(_,A1,A2),B*(B1),C,D,E)', ['_']],
    ['add sibling of the root adds a child', ['p0'], null, (e) => addSibling(e, false), 'Add Child', 'R(A(A1,A2),B*(B1),C,D,E,_)', ['_']],
    ['add sibling of the focus root adds a child', ['p1'], 'p1', (e) => addSibling(e, false), 'Add Child', 'R(A(A1,A2,_),B*(B1),C,D,E)', ['_']],
    ['add parent of two siblings', ['p7', 'p6'], null, (e) => addParent(e), 'Add Parent', 'R(A(A1,A2),B*(B1),_(C,D),E)', ['_']],
    ['add parent moves only siblings of the first', ['p6', 'p2'], null, (e) => addParent(e), 'Add Parent', 'R(A(_(A1),A2),B*(B1),C,D,E)', ['_']],
    ['delete one', ['p7'], null, (e) => deleteTopics(e, false), 'Delete Topic', 'R(A(A1,A2),B*(B1),C,E)', ['E']],
    ['delete several', ['p6', 'p2'], null, (e) => deleteTopics(e, false), 'Delete Topics', 'R(A(A2),B*(B1),D,E)', ['A2']],
    ['delete the last child selects the one before', ['p8'], null, (e) => deleteTopics(e, false), 'Delete Topic', 'R(A(A1,A2),B*(B1),C,D)', ['D']],
    ['delete an only child selects the parent', ['p5'], null, (e) => deleteTopics(e, false), 'Delete Topic', 'R(A(A1,A2),B,C,D,E)', ['B']],
    ['delete keeping children selects the first child', ['p1'], null, (e) => deleteTopics(e, true), 'Delete Topic Only', 'R(A1,A2,B*(B1),C,D,E)', ['A1']],
    ['delete never takes the focus root', ['p1'], 'p1', (e) => deleteTopics(e, false), null, START, ['A']],
    ['move children 2 and 4 up', ['p4', 'p7'], null, (e) => moveAmongSiblings(e, -1), 'Move Topic', 'R(B*(B1),A(A1,A2),D,C,E)', ['B', 'D']],
    ['move the first child up does nothing', ['p1'], null, (e) => moveAmongSiblings(e, -1), null, START, ['A']],
    ['move children 1 and 2 down', ['p1', 'p4'], null, (e) => moveAmongSiblings(e, 1), 'Move Topic', 'R(C,A(A1,A2),B*(B1),D,E)', ['A', 'B']],
    ['move the last child down does nothing', ['p8'], null, (e) => moveAmongSiblings(e, 1), null, START, ['E']],
    ['indent into a collapsed sibling expands it', ['p6'], null, (e) => indentTopics(e), 'Indent', 'R(A(A1,A2),B(B1,C),D,E)', ['C']],
    ['indent two siblings', ['p6', 'p7'], null, (e) => indentTopics(e), 'Indent', 'R(A(A1,A2),B(B1,C,D),E)', ['C', 'D']],
    ['indent a first child does nothing', ['p2'], null, (e) => indentTopics(e), null, START, ['A1']],
    ['outdent goes right after the old parent', ['p2'], null, (e) => outdentTopics(e), 'Outdent', 'R(A(A2),A1,B*(B1),C,D,E)', ['A1']],
    ['outdent a child of the root does nothing', ['p6'], null, (e) => outdentTopics(e), null, START, ['C']],
    ['outdent a child of the focus root does nothing', ['p2'], 'p1', (e) => outdentTopics(e), null, START, ['A1']],
    ['toggle collapse follows the first (collapsed) one', ['p4', 'p1'], null, (e) => toggleCollapse(e), 'Expand', 'R(A(A1,A2),B(B1),C,D,E)', ['B', 'A']],
    ['toggle collapse of expanded topics', ['p1'], null, (e) => toggleCollapse(e), 'Collapse', 'R(A*(A1,A2),B*(B1),C,D,E)', ['A']],
    ['collapse all from the root leaves the root open', ['p0'], null, (e) => setCollapsedDeep(e, true), 'Collapse', 'R(A*(A1,A2),B*(B1),C,D,E)', ['R']],
    ['expand all', ['p0'], null, (e) => setCollapsedDeep(e, false), 'Expand', 'R(A(A1,A2),B(B1),C,D,E)', ['R']],
    ['duplicate copies the branch right after it', ['p4'], null, (e) => duplicateTopics(e), 'Duplicate', 'R(A(A1,A2),B*(B1),B*(B1),C,D,E)', ['B']],
  ])('%s', (_name, ids, focus, run, label, after, selected) => {
    const { store, env } = setup(ids, focus);
    const entries = store.state.entries.length;
    run(env);
    expect(outline(store.doc)).toBe(after);
    expect(titlesOf(store.doc, store.selection.ids)).toEqual(selected);
    if (label === null) {
      expect(store.state.entries).toHaveLength(entries);
    } else {
      expect(store.state.entries).toHaveLength(entries + 1);
      expect(store.undoLabel).toBe(label);
      store.undo();
      expect(outline(store.doc)).toBe(START);
    }
  });

  test('a duplicate has new identifiers for every copied topic', () => {
    const { store, env } = setup(['p4']);
    const [copy] = duplicateTopics(env);
    const child = store.doc.nodes.get(copy!)!.childIds[0]!;
    expect([copy, child]).not.toContain('p4');
    expect(child).not.toBe('p5');
    expect(store.doc.nodes.get(child)!.parentId).toBe(copy);
  });

  test('an added topic edits at once and its first title input joins the step', () => {
    const { store, env } = setup(['p6']);
    const id = addChild(env)!;
    expect(store.selection.editingId).toBe(id);
    expect(takeCaretRequest()).toEqual({ caret: 'end' });
    store.dispatch({ type: 'node.setTitle', id, title: 'typed' }, { coalesceKey: `title:${id}` });
    expect(store.state.entries).toHaveLength(1);
    expect(store.undoLabel).toBe('Add Child');
  });

  test('an added topic without editing does not wait for its title', () => {
    const { store, env } = setup(['p6']);
    const id = addChild(env, { title: 'given', edit: false })!;
    expect(store.selection.editingId).toBeNull();
    expect(store.state.entries[0]!.awaitingTitle).toBeUndefined();
    expect(store.doc.nodes.get(id)!.title).toBe('given');
  });
});

describe('property commands', () => {
  const TASKS: OutlineNode = {
    title: 'R',
    children: [
      { title: 'X', task: { checked: true } },
      { title: 'Y', task: { checked: false, progress: 50 } },
      { title: 'Z', task: { checked: false, progress: 25 } },
      { title: 'W' },
    ],
  };
  test.each<[string, string[], string, [boolean, number | undefined][]]>([
    ['checked anchor unchecks every target and keeps progress', ['p1', 'p2'], 'Mark Not Done', [[false, undefined], [false, 50]]],
    ['unchecked anchor checks every target and drops progress', ['p2', 'p3'], 'Mark Done', [[true, undefined], [true, undefined]]],
    ['anchor without a task adds unchecked tasks', ['p4', 'p3'], 'Add Task', [[false, undefined], [false, undefined]]],
  ])('toggleTask: %s', (_name, ids, label, tasks) => {
    const { store, env } = setup(ids, null, TASKS);
    toggleTask(env);
    expect(store.undoLabel).toBe(label);
    expect(ids.map((id) => store.doc.nodes.get(id)!.task).map((t) => [t?.checked, t?.progress])).toEqual(tasks);
  });

  test.each<[string, (env: CommandEnv) => boolean, string | null, string[]]>([
    ['a tag is trimmed and inner white space made one', (e) => addTag(e, ['p6'], '  big   deal '), 'Add Tag', ['big deal']],
    ['a long tag is cut to 40 characters', (e) => addTag(e, ['p6'], 'x'.repeat(50)), 'Add Tag', ['x'.repeat(40)]],
    ['a blank tag does nothing', (e) => addTag(e, ['p6'], '   '), null, []],
  ])('%s', (_name, run, label, tags) => {
    const { store, env } = setup([]);
    expect(run(env)).toBe(label !== null);
    expect(store.undoLabel).toBe(label);
    expect(store.doc.nodes.get('p6')!.tags).toEqual(tags);
  });

  test('the same tag twice records nothing; removing it does', () => {
    const { store, env } = setup([]);
    addTag(env, ['p6'], 'a');
    expect(addTag(env, ['p6'], ' a ')).toBe(false);
    expect(store.state.entries).toHaveLength(1);
    removeTag(env, ['p6', 'p7'], 'a');
    expect(store.undoLabel).toBe('Remove Tag');
    expect(store.doc.nodes.get('p6')!.tags).toEqual([]);
  });

  test.each<[string, string | undefined, string, string | undefined]>([
    ['a host with a path gets https', undefined, ' example.com/a b ', 'https://example.com/a b'],
    ['a mailto link stays as typed', undefined, 'mailto:x@y.z', 'mailto:x@y.z'],
    ['a single word stays as typed', undefined, 'notes', 'notes'],
    ['a blank text removes the link', 'https://a.b', '  ', undefined],
  ])('setLink: %s', (_name, before, text, stored) => {
    const tree: OutlineNode = { title: 'R', children: [{ title: 'T', ...(before ? { href: before } : {}) }] };
    const { store, env } = setup([], null, tree);
    expect(setLink(env, 'p1', text)).toBe(true);
    expect(store.doc.nodes.get('p1')!.href).toBe(stored);
    expect(store.undoLabel).toBe(stored === undefined ? 'Remove Link' : 'Set Link');
  });

  test('setLink with the stored link records nothing', () => {
    const { store, env } = setup([], null, { title: 'R', children: [{ title: 'T', href: 'https://a.b' }] });
    expect(setLink(env, 'p1', 'a.b')).toBe(false);
    expect(store.state.entries).toHaveLength(0);
  });

  test('notes typed quickly form one step per topic; an empty text removes them', () => {
    let time = 0;
    const store = new DocumentStore(documentFromTree(TREE, 'balanced', 'p'), { now: () => (time += 100) });
    const env = { store };
    setNotes(env, 'p6', 'a');
    setNotes(env, 'p6', 'ab');
    setNotes(env, 'p7', 'x');
    expect(store.state.entries.map((e) => e.label)).toEqual(['Edit Notes', 'Edit Notes']);
    setNotes(env, 'p6', '');
    expect(store.doc.nodes.get('p6')!.notes).toBeUndefined();
  });

  test.each<[1 | 2 | 3 | undefined, string]>([
    [2, 'Priority 2'],
    [undefined, 'Remove Priority'],
  ])('setPriority %s is labelled %s', (n, label) => {
    const { store, env } = setup([], null, { title: 'R', children: [{ title: 'T', priority: 1 }] });
    setPriority(env, ['p1'], n);
    expect(store.doc.nodes.get('p1')!.priority).toBe(n);
    expect(store.undoLabel).toBe(label);
  });

  test('tagsByUse: most used first, ties in locale order', () => {
    const doc = documentFromTree({ title: 'R', tags: ['b', 'c'], children: [{ title: 'X', tags: ['c', 'a'] }] }, 'balanced', 'p');
    expect(tagsByUse(doc)).toEqual(['c', 'a', 'b']);
  });
});

describe('selection commands', () => {
  test('select all shown topics from the focus root keeps a shown anchor', () => {
    const { store, env } = setup(['p3'], 'p1');
    selectAllVisible(env);
    expect(store.selection.ids).toEqual(['p1', 'p2', 'p3']);
    expect(store.selection.anchorId).toBe('p3');
  });

  test.each<[string, string[], -1 | 1, boolean, string[], string]>([
    ['next row skips a collapsed branch', ['p4'], 1, false, ['p6'], 'p6'],
    ['the first row stays', ['p0'], -1, false, ['p0'], 'p0'],
    ['extending adds the row', ['p6'], 1, true, ['p6', 'p7'], 'p7'],
    ['extending back onto a selected row drops the one left', ['p6', 'p7'], -1, true, ['p6'], 'p6'],
  ])('%s', (_name, ids, step, extend, selected, anchor) => {
    const { store, env } = setup(ids);
    store.select(ids, { anchorId: ids[ids.length - 1]! });
    moveSelectionRow(env, step, extend);
    expect(store.selection.ids).toEqual(selected);
    expect(store.selection.anchorId).toBe(anchor);
  });
});

describe('editing state', () => {
  test('runKeepingEdit reopens the editor on the same topic unless editing moved on meanwhile', () => {
    const { store, env } = setup(['p6']);
    startEditing(store, 'p6', 3);
    const turns: (() => void)[] = [];
    runKeepingEdit(store, 'p6', 3, () => indentTopics(env), (fn) => turns.push(fn));
    store.setEditing(null); // the restructured row lost its editor
    turns.shift()!();
    expect(store.selection.editingId).toBe('p6');
    expect(takeCaretRequest()).toEqual({ caret: 3 });

    runKeepingEdit(store, 'p6', 0, () => outdentTopics(env), (fn) => turns.push(fn));
    startEditing(store, 'p7');
    turns.shift()!();
    expect(store.selection.editingId).toBe('p7');
  });

  test('a key typed before the follow-up runs keeps its caret when the title kept the focus', () => {
    const { store, env } = setup(['p6']);
    startEditing(store, 'p6', 1);
    const el = document.createElement('span');
    el.contentEditable = 'true';
    el.textContent = 'C';
    document.body.append(el);
    el.focus();
    setTitleElement({ id: 'p6', element: el });
    const turns: (() => void)[] = [];
    runKeepingEdit(store, 'p6', 1, () => indentTopics(env), (fn) => turns.push(fn));
    // A key arrives before the follow-up: the caret moves on past it.
    el.textContent = 'CY';
    placeCaret(el, 2);
    turns.shift()!();
    expect(document.getSelection()!.getRangeAt(0).startOffset).toBe(2);
    // Once the title lost the focus (its row was rebuilt), the caret is put back.
    el.blur();
    runKeepingEdit(store, 'p6', 1, () => outdentTopics(env), (fn) => turns.push(fn));
    turns.shift()!();
    expect(document.getSelection()!.getRangeAt(0).startOffset).toBe(1);
    setTitleElement(null);
    el.remove();
  });
});

describe('placeCaret', () => {
  // An empty title holds a zero-width space that typing leaves in place; offsets count title characters.
  test.each<[string, string[], number, string]>([
    ['after the filler of a typed title', ['\u200bGamma'], 5, 'Gamma|'],
    ['inside it', ['\u200bGamma'], 2, 'Ga|mma'],
    ['at its start', ['\u200bGamma'], 0, '|Gamma'],
    ['across text pieces', ['ab', '\u200bcd'], 3, 'abc|d'],
    ['beyond the end', ['ab'], 9, 'ab|'],
  ])('%s', (_name, pieces, offset, want) => {
    const el = document.createElement('span');
    el.append(...pieces.map((p) => document.createTextNode(p)));
    document.body.append(el);
    placeCaret(el, offset);
    const range = document.getSelection()!.getRangeAt(0);
    const before = document.createRange();
    before.selectNodeContents(el);
    before.setEnd(range.startContainer, range.startOffset);
    const head = before.toString().replace(/\u200b/g, '');
    expect(`${head}|${(el.textContent ?? '').replace(/\u200b/g, '').slice(head.length)}`).toBe(want);
    el.remove();
  });
});
