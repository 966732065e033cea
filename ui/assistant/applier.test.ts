import { afterEach, describe, expect, test } from 'vitest';
import { DocumentStore, MAX_DEPTH, documentFromTree, setTopicCap, type MapDocument } from '../editor/model';
import { chain } from '../editor/model/testFixtures';
import { applyChanges, canUndoChange, changeStatus, runToolCall, type ChangeRecord } from './applier';
import type { ChangeOp } from './toolSchemas';

const add = (id: string, parentId: string, title: string, afterId: string | null = null): ChangeOp => ({
  op: 'add_node', id, parentId, afterId, title, notes: null, tags: [], priority: null, task: null,
});

function map(): MapDocument {
  const wide = (n: number, p: string) => Array.from({ length: n }, (_, i) => ({ title: `${p}${i}` }));
  return documentFromTree(
    { title: 'Root', children: [{ title: 'Big', children: wide(26, 'b') }, { title: 'Exact', children: wide(25, 'e') }, { title: 'Closed', collapsed: true, children: [{ title: 'Inside' }] }] },
    'balanced',
    'm',
  );
}
const idOf = (doc: MapDocument, title: string) => [...doc.nodes.values()].find((t) => t.title === title)!.id;

afterEach(() => setTopicCap(null));

describe('applying the model changes', () => {
  test('failed operations are reported, the others applied as one step', () => {
    const store = new DocumentStore(map());
    const root = store.doc.rootId;
    const out = applyChanges(store, {
      label: '  Add   risks branch and a lot more words after it  ',
      ops: [add('new:1', root, 'Risks'), add('new:2', 'new:9', 'Orphan'), add('new:3', 'new:1', 'Budget'), add('new:1', root, 'Again')],
    });
    expect(out.applied).toBe(true);
    expect(out.label).toBe('Add risks branch and a lot more words af');
    expect(out.results.map((r) => (r.ok ? 'ok' : r.error))).toEqual([
      'ok',
      'unknown parentId new:9 (declare it with add_node first)',
      'ok',
      'temporary id new:1 is used twice',
    ]);
    expect(store.state.entries.at(-1)!.label).toBe('AI · Add risks branch and a lot more words af');
    expect(store.state.index).toBe(1);
    const risks = store.doc.nodes.get(out.idMap['new:1']!)!;
    expect(store.doc.nodes.get(risks.childIds[0]!)!.title).toBe('Budget');
    store.undo();
    expect(store.doc.nodes.get(out.idMap['new:1']!)).toBeUndefined();
  });

  test('moving or deleting more than 25 topics needs confirmation, counted over the call', () => {
    const cases: [string, ChangeOp[], boolean][] = [
      ['26 descendants', [{ op: 'delete_node', id: 'Big', keepChildren: false, confirmed: false }], false],
      ['exactly 25', [{ op: 'delete_node', id: 'Exact', keepChildren: false, confirmed: false }], true],
      ['children kept', [{ op: 'delete_node', id: 'Big', keepChildren: true, confirmed: false }], true],
      ['confirmed', [{ op: 'delete_node', id: 'Big', keepChildren: false, confirmed: true }], true],
      ['many small ones', [{ op: 'delete_node', id: 'Exact', keepChildren: false, confirmed: false }, { op: 'move_node', id: 'Closed', parentId: 'Big', index: 0, confirmed: false }], false],
    ];
    for (const [name, ops, lastOk] of cases) {
      const store = new DocumentStore(map());
      const resolved = ops.map((o) => ({ ...o, ...('id' in o ? { id: idOf(store.doc, o.id) } : {}), ...('parentId' in o && o.op === 'move_node' ? { parentId: idOf(store.doc, o.parentId) } : {}) })) as ChangeOp[];
      const out = applyChanges(store, { label: 'x', ops: resolved });
      const last = out.results.at(-1)!;
      expect(last.ok, name).toBe(lastOk);
      if (!last.ok) expect(last.error, name).toMatch(/^too large — (deleting|moving) '.*' affects \d+ topics; ask the user to confirm first/);
    }
  });

  test('an operation that would pass a limit of the map fails alone, telling which; the others apply', () => {
    // A chain 10,000 deep: a topic may go under c9999, not under c10000.
    const deep = new DocumentStore(chain(MAX_DEPTH));
    const move = (id: string, parentId: string) => ({ op: 'move_node', id, parentId, index: 0, confirmed: true }) as const;
    const out = applyChanges(deep, { label: 'Deep', ops: [add('new:1', 'c9999', 'Fits'), add('new:2', 'c10000', 'Too deep'), move('c10000', 'new:1')] });
    const tooDeep = 'too deep — topics cannot lie more than 10000 levels below the central topic';
    expect(out.results.map((r) => (r.ok ? 'ok' : r.error))).toEqual(['ok', tooDeep, tooDeep]);
    expect(deep.doc.nodes.size).toBe(MAX_DEPTH + 2);

    const store = new DocumentStore(map());
    setTopicCap(store.doc.nodes.size + 1);
    const full = applyChanges(store, { label: 'Two', ops: [add('new:1', store.doc.rootId, 'One'), add('new:2', store.doc.rootId, 'Two')] });
    expect(full.results.map((r) => (r.ok ? 'ok' : r.error))).toEqual(['ok', `too many topics — the map cannot hold more than ${store.doc.nodes.size} topics`]);
    expect(store.state.entries.length).toBe(1);
  });

  test('a topic added inside a collapsed branch is shown; a no-op call makes no step', () => {
    const store = new DocumentStore(map());
    const closed = idOf(store.doc, 'Closed');
    applyChanges(store, { label: 'x', ops: [add('new:1', idOf(store.doc, 'Inside'), 'Deep')] });
    expect(store.doc.nodes.get(closed)!.collapsed).toBe(false);
    expect(store.state.index).toBe(1);
    const same = applyChanges(store, { label: 'y', ops: [{ op: 'set_title', id: closed, title: 'Closed' }] });
    expect(same.applied).toBe(true);
    expect(same.entryIndex).toBeNull();
    expect(store.state.index).toBe(1);
  });

  test('the tool call: invalid input, unknown topics and tools, cards and their undo', () => {
    const store = new DocumentStore(map());
    const cards: Record<string, ChangeRecord> = {};
    const bad = runToolCall({ store }, { id: 'c1', name: 'apply_changes', input: { label: 'x', ops: [], extra: 1 } }, cards);
    expect(bad.is_error).toBe(true);
    expect(bad.content[0]!.text).toMatch(/^INVALID_JSON: /);
    expect(cards.c1!.status).toBe('invalid');
    expect(runToolCall({ store }, { id: 'c2', name: 'get_subtree', input: { id: '#nope', depth: 1 } }, cards).content[0]!.text).toBe('unknown id nope');
    expect(runToolCall({ store }, { id: 'c3', name: 'make_coffee', input: {} }, cards).content[0]!.text).toBe('unknown tool make_coffee');
    const ok = runToolCall({ store }, { id: 'c4', name: 'apply_changes', input: { label: 'Add', ops: [add('new:1', store.doc.rootId, 'New')] } }, cards);
    expect(JSON.parse(ok.content[0]!.text).applied).toBe(true);
    expect(cards.c4!.lines).toEqual(["Added 'New' under 'Root'"]);
    expect(canUndoChange(cards.c4!, store.state)).toBe(true);
    store.undo();
    expect(changeStatus(cards.c4!, store.state)).toBe('undone');
    expect(canUndoChange(cards.c4!, store.state)).toBe(false);
  });
});
