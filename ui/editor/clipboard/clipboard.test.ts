import { afterEach, describe, expect, test, vi } from 'vitest';
import { DocumentStore, LimitError, MAX_DEPTH, createTopic, documentFromTree, makeDocument, setTopicCap, type MapDocument, type OutlineNode, type Topic } from '../model';
import { chain } from '../model/testFixtures';
import { markdownToPayload } from '../../library/interchange/markdown';
import { forgetLastCopied, copySelection, installClipboard, pasteFrom, PAYLOAD_TYPE, setSystemClipboardFiles } from './clipboard';
import { copyPayload, parsePayload, payloadJson, payloadText, textToPayload, type SubtreePayload } from './payload';

// p0 R: p1 A [p2 A1 ✓, p3 "A\n2"], p4 B (collapsed) [p5 B1]
const TREE: OutlineNode = {
  title: 'R',
  children: [
    { title: 'A', notes: 'n', tags: ['t'], children: [{ title: 'A1', task: { checked: true } }, { title: 'A\n2', priority: 2 }] },
    { title: 'B', collapsed: 1, children: [{ title: 'B1' }] },
  ],
};

function setup(selected: string[]) {
  const store = new DocumentStore(documentFromTree(TREE, 'balanced', 'p'));
  store.select(selected);
  return store;
}

/** Titles as "R(A(A1),B)". */
function outline(store: DocumentStore, id = store.doc.rootId): string {
  const t = store.doc.nodes.get(id)!;
  return t.childIds.length === 0 ? t.title : `${t.title}(${t.childIds.map((c) => outline(store, c)).join(',')})`;
}

afterEach(() => {
  forgetLastCopied();
  setTopicCap(null);
});

describe('payload', () => {
  test('a copied branch pastes as new topics at the end of the target, selected, the target expanded', () => {
    const store = setup(['p1']);
    const { text, json } = copySelection(store);
    expect(text).toBe('- A\n  - [x] A1\n  - A 2');
    expect(json.startsWith('{"format":"trellune-subtree","version":1,"rootIds":["p1"]')).toBe(true);
    store.select(['p4']);
    return pasteFrom(store, json, text).then((ok) => {
      expect(ok).toBe(true);
      expect(outline(store)).toBe('R(A(A1,A\n2),B(B1,A(A1,A\n2)))');
      const copy = store.doc.nodes.get(store.selection.ids[0]!)!;
      expect(copy).toMatchObject({ title: 'A', notes: 'n', tags: ['t'], parentId: 'p4' });
      expect(copy.id).not.toBe('p1');
      expect(store.doc.nodes.get('p4')!.collapsed).toBe(false);
      expect(store.undoLabel).toBe('Paste');
    });
  });

  test.each([
    ['the root', ['p0'], '- R\n  - A\n    - [x] A1\n    - A 2\n  - B\n    - B1'],
    ['branches of two levels', ['p5', 'p1'], '- A\n  - [x] A1\n  - A 2\n- B1'],
    ['a done task at the top', ['p2'], '- [x] A1'],
    ['nothing', ['p0', 'p2'], ''],
  ])('the outline written while copying %s is the one its payload gives', (_n, ids, want) => {
    const doc = documentFromTree(TREE, 'balanced', 'p');
    const p = copyPayload(doc, ids);
    expect(payloadText(p)).toBe(want);
    // A payload of the same fields that the copy did not make has its outline written afresh.
    expect(payloadText({ ...p })).toBe(want);
  });

  test('the root alone copies the map; the root with others copies nothing', () => {
    const doc = documentFromTree(TREE, 'balanced', 'p');
    expect(copyPayload(doc, ['p0']).rootIds).toEqual(['p0']);
    expect(Object.keys(copyPayload(doc, ['p0']).nodes)).toHaveLength(6);
    expect(copyPayload(doc, ['p0', 'p2']).rootIds).toEqual([]);
  });

  test('text that this page copied pastes the whole payload when the clipboard kept only the text', async () => {
    const store = setup(['p1']);
    const { text } = copySelection(store);
    store.select(['p5']);
    await pasteFrom(store, null, text);
    const copy = store.doc.nodes.get(store.selection.ids[0]!)!;
    expect(copy).toMatchObject({ notes: 'n', tags: ['t'] });
    expect(store.doc.nodes.get(copy.childIds[1]!)!.priority).toBe(2);
  });

  test.each([
    ['indented lines nest', 'one\n  two\n  three\nfour', ['one(two,three)', 'four']],
    ['list marks, numbers and task boxes', '- [X] done\n1. first\n2) [ ] open', ['done ✓', 'first', 'open ☐']],
    ['tabs count as four spaces; blank lines are dropped', 'a\n\tb\n\n    c\r\nd', ['a(b,c)', 'd']],
  ])('plain text outline: %s', (_n, text, want) => {
    const p = textToPayload(text)!;
    const show = (id: string): string => {
      const t = p.nodes[id]!;
      const mark = t.task ? (t.task.checked ? ' ✓' : ' ☐') : '';
      return t.childIds.length === 0 ? `${t.title}${mark}` : `${t.title}${mark}(${t.childIds.map(show).join(',')})`;
    };
    expect(p.rootIds.map(show)).toEqual(want);
    expect(textToPayload(' \n\t\n')).toBeNull();
  });

  test('Markdown text pastes as its headings and items; other text by the outline rule', () => {
    const p = markdownToPayload('# H\n- a\n- b')!;
    expect(p.rootIds).toHaveLength(1);
    expect(payloadText(p)).toBe('- H\n  - a\n  - b');
    expect(payloadText(markdownToPayload('x\n  y')!)).toBe('- x\n  - y');
  });
});

