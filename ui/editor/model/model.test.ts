import { describe, expect, test, vi } from 'vitest';
import {
  DocumentStore,
  ID_SYMBOLS,
  ancestorsOf,
  createTopic,
  documentFromTree,
  emptyMap,
  isAncestor,
  isImageOnly,
  makeDocument,
  newDocument,
  newId,
  subtreeIds,
  topLevelIds,
  topicCount,
  validateDocument,
  visibleIds,
  type EditOp,
  type Topic,
} from './index';
import { chain, countingLookups, fixture } from './testFixtures';
import { unlistedTopics } from './unlisted';

describe('identifiers', () => {
  test('every identifier has 10 characters from the 64-symbol table', () => {
    expect(new Set(ID_SYMBOLS).size).toBe(64);
    for (let i = 0; i < 500; i++) expect(newId()).toMatch(/^[A-Za-z0-9_-]{10}$/);
    const seen = new Set<string>();
    for (let i = 0; i < 2000; i++) for (const ch of newId()) seen.add(ch);
    expect(seen.size).toBe(64); // the low six bits reach every symbol
  });
});

describe('constructors', () => {
  test('createTopic keeps optional fields absent unless given, and keeps an empty notes text', () => {
    const t = createTopic({ title: 'x' });
    expect(Object.keys(t)).toEqual(['id', 'parentId', 'childIds', 'title', 'tags', 'collapsed']);
    expect(createTopic({ notes: '' }).notes).toBe('');
    const full = createTopic({ priority: 2, notes: 'n', href: 'h', extra: { k: [1] } });
    expect(Object.keys(full)).toEqual(['id', 'parentId', 'childIds', 'title', 'tags', 'collapsed', 'notes', 'href', 'priority', 'extra']);
  });

  test('newDocument has a root alone, default title and layout', () => {
    const doc = newDocument();
    expect(topicCount(doc)).toBe(1);
    expect(doc.nodes.get(doc.rootId)?.title).toBe('Central Topic');
    expect(doc.layout).toBe('balanced');
    expect(validateDocument(doc)).toBeNull();
  });

  test('documentFromTree with a prefix numbers in preorder', () => {
    const doc = fixture();
    expect(doc.id).toBe('pdoc');
    expect(doc.rootId).toBe('p0');
    expect(doc.nodes.get('p0')?.childIds).toEqual(['p1', 'p4', 'p6']);
    expect(doc.nodes.get('p4')?.collapsed).toBe(true);
    expect(validateDocument(doc)).toBeNull();
  });
});

