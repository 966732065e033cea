// Long seeded sequences of random operations, checking after every step that
// the document is sound, that patches lead exactly forward and back, and that
// undoing everything then redoing everything passes through the same documents.
import { describe, expect, test } from 'vitest';
import {
  DocumentStore,
  LAYOUT_KINDS,
  ModelError,
  applyPatches,
  createTopic,
  documentFromTree,
  runOp,
  validateDocument,
  type EditOp,
  type MapDocument,
  type Topic,
} from './index';
import { HEAVY_TEST_MS } from '../testing/limits';
import { Draws, seededRandom } from '../testing/seededRandom';
import { fixture } from './testFixtures';


/** Same document, record for record: every topic and element is the very object expected. */
function expectSameDocument(got: MapDocument, want: MapDocument): void {
  expect([got.id, got.rootId, got.layout]).toEqual([want.id, want.rootId, want.layout]);
  for (const table of ['nodes', 'summaries', 'boundaries', 'relationships'] as const) {
    const a = got[table] as ReadonlyMap<string, unknown>;
    const b = want[table] as ReadonlyMap<string, unknown>;
    expect(a.size).toBe(b.size);
    for (const [id, v] of b) if (a.get(id) !== v) expect.fail(`${table} ${id} differs`);
  }
}

class Gen extends Draws {
  private n = 0;

  fresh(): string {
    return `n${this.n++}`;
  }

  /** An existing topic id, now and then one that is missing or named like an object member. */
  id(doc: MapDocument): string {
    if (this.chance(0.04)) return this.pick(['zz', '__proto__', 'constructor']);
    return this.pick([...doc.nodes.keys()]);
  }

  index(): number | undefined {
    return this.chance(0.2) ? undefined : this.int(7) - 2;
  }

  op(doc: MapDocument): EditOp {
    const g = this;
    const id = () => g.id(doc);
    const anyOf = (table: 'summaries' | 'boundaries' | 'relationships') =>
      this.chance(0.8) && doc[table].size > 0 ? this.pick([...doc[table].keys()]) : 'zz';
    switch (this.int(17)) {
      case 0:
      case 1:
        return { type: 'node.insert', parentId: id(), index: this.index(), node: createTopic({ id: this.chance(0.05) ? id() : this.fresh(), title: 'new' }) };
      case 2: {
        const a = this.fresh();
        const b = this.fresh();
        const c = this.fresh();
        const nodes: Record<string, Topic> = {
          [a]: createTopic({ id: a, childIds: [b] }),
          [b]: createTopic({ id: b, parentId: a }),
          [c]: createTopic({ id: c, parentId: this.chance(0.1) ? a : null }), // sometimes malformed
        };
        return { type: 'subtree.insert', parentId: id(), index: this.index(), rootIds: [a, c], nodes };
      }
      case 3:
        return { type: 'node.setTitle', id: id(), title: this.pick(['', 'a', 'ab', 'b']) };
      case 4:
        return {
          type: 'node.patch',
          id: id(),
          patch: this.pick([{ notes: 'n' }, { notes: undefined }, { tags: ['t'] }, { priority: 2 }, { priority: undefined }, { extra: { k: [1] } }]),
        };
      case 5:
        return { type: 'node.collapse', id: id(), collapsed: this.chance(0.5) };
      case 6:
      case 7:
        return { type: 'node.move', id: id(), parentId: id(), index: this.index() };
      case 8: {
        const parentId = id();
        const kids = doc.nodes.get(parentId)?.childIds ?? [];
        const ids = [id(), id(), id()].slice(0, 1 + this.int(3));
        const beforeId = this.chance(0.5) && kids.length > 0 ? this.pick(kids) : undefined;
        return beforeId === undefined ? { type: 'node.moveMany', ids, parentId } : { type: 'node.moveMany', ids, parentId, beforeId };
      }
      case 9:
        return { type: 'node.delete', id: id(), keepChildren: this.chance(0.4) };
      case 10: {
        const parentId = id();
        const kids = doc.nodes.get(parentId)?.childIds ?? [];
        const end = () => (kids.length > 0 && this.chance(0.9) ? this.pick(kids) : id());
        return { type: 'summary.set', summary: { id: this.chance(0.3) ? anyOf('summaries') : this.fresh(), parentId, fromId: end(), toId: end(), title: 's' } };
      }
      case 11:
        return { type: 'boundary.set', boundary: { id: this.chance(0.3) ? anyOf('boundaries') : this.fresh(), nodeId: id() } };
      case 12:
        return { type: 'relationship.set', relationship: { id: this.chance(0.3) ? anyOf('relationships') : this.fresh(), fromId: id(), toId: id(), bend: 60 } };
      case 13:
        return this.pick<EditOp>([
          { type: 'summary.remove', id: anyOf('summaries') },
          { type: 'boundary.remove', id: anyOf('boundaries') },
          { type: 'relationship.remove', id: anyOf('relationships') },
        ]);
      case 14:
        return { type: 'doc.setLayout', layout: this.pick(LAYOUT_KINDS) };
      case 15:
        if (this.chance(0.8)) return { type: 'node.delete', id: id() };
        return { type: 'doc.replace', doc: documentFromTree({ title: 'R', children: [{ title: 'x' }, { title: 'y' }] }, 'org', `d${this.n++}_`) };
      default:
        return { type: 'node.insert', parentId: id(), node: createTopic({ id: this.fresh() }) };
    }
  }
}