describe('the JSON of a copy', () => {
  /** A map whose root has a topic under each of `ids`, each with two children of their own. */
  const mapOf = (ids: readonly string[]): MapDocument => {
    const topics: Topic[] = [createTopic({ id: 'root', parentId: null, childIds: [...ids], title: 'Root' })];
    ids.forEach((id, i) => {
      const kids = [`${id}/a`, `${id}/b`];
      topics.push(createTopic({ id, parentId: 'root', childIds: kids, title: `Topic ${i} with a title of words`, ...(i % 3 === 0 ? { task: { checked: i % 2 === 0 } } : {}), ...(i % 5 === 0 ? { notes: 'a note\nof two lines' } : {}) }));
      for (const k of kids) topics.push(createTopic({ id: k, parentId: id, title: `${k} 中文 🙂` }));
    });
    return makeDocument({ id: 'm', rootId: 'root', nodes: topics });
  };
  /** What a copy holds, written out plainly: its top topics' branches in preorder, keyed by identifier. */
  const plainJson = (doc: MapDocument, tops: readonly string[]): string => {
    const nodes = Object.create(null) as Record<string, Topic>;
    const visit = (id: string, top: boolean): void => {
      const t = doc.nodes.get(id)!;
      nodes[id] = top ? { ...t, parentId: null } : t;
      for (const c of t.childIds) visit(c, false);
    };
    for (const id of tops) visit(id, true);
    return JSON.stringify({ format: 'trellune-subtree', version: 1, rootIds: tops, nodes });
  };

  // The named topics come after 800 others, so that the copy's table is written in several pieces.
  test.each<[string, string[]]>([
    ['identifiers of a map', ['a1', 'a2', 'a3', 'a4', 'a5']],
    ['identifiers that read as array indices', ['7', 'x', '0', '4294967294', 'y']],
    ['identifiers that only look like indices', ['01', '4294967295', '-1', '1.5', '1e3', '٣']],
    ['identifiers that JSON escapes or that an object could read through', ['a"b', 'back\\slash', 'line\u2028end', '__proto__', 'constructor', '中文 🙂']],
  ])('is the text of the whole table, and pastes the same topics: %s', (_n, ids) => {
    const doc = mapOf([...Array.from({ length: 800 }, (_, i) => `k${i}`), ...ids]);
    for (const [selected, tops] of [
      [['root'], ['root']],
      [[ids[3]!, ids[1]!, 'k0'], ['k0', ids[1]!, ids[3]!]],
      [[`${ids[0]!}/b`, ids[4]!], [`${ids[0]!}/b`, ids[4]!]],
      [['root', ids[2]!], []],
    ]) {
      const p = copyPayload(doc, selected!);
      const json = payloadJson(p);
      expect(json).toBe(plainJson(doc, tops!));
      // The copy's own table is the one its JSON names, in the same order.
      expect(JSON.stringify({ format: p.format, version: p.version, rootIds: p.rootIds, nodes: p.nodes })).toBe(json);
      const pasted = parsePayload(json)!;
      expect(pasted.rootIds).toEqual(tops);
      expect(Object.keys(pasted.nodes).sort()).toEqual(Object.keys(p.nodes).sort());
      for (const id of Object.keys(p.nodes)) expect(pasted.nodes[id]).toEqual(p.nodes[id]);
      expect(payloadText(pasted)).toBe(payloadText(p));
    }
  });

  test("the root's copy leaves out topics that the map keeps but no topic lists", () => {
    const listed = mapOf(Array.from({ length: 900 }, (_, i) => `k${i}`));
    // Kept under a parent that forgot them, as a map file may carry them: one under the root, one deep.
    const unlisted = [createTopic({ id: 'lost', parentId: 'root', title: 'Lost' }), createTopic({ id: 'lost2', parentId: 'k5/a', title: 'Lost too' })];
    const doc = makeDocument({ id: 'm', rootId: 'root', nodes: [...listed.nodes.values(), ...unlisted] });
    const p = copyPayload(doc, ['root']);
    expect(payloadJson(p)).toBe(plainJson(doc, ['root']));
    expect(Object.keys(p.nodes)).toHaveLength(listed.nodes.size);
    expect(payloadText(p)).toBe(payloadText(copyPayload(listed, ['root'])));
    expect(payloadText(p)).not.toContain('Lost');
  });
});