describe('unlisted topics', () => {
  /** Topics from [id, parent, children] rows; "r" is the root. */
  const doc = (rows: [string, string | null, string[]][]) =>
    makeDocument({ id: 'd', rootId: 'r', nodes: rows.map(([id, parentId, childIds]) => createTopic({ id, parentId, childIds })) });
  const many = Array.from({ length: 20 }, (_, i) => `k${i}`);
  test.each<[string, [string, string | null, string[]][], string[]]>([
    ['a sound tree', [['r', null, ['a', 'b']], ['a', 'r', ['c']], ['b', 'r', []], ['c', 'a', []]], []],
    ['a topic its parent does not list', [['r', null, ['a']], ['a', 'r', []], ['c', 'a', []]], ['c']],
    ['a child its parent lists twice beside one it does not list', [['r', null, ['a', 'a']], ['a', 'r', []], ['c', 'r', []]], ['c']],
    [
      'a child a long list repeats beside one it does not list',
      [['r', null, [...many, 'k3']], ...many.map((k): [string, string, string[]] => [k, 'r', []]), ['c', 'r', []]],
      ['c'],
    ],
    ['a topic listed by another than its parent', [['r', null, ['a']], ['a', 'r', ['b']], ['b', 'r', []]], ['b']],
  ])('%s', (_name, rows, expected) => {
    expect([...unlistedTopics(doc(rows))]).toEqual(expected);
  });

  // A store searches its map after it is shown; an edit may come before or in between.
  test.each<[string, EditOp[]]>([
    ['with no edit meanwhile', []],
    ['with the unlisted topic h listed by an edit meanwhile', [{ type: 'node.move', id: 'h', parentId: 'b' }]],
  ])('a large map searched after it opens, %s, knows the unlisted topics of every version', (_name, edits) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] });
    try {
      const kids = Array.from({ length: 10000 }, (_, i) => `k${i}`);
      const store = new DocumentStore(
        doc([['r', null, ['a', 'b', ...kids]], ['a', 'r', []], ['b', 'r', []], ['g', 'a', []], ['h', 'r', []], ...kids.map((k): [string, string, string[]] => [k, 'r', []])]),
      );
      vi.advanceTimersToNextTimer();
      vi.advanceTimersToNextTimer();
      for (const op of edits) expect(store.dispatch(op)).toBe(true);
      vi.runAllTimers();
      const fresh = makeDocument({ id: 'd', rootId: 'r', nodes: store.doc.nodes.values() });
      expect([...unlistedTopics(store.doc)].sort()).toEqual([...unlistedTopics(fresh)].sort());
      expect(store.dispatch({ type: 'node.delete', id: 'a' })).toBe(true);
      expect([store.doc.nodes.has('g'), store.doc.nodes.has('h')]).toEqual([false, true]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('tree queries', () => {
  const doc = fixture();
  test.each([
    ['topLevelIds drops descendants', topLevelIds(doc, ['p2', 'p1']), ['p1']],
    ['topLevelIds sorts by preorder', topLevelIds(doc, ['p6', 'p5', 'p2', 'nope']), ['p2', 'p5', 'p6']],
    ['topLevelIds drops descendants met by an earlier walk', topLevelIds(doc, ['p2', 'p1', 'p3', 'p6']), ['p1', 'p6']],
    ['topLevelIds on a chain keeps the highest', topLevelIds(chain(40), ['c39', 'c7', 'c20', 'c8']), ['c7']],
    ['visibleIds skips collapsed branches', visibleIds(doc), ['p0', 'p1', 'p2', 'p3', 'p4', 'p6']],
    ['visibleIds from a collapsed topic', visibleIds(doc, 'p4'), ['p4']],
    ['subtreeIds includes collapsed branches', subtreeIds(doc, 'p4'), ['p4', 'p5']],
    ['subtreeIds of an unknown id', subtreeIds(doc, 'zz'), []],
    ['ancestorsOf', ancestorsOf(doc, 'p3'), ['p1', 'p0']],
    ['ancestorsOf the root', ancestorsOf(doc, 'p0'), []],
    ['prototype names are unknown', [ancestorsOf(doc, '__proto__'), subtreeIds(doc, 'constructor')], [[], []]],
  ])('%s', (_name, got, want) => {
    expect(got).toEqual(want);
  });

  test('topLevelIds with many ids uses document order', () => {
    const wide = documentFromTree({ title: 'r', children: Array.from({ length: 100 }, (_, i) => ({ title: `${i}` })) }, 'org', 'w');
    const ids = Array.from({ length: 100 }, (_, i) => `w${100 - i}`);
    expect(topLevelIds(wide, ids)).toEqual(Array.from({ length: 100 }, (_, i) => `w${i + 1}`));
  });

  test('topLevelIds of a whole deep chain looks each topic up a few times, not once per level', () => {
    const deep = chain(3000);
    const { doc: counted, lookups } = countingLookups(deep);
    expect(topLevelIds(counted, subtreeIds(deep, 'c0'))).toEqual(['c0']);
    expect(topLevelIds(counted, subtreeIds(deep, 'c1').reverse())).toEqual(['c1']);
    expect(lookups()).toBeLessThan(20 * 3000);
  });

  test('isAncestor and isImageOnly', () => {
    expect(isAncestor(doc, 'p0', 'p5')).toBe(true);
    expect(isAncestor(doc, 'p5', 'p5')).toBe(false);
    const img = { src: 'data:,', w: 1, h: 1 };
    expect(isImageOnly(createTopic({ image: img, title: ' ' }))).toBe(true);
    expect(isImageOnly(createTopic({ image: img, tags: ['t'] }))).toBe(false);
    expect(isImageOnly(createTopic({}))).toBe(false);
  });

  test('a chain 10,000 deep is walked without recursion', () => {
    const deep = chain(10000);
    expect(validateDocument(deep)).toBeNull();
    expect(subtreeIds(deep, 'c0')).toHaveLength(10001);
    expect(ancestorsOf(deep, 'c10000')).toHaveLength(10000);
    expect(topLevelIds(deep, ['c10000', 'c5000'])).toEqual(['c5000']);
  });
});

describe('validateDocument', () => {
  const t = (id: string, parentId: string | null, childIds: string[] = []) => createTopic({ id, parentId, childIds });
  test.each([
    ['missing root', [t('a', null)], 'r'],
    ['second parentless topic', [t('r', null), t('a', null)], 'r'],
    ['child link not pointing back', [t('r', null, ['a']), t('a', 'b'), t('b', 'r')], 'r'],
    ['child listed twice', [t('r', null, ['a', 'a']), t('a', 'r')], 'r'],
    ['cycle away from the root', [t('r', null), t('a', 'b', ['b']), t('b', 'a', ['a'])], 'r'],
    ['missing child', [t('r', null, ['x'])], 'r'],
  ])('refuses %s', (_name, nodes, rootId) => {
    expect(validateDocument(makeDocument({ id: 'd', rootId, nodes }))).not.toBeNull();
  });
});

describe('persistent map', () => {
  test('matches a Map through random sets and deletes and shares unchanged versions', () => {
    let m = emptyMap<number>();
    const ref = new Map<string, number>();
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    const versions: [ReturnType<typeof emptyMap<number>>, Map<string, number>][] = [];
    for (let i = 0; i < 20000; i++) {
      const key = i % 3 === 0 ? ['__proto__', 'constructor', 'toString'][i % 9 === 0 ? 0 : 1]! : `k${Math.floor(rnd() * 3000)}`;
      if (rnd() < 0.35) {
        m = m.delete(key);
        ref.delete(key);
      } else {
        m = m.set(key, i);
        ref.set(key, i);
      }
      if (i % 2000 === 0) versions.push([m, new Map(ref)]);
    }
    expect(m.size).toBe(ref.size);
    expect(new Map(m)).toEqual(ref);
    for (const [v, r] of versions) expect(new Map(v)).toEqual(r); // older versions are untouched
    expect(m.set('k1', m.get('k1')!)).toBe(m);
    expect(m.delete('absent')).toBe(m);
    expect(emptyMap<number>().get('constructor')).toBeUndefined();
  });

  test('keys with equal hashes live side by side', () => {
    // Each pair has the same 32-bit hash.
    const pairs = [['76mmiq', '2391dx'], ['1vakn1q', 'mu7er9']] as const;
    let m = emptyMap<string>();
    for (let i = 0; i < 200; i++) m = m.set(`f${i}`, `f${i}`);
    for (const [a, b] of pairs) m = m.set(a, a).set(b, b);
    const third = m.set('76mmiq', 'changed');
    for (const [a, b] of pairs) expect([m.get(a), m.get(b)]).toEqual([a, b]);
    expect(third.get('76mmiq')).toBe('changed');
    expect(third.get('2391dx')).toBe('2391dx');
    const less = m.delete('2391dx');
    expect([less.has('2391dx'), less.get('76mmiq'), less.size, m.size]).toEqual([false, '76mmiq', 203, 204]);
    expect(less.delete('76mmiq').set('2391dx', 'x').get('2391dx')).toBe('x');
  });

  test('withMutations leaves the source version as it was', () => {
    const a = emptyMap<number>().withMutations((w) => {
      for (let i = 0; i < 5000; i++) w.set(`x${i}`, i);
    });
    const b = a.withMutations((w) => {
      for (let i = 0; i < 5000; i += 2) w.delete(`x${i}`);
      w.set('x1', -1);
    });
    expect(a.size).toBe(5000);
    expect(a.get('x1')).toBe(1);
    expect(b.size).toBe(2500);
    expect(b.get('x1')).toBe(-1);
    expect(b.has('x0')).toBe(false);
  });
});
