// Whatever the editor holds, saving and opening gives it back: documents that opened with what the
// reader keeps as it was, edited on, and random documents driven by random operations with values of
// every wrong kind, each written and read again.
import { describe, expect, test } from 'vitest';
import {
  DocumentStore,
  LAYOUT_KINDS,
  createTopic,
  ModelError,
  documentsEqual,
  makeDocument,
  runOp,
  validateDocument,
  type EditOp,
  type JsonValue,
  type MapDocument,
} from '../editor/model';
import { unlistedTopics } from '../editor/model/unlisted';
import { Draws, seededRandom } from '../editor/testing/seededRandom';
import { readMapFile, writeMapFile, type JsonRecord } from './mapFile';

/** The document written and read back is the same document, and sound. */
function expectRoundTrip(doc: MapDocument, extraTop: JsonRecord = {}): void {
  expect(validateDocument(doc)).toBeNull();
  const back = readMapFile(writeMapFile(doc, { extraTop }));
  if (!documentsEqual(back.doc, doc)) expect.fail('the document read back differs');
  expect(back.extraTop).toEqual(extraTop);
  // The unlisted topics a version derived from its parent are those a fresh walk finds.
  const fresh = makeDocument({ id: doc.id, rootId: doc.rootId, nodes: doc.nodes.values() });
  expect([...unlistedTopics(doc)].sort()).toEqual([...unlistedTopics(fresh)].sort());
}

const node = (id: string, parentId: string | null, childIds: string[] = []) => ({ id, parentId, childIds, title: id });

/**
 * r → a, b; h under r but listed by nobody, with its own child h1; a summary with its ends the wrong
 * way round, one whose end is gone, and a relationship from a to itself.
 */
const OPENED = JSON.stringify({
  format: 'trellune',
  version: 1,
  document: {
    id: 'd',
    rootId: 'r',
    nodes: {
      r: node('r', null, ['a', 'b']),
      a: node('a', 'r', ['a1']),
      a1: node('a1', 'a'),
      b: node('b', 'r'),
      h: node('h', 'r', ['h1']),
      h1: node('h1', 'h'),
      g: node('g', 'a'),
    },
    summaries: {
      s1: { id: 's1', parentId: 'r', fromId: 'b', toId: 'a', title: '' },
      s2: { id: 's2', parentId: 'r', fromId: 'gone', toId: 'a', title: '' },
    },
    relationships: { x: { id: 'x', fromId: 'a', toId: 'a', bend: 0 } },
  },
});

describe('a map that opened with what the reader keeps as it was', () => {
  const opened = () => readMapFile(OPENED).doc;
  const kids = (doc: MapDocument, id: string) => doc.nodes.get(id)?.childIds;

  test('is sound, and replacing the document by it works', () => {
    const doc = opened();
    expect(validateDocument(doc)).toBeNull();
    expect(documentsEqual(runOp(doc, { type: 'doc.replace', doc }).doc, doc)).toBe(true);
    expectRoundTrip(doc);
  });

  test.each<[string, EditOp, (d: MapDocument) => unknown, unknown]>([
    ['deleting an unlisted topic leaves its parent’s list alone', { type: 'node.delete', id: 'h' }, (d) => [kids(d, 'r'), d.nodes.has('h1')], [['a', 'b'], false]],
    ['deleting a branch takes the unlisted topics under it along', { type: 'node.delete', id: 'a' }, (d) => [kids(d, 'r'), d.nodes.has('g'), d.nodes.has('a1')], [['b'], false, false]],
    ['deleting the unlisted topic’s parent alone moves it up, still unlisted', { type: 'node.delete', id: 'a', keepChildren: true }, (d) => [kids(d, 'r'), d.nodes.get('g')?.parentId], [['a1', 'b'], 'r']],
    ['moving an unlisted topic lists it', { type: 'node.move', id: 'h', parentId: 'b' }, (d) => [kids(d, 'b'), kids(d, 'r')], [['h'], ['a', 'b']]],
    ['moving into an unlisted branch', { type: 'node.move', id: 'b', parentId: 'h1' }, (d) => [kids(d, 'h1'), kids(d, 'r')], [['b'], ['a']]],
  ])('%s', (_name, op, probe, want) => {
    const doc = runOp(opened(), op).doc;
    expect(probe(doc)).toEqual(want);
    expectRoundTrip(doc);
    // And back through undo.
    const store = new DocumentStore(opened());
    expect(store.dispatch(op)).toBe(true);
    expect(store.undo()).toBe(true);
    expectRoundTrip(store.doc);
  });
});