describe('a payload from the clipboard is checked like a map file', () => {
  const base = (nodes: Record<string, unknown>, rootIds: unknown = ['a']) => JSON.stringify({ format: 'trellune-subtree', version: 1, rootIds, nodes });
  const topic = (id: string, parentId: string | null, childIds: string[], more: object = {}) => ({ id, parentId, childIds, title: id, tags: [], collapsed: false, ...more });

  test.each<[string, string, string[] | null]>([
    ['a clean payload', base({ a: topic('a', null, ['b']), b: topic('b', 'a', []) }), ['a(b)']],
    ['wrong types are refused', base({ a: topic('a', null, [], { title: 7 }) }), null],
    ['an unknown priority is refused', base({ a: topic('a', null, [], { priority: 9 }) }), null],
    ['a missing top topic is skipped', base({ a: topic('a', null, []) }, ['a', 'zz']), ['a']],
    ['a missing child is dropped', base({ a: topic('a', null, ['gone']) }), ['a']],
    ['a repeated child is kept once', base({ a: topic('a', null, ['b', 'b']), b: topic('b', 'a', []) }), ['a(b)']],
    ['a repeated top id is kept once', base({ a: topic('a', null, []) }, ['a', 'a']), ['a']],
    ['a cycle below the top is cut off', base({ a: topic('a', null, []), c: topic('c', 'd', ['d']), d: topic('d', 'c', ['c']) }), ['a']],
    ['a top topic listed as another one\'s child stays a top topic', base({ a: topic('a', null, ['b']), b: topic('b', 'a', []) }, ['a', 'b']), ['a', 'b']],
    ['not starting as this program writes', ' {"format":"trellune-subtree","rootIds":[],"nodes":{}}', null],
    ['a non-list rootIds', '{"format":"trellune-subtree","rootIds":{},"nodes":{}}', null],
  ])('%s', (_n, text, want) => {
    const p = parsePayload(text);
    if (want === null) return expect(p).toBeNull();
    const show = (pl: SubtreePayload, id: string): string => {
      const t = pl.nodes[id]!;
      return t.childIds.length === 0 ? t.title : `${t.title}(${t.childIds.map((c) => show(pl, c)).join(',')})`;
    };
    expect(p!.rootIds.map((id) => show(p!, id))).toEqual(want);
    for (const id of p!.rootIds) expect(p!.nodes[id]!.parentId).toBeNull();
  });

  test('a paste of a repaired payload inserts only whole subtrees', async () => {
    const store = setup(['p5']);
    const before = store.doc.nodes.size;
    const text = JSON.stringify({ format: 'trellune-subtree', version: 1, rootIds: ['a', 'x'], nodes: { a: topic('a', null, ['b', 'q']), b: topic('b', 'zz', []) } });
    expect(await pasteFrom(store, text, '')).toBe(true);
    expect(store.doc.nodes.size).toBe(before + 1);
    expect(payloadJson(copyPayload(store.doc, store.selection.ids))).toContain('"title":"a"');
  });
});