/** Checks one operation on its own: soundness, exact patches both ways, no-op and failure rules. */
function checkOp(doc: MapDocument, op: EditOp): void {
  let rec;
  try {
    rec = runOp(doc, op);
  } catch (e) {
    expect(e).toBeInstanceOf(ModelError);
    return;
  }
  expect(validateDocument(rec.doc)).toBeNull();
  if (rec.patches.length === 0) {
    expect(rec.doc).toBe(doc);
    expect(rec.inverse).toHaveLength(0);
    return;
  }
  expectSameDocument(applyPatches(doc, rec.patches), rec.doc);
  expectSameDocument(applyPatches(rec.doc, rec.inverse), doc);
}

describe('random editing', () => {
  test.each([1, 2, 3, 4, 5, 6])('seed %i', (seed) => {
    const g = new Gen(seededRandom(seed));
    let time = 0;
    const store = new DocumentStore(fixture(), { now: () => time });
    const docs: MapDocument[] = [store.doc]; // docs[i]: the document with i entries applied

    for (let step = 0; step < 400; step++) {
      time += g.pick([50, 300, 900]);
      const before = store.state;
      const roll = g.int(20);
      if (roll < 2) {
        if (store.undo()) expectSameDocument(store.doc, docs[store.state.index]!);
      } else if (roll < 4) {
        if (store.redo()) expectSameDocument(store.doc, docs[store.state.index]!);
      } else {
        if (roll === 4) {
          const ops = [g.op(store.doc), g.op(store.doc)];
          const fail = g.chance(0.2);
          try {
            store.batch('Batch', () => {
              for (const op of ops) store.dispatch(op);
              if (fail) throw new Error('stop');
            });
          } catch {
            expectSameDocument(store.doc, before.doc);
            expect(store.state.entries).toBe(before.entries);
          }
        } else if (roll === 5) {
          store.markSaved();
        } else if (roll === 6) {
          const id = g.id(store.doc);
          if (store.removeEmptyTopic(id) && store.state.index < before.index) {
            expectSameDocument(store.doc, docs[store.state.index]!);
          }
        } else {
          const op = g.op(store.doc);
          checkOp(store.doc, op);
          const key = op.type === 'node.setTitle' ? `title:${op.id}` : undefined;
          const applied = store.dispatch(op, key ? { coalesceKey: key } : { awaitTitle: op.type === 'node.insert' && g.chance(0.3) });
          if (!applied) expect(store.state).toBe(before);
        }
        if (store.state.entries !== before.entries) {
          docs.length = store.state.index + 1;
          docs[store.state.index] = store.doc;
        }
      }
      expect(validateDocument(store.doc)).toBeNull();
      const { entries, index, savedIndex } = store.state;
      expect(index).toBeLessThanOrEqual(entries.length);
      expect(savedIndex).toBeGreaterThanOrEqual(-1);
    }

    // Undo everything, then redo everything: the same documents on the way.
    const top = store.state.entries.length;
    while (store.redo());
    expect(store.state.index).toBe(top);
    for (let i = top; i > 0; i--) {
      expectSameDocument(store.doc, docs[i]!);
      expect(store.undo()).toBe(true);
    }
    expectSameDocument(store.doc, docs[0]!);
    for (let i = 0; i < top; i++) {
      expect(store.redo()).toBe(true);
      expectSameDocument(store.doc, docs[i + 1]!);
    }
  }, HEAVY_TEST_MS);
});

describe('a plan tried on a scratch store and taken over', () => {
  test.each([1, 2, 3])('gives the documents, undo and redo that dispatching it again gives (seed %i)', (seed) => {
    const g = new Gen(seededRandom(seed));
    const replayed = new DocumentStore(fixture());
    const dispatched = new DocumentStore(replayed.doc);
    const same = () => expect(documentRecords(replayed.doc)).toEqual(documentRecords(dispatched.doc));
    for (let step = 0; step < 60; step++) {
      const ops = Array.from({ length: 1 + g.int(4) }, () => g.op(replayed.doc));
      const base = replayed.doc;
      const scratch = new DocumentStore(base);
      scratch.batch('Plan', () => ops.forEach((op) => scratch.dispatch(op)));
      replayed.batch('Step', () => {
        if (!replayed.replay(base, scratch)) ops.forEach((op) => replayed.dispatch(op));
      });
      dispatched.batch('Step', () => ops.forEach((op) => dispatched.dispatch(op)));
      same();
      expect(replayed.state.index).toBe(dispatched.state.index);
    }
    while (replayed.undo()) {
      expect(dispatched.undo()).toBe(true);
      same();
    }
    while (replayed.redo()) {
      expect(dispatched.redo()).toBe(true);
      same();
    }
  });

  test('is refused once the document moved on, and outside a batch', () => {
    const store = new DocumentStore(fixture());
    const base = store.doc;
    const scratch = new DocumentStore(base);
    scratch.batch('Plan', () => scratch.dispatch({ type: 'node.setTitle', id: base.rootId, title: 'Planned' }));
    expect(store.replay(base, scratch)).toBe(false);
    store.dispatch({ type: 'node.setTitle', id: base.rootId, title: 'Typed meanwhile' });
    expect(store.batch('Step', () => store.replay(base, scratch))).toBe(false);
    expect(store.doc.nodes.get(base.rootId)!.title).toBe('Typed meanwhile');
  });
});

/** A document's records as plain values, for comparing documents made apart. */
function documentRecords(doc: MapDocument) {
  return [doc.rootId, doc.layout, ...(['nodes', 'summaries', 'boundaries', 'relationships'] as const).map((t) => [...(doc[t] as ReadonlyMap<string, unknown>)])];
}