describe('a map opened with unlisted topics, edited before they are looked for', () => {
  // The set is found when first asked for; versions made meanwhile must not take "not known yet"
  // for "none", or deleting the branch would leave its unlisted topics under a parent that is gone.
  test.each<[string, EditOp[]]>([
    ['no edit before', []],
    ['a title changed before', [{ type: 'node.setTitle', id: 'b', title: 'b2' }]],
    ['a topic added and moved before', [{ type: 'node.insert', parentId: 'b', node: createTopic({ id: 'n' }) }, { type: 'node.move', id: 'n', parentId: 'r' }]],
  ])('%s: deleting the branch takes them along', (_name, before) => {
    const store = new DocumentStore(readMapFile(OPENED).doc);
    for (const op of before) expect(store.dispatch(op)).toBe(true);
    expect(store.dispatch({ type: 'node.delete', id: 'a' })).toBe(true);
    expect([store.doc.nodes.has('g'), store.doc.nodes.has('h')]).toEqual([false, true]);
    expect(validateDocument(store.doc)).toBeNull();
    expectRoundTrip(store.doc);
  });
});

/** Values of every kind, the wrong ones included, for any field of any operation. */
const HOSTILE: unknown[] = [
  undefined,
  null,
  NaN,
  Infinity,
  -0,
  0,
  4,
  9,
  33,
  true,
  '',
  'x',
  ' two\nlines ',
  '__proto__',
  '\ud800',
  [],
  [1],
  ['t'],
  {},
  { checked: true, progress: 33 },
  { src: 'data:image/png;base64,AA', w: NaN, h: 1 },
  { src: 'https://example.com/a.png', w: 1, h: 1 },
  { k: undefined },
  { title: 'x' },
  JSON.parse('{"__proto__": {"a": [1, {"b": null}]}}') as JsonValue,
];

class Gen extends Draws {
  private n = 0;