describe('a paste never passes a limit of the map', () => {
  /** A copied chain of `n` topics, each the only child of the one before. */
  const chainJson = (n: number): string => payloadJson(copyPayload(chain(n - 1), ['c0']));
  const deepest = (store: DocumentStore): number => {
    let most = 0;
    const todo: [string, number][] = [[store.doc.rootId, 0]];
    while (todo.length > 0) {
      const [id, d] = todo.pop()!;
      most = Math.max(most, d);
      for (const c of store.doc.nodes.get(id)!.childIds) todo.push([c, d + 1]);
    }
    return most;
  };

  test.each<[string, () => DocumentStore, number, boolean]>([
    // Under the root the chain's topics lie 1 to n levels deep.
    ['a chain 10,000 long under the root', () => setup(['p0']), MAX_DEPTH, true],
    ['a chain 10,001 long under the root', () => setup(['p0']), MAX_DEPTH + 1, false],
    ['a chain of 20,000', () => setup(['p0']), 20_000, false],
    ['a chain of 6,000 under the leaf of another', () => {
      const store = new DocumentStore(chain(6_000));
      store.select(['c6000']);
      return store;
    }, 6_000, false],
  ])('%s: pasted whole or not at all, and told', async (_name, make, n, fits) => {
    const store = make();
    const before = store.doc;
    const heard: string[] = [];
    store.onRefusal((e) => heard.push(e.limit));
    expect(await pasteFrom(store, chainJson(n), '')).toBe(fits);
    if (fits) {
      expect(store.doc.nodes.size).toBe(before.nodes.size + n);
      expect(deepest(store)).toBe(MAX_DEPTH);
    } else {
      expect(store.doc).toBe(before);
      expect(heard).toEqual(['depth']);
    }
  });

  test('topics past the room the map has left are counted while read, and the rest is never read', async () => {
    const topic = (id: string) => `"${id}":{"id":"${id}","parentId":null,"childIds":[],"title":"${id}","tags":[],"collapsed":false}`;
    // Four topics, then text that is no JSON at all: a read that got there would find no payload.
    const json = `{"format":"trellune-subtree","version":1,"rootIds":["a","b","c","d"],"nodes":{${['a', 'b', 'c', 'd'].map(topic).join(',')},"e":{{{`;
    expect(() => parsePayload(json, 3)).toThrow(new LimitError('topics'));
    expect(parsePayload(json, 5)).toBeNull();
    // Text read as topics counts its lines and items the same way.
    expect(() => textToPayload('one\ntwo\nthree', 2)).toThrow(LimitError);
    expect(textToPayload('one\ntwo\n\n', 2)!.rootIds).toHaveLength(2);
    expect(() => markdownToPayload('# H\n- a\n- b', 2)).toThrow(LimitError);
    // The room is what the cap leaves of the map the paste goes into: the fixture has 6 topics.
    setTopicCap(8);
    const store = setup(['p0']);
    const heard: string[] = [];
    store.onRefusal((e) => heard.push(e.limit));
    expect(await pasteFrom(store, json, '')).toBe(false);
    expect(await pasteFrom(store, null, 'x\ny\nz')).toBe(false);
    expect(await pasteFrom(store, null, 'x\ny')).toBe(true);
    expect([store.doc.nodes.size, heard]).toEqual([8, ['topics', 'topics']]);
  });
});

describe('clipboard events', () => {
  function dataTransfer(data: Record<string, string> = {}) {
    const store: Record<string, string> = { ...data };
    return {
      files: [] as File[],
      get types() {
        return Object.keys(store);
      },
      getData: (t: string) => store[t] ?? '',
      setData: (t: string, v: string) => void (store[t] = v),
      store,
    };
  }
  function fire(type: string, target: EventTarget, data: ReturnType<typeof dataTransfer>) {
    const e = new Event(type, { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    Object.defineProperty(e, 'clipboardData', { value: data });
    target.dispatchEvent(e);
    return e;
  }

  test('the map copies and pastes through the events; a text field keeps its own paste', async () => {
    const store = setup(['p2']);
    const stop = installClipboard({ store: () => store, docShown: () => true, focusRootId: () => null });
    try {
      const out = dataTransfer();
      expect(fire('copy', document.body, out).defaultPrevented).toBe(true);
      expect(out.store['text/plain']).toBe('- [x] A1');
      expect(out.store[PAYLOAD_TYPE]).toMatch(/^\{"format":"trellune-subtree"/);

      const field = document.createElement('textarea');
      document.body.append(field);
      field.focus();
      expect(fire('paste', field, dataTransfer({ 'text/plain': 'x' })).defaultPrevented).toBe(false);
      field.remove();

      store.select(['p4']);
      expect(fire('paste', document.body, dataTransfer({ 'text/plain': 'x\n  y' })).defaultPrevented).toBe(true);
      await vi.waitFor(() => expect(outline(store)).toBe('R(A(A1,A\n2),B(B1,x(y)))'));

      store.select(['p1']);
      expect(fire('cut', document.body, dataTransfer()).defaultPrevented).toBe(true);
      expect(outline(store)).toBe('R(B(B1,x(y)))');
    } finally {
      stop();
    }
  });

  test("a paste the web view left empty takes the system clipboard's files: an image onto one topic, else their names", async () => {
    const store = setup(['p4']);
    const inserted: string[] = [];
    const stop = installClipboard({ store: () => store, docShown: () => true, focusRootId: () => null, insertImageBlob: (id, f) => inserted.push(`${id}:${f.name}`) });
    setSystemClipboardFiles(async () => [new File(['x'], 'photo.png', { type: 'image/png' })]);
    try {
      expect(fire('paste', document.body, dataTransfer()).defaultPrevented).toBe(true);
      await vi.waitFor(() => expect(inserted).toEqual(['p4:photo.png']));
      // Only their addresses came: the same.
      fire('paste', document.body, dataTransfer({ 'text/uri-list': 'file:///home/a/photo.png' }));
      await vi.waitFor(() => expect(inserted).toHaveLength(2));
      // With two topics selected the file's name is pasted as a topic.
      store.select(['p4', 'p1']);
      fire('paste', document.body, dataTransfer());
      await vi.waitFor(() => expect(outline(store)).toContain('photo.png'));
      // Text from the page itself never asks the system clipboard.
      setSystemClipboardFiles(() => Promise.reject(new Error('not asked')));
      store.select(['p4']);
      fire('paste', document.body, dataTransfer({ 'text/plain': 'plain' }));
      await vi.waitFor(() => expect(outline(store)).toContain('plain'));
      expect(inserted).toHaveLength(2);
    } finally {
      setSystemClipboardFiles(null);
      stop();
    }
  });
});