  /** A good value most of the time, now and then any value at all. */
  or<T>(good: () => T): T | unknown {
    return this.chance(0.15) ? this.pick(HOSTILE) : good();
  }
  fresh(): string {
    return this.pick(['n', '__proto__#', '0', 'constructor#', '\u00e9']) + String(this.n++);
  }
  id(doc: MapDocument): string {
    return this.chance(0.03) ? 'zz' : this.pick([...doc.nodes.keys()]);
  }
  json(depth = 0): JsonValue {
    const r = this.int(depth > 3 ? 4 : 6);
    if (r === 0) return null;
    if (r === 1) return this.pick([0, -1.5, 1e21, 7]);
    if (r === 2) return this.pick(['', 'v', '\u2028', '"q"']);
    if (r === 3) return this.chance(0.5);
    if (r === 4) return [this.json(depth + 1), this.json(depth + 1)];
    return { [this.pick(['k', '0', '__proto__', 'constructor', ''])]: this.json(depth + 1) };
  }
  fields(): Record<string, unknown> {
    const f: Record<string, unknown> = {};
    if (this.chance(0.3)) f.notes = this.or(() => this.pick(['', 'n', 'a\nb']));
    if (this.chance(0.2)) f.href = this.or(() => 'https://example.com');
    if (this.chance(0.2)) f.image = this.or(() => ({ src: 'data:image/png;base64,AA', w: this.int(300), h: 1.5, drop: 1 }));
    if (this.chance(0.2)) f.task = this.or(() => (this.chance(0.5) ? { checked: true } : { checked: false, progress: this.pick([0, 25, 50, 75, 100]) }));
    if (this.chance(0.2)) f.priority = this.or(() => this.pick([1, 2, 3]));
    if (this.chance(0.3)) f.tags = this.or(() => ['a', 'b c'].slice(this.int(3)));
    if (this.chance(0.2)) f.extra = this.or(() => ({ [this.pick(['u', '__proto__', '1'])]: this.json() }));
    return f;
  }
  op(doc: MapDocument): unknown {
    const id = () => this.or(() => this.id(doc));
    const index = () => this.or(() => (this.chance(0.3) ? undefined : this.int(5) - 1));
    const kidsOf = (p: unknown) => (typeof p === 'string' ? doc.nodes.get(p)?.childIds ?? [] : []);
    const elem = (table: 'summaries' | 'boundaries' | 'relationships') =>
      doc[table].size > 0 && this.chance(0.5) ? this.pick([...doc[table].keys()]) : this.fresh();
    switch (this.int(18)) {
      case 15:
        return { type: 'doc.replace', doc: this.chance(0.5) ? readMapFile(OPENED).doc : this.pick(HOSTILE) };
      default: {
        const title = this.or(() => this.pick(['', 'new', 'é\ud83d\ude00']));
        return { type: 'node.insert', parentId: id(), index: index(), node: this.or(() => ({ id: this.fresh(), title, ...this.fields() })) };
      }
      case 2: {
        const [a, b] = [this.fresh(), this.fresh()];
        const nodes = {
          [a]: { id: a, parentId: null, childIds: [b], title: 'p', ...this.fields() },
          [b]: { id: b, parentId: a, childIds: [], title: this.or(() => 'c'), tags: [] },
        };
        return { type: 'subtree.insert', parentId: id(), index: index(), rootIds: this.or(() => [a]), nodes: this.or(() => nodes) };
      }
      case 3:
        return { type: 'node.setTitle', id: id(), title: this.or(() => this.pick(['', 'a', '  b\n'])) };
      case 4:
      case 5:
        return { type: 'node.patch', id: id(), patch: this.or(() => this.fields()) };
      case 6:
        return { type: 'node.collapse', id: id(), collapsed: this.or(() => this.chance(0.5)) };
      case 7:
        return { type: 'node.move', id: id(), parentId: id(), index: index() };
      case 8: {
        const parentId = id();
        const before = kidsOf(parentId);
        const op: Record<string, unknown> = { type: 'node.moveMany', ids: this.or(() => [this.id(doc), this.id(doc)]), parentId };
        if (before.length > 0 && this.chance(0.5)) op.beforeId = this.pick(before);
        return op;
      }
      case 9:
        return { type: 'node.delete', id: id(), keepChildren: this.or(() => this.chance(0.5)) };
      case 10: {
        const parentId = this.id(doc);
        const kids = kidsOf(parentId);
        const end = () => (kids.length > 0 ? this.pick(kids) : this.id(doc));
        return { type: 'summary.set', summary: this.or(() => ({ id: elem('summaries'), parentId, fromId: end(), toId: end(), title: this.or(() => 's') })) };
      }
      case 11:
        return { type: 'boundary.set', boundary: this.or(() => ({ id: elem('boundaries'), nodeId: this.id(doc), ...(this.chance(0.5) ? { label: this.or(() => 'L') } : {}) })) };
      case 12:
        return {
          type: 'relationship.set',
          relationship: this.or(() => ({ id: elem('relationships'), fromId: this.id(doc), toId: this.id(doc), bend: this.or(() => this.pick([0, 60, -12.5])) })),
        };
      case 13:
        return this.pick([
          { type: 'summary.remove', id: this.or(() => elem('summaries')) },
          { type: 'relationship.remove', id: this.or(() => elem('relationships')) },
          { type: 'doc.setLayout', layout: this.or(() => this.pick(LAYOUT_KINDS)) },
          this.pick(HOSTILE),
        ]);
    }
  }
}

describe('save and open give the same document back', () => {
  test.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i', (seed) => {
    const g = new Gen(seededRandom(seed));
    const opened = readMapFile(OPENED);
    const store = new DocumentStore(seed % 2 === 0 ? opened.doc : readMapFile(writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes: [{ ...node('r', null), tags: [], collapsed: false }] }))).doc);
    const extraTop: JsonRecord = { first: [1, { two: null }], __proto__x: 'kept' };
    for (let step = 0; step < 300; step++) {
      const op = g.op(store.doc) as EditOp;
      let threw: unknown = null;
      try {
        runOp(store.doc, op);
      } catch (e) {
        threw = e;
      }
      if (threw !== null && !(threw instanceof ModelError)) throw threw;
      expect(store.dispatch(op)).toBe(threw === null);
      if (g.chance(0.1)) store.undo();
      if (step % 10 === 9) expectRoundTrip(store.doc, extraTop);
    }
    expectRoundTrip(store.doc, extraTop);
  });
});
