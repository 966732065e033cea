import { describe, expect, test } from 'vitest';
import { createTopic, makeDocument, validateDocument, type JsonValue, type MapDocument, type Topic } from '../editor/model';
import { firstLine, MapFileError, readMapFile, readMapFileInSlices, retitleMapText, titleOfMapText, writeMapFile, type WriteOptions } from './mapFile';
import { nextTask } from '../platform/slices';
import { seededRandom } from '../editor/testing/seededRandom';
import { HEAVY_TEST_MS } from '../editor/testing/limits';
import { unlistedTopics } from '../editor/model/unlisted';

type Json = Record<string, unknown>;

const topic = (id: string, parentId: string | null, childIds: string[] = [], extra: Json = {}): Json => ({
  id,
  parentId,
  childIds,
  title: id.toUpperCase(),
  ...extra,
});

/** A small valid file: r → a, b. */
function file(patch: (f: Json & { document: Json & { nodes: Record<string, Json> } }) => void = () => {}): string {
  const f = {
    format: 'trellune',
    version: 1,
    document: {
      id: 'd',
      rootId: 'r',
      nodes: { r: topic('r', null, ['a', 'b']), a: topic('a', 'r'), b: topic('b', 'r') },
    },
  };
  patch(f as never);
  return JSON.stringify(f);
}

function failure(text: string): string {
  try {
    readMapFile(text);
  } catch (e) {
    expect(e).toBeInstanceOf(MapFileError);
    return (e as Error).message;
  }
  throw new Error('read did not fail');
}

/** A list nested `depth` levels deep. */
function nest(depth: number): unknown {
  let v: unknown = [];
  for (let i = 1; i < depth; i++) v = [v];
  return v;
}

const kids = (text: string, id: string) => readMapFile(text).doc.nodes.get(id)?.childIds;

describe('readMapFile refusals', () => {
  test.each([
    ['not JSON', '{', 'The file is not valid JSON.'],
    ['an array', '[]', 'Not a Trellune document.'],
    ['a number', '3', 'Not a Trellune document.'],
    ['null', 'null', 'Not a Trellune document.'],
    ['another format', '{"format":"other"}', 'Not a Trellune document.'],
    ['newer with a broken document', '{"format":"trellune","version":2,"document":7}', 'This file was made by a newer Trellune (format v2). Update the app to open it.'],
    ['version as text', file((f) => (f.version = '1')), 'The file is damaged (version: expected a number).'],
    ['fractional version', file((f) => (f.version = 0.5)), 'The file is damaged (version: expected an integer).'],
    ['no document', file((f) => delete (f as Json).document), 'The file is damaged (document: required).'],
    ['bad title', file((f) => (f.document.nodes.a!.title = 5)), 'The file is damaged (document › nodes › a › title: expected text).'],
    ['empty topic id', file((f) => (f.document.nodes.a!.id = '')), 'The file is damaged (document › nodes › a › id: must not be empty).'],
    ['child id not text', file((f) => (f.document.nodes.r!.childIds = ['a', 1])), 'The file is damaged (document › nodes › r › childIds › 1: expected text).'],
    ['bad progress', file((f) => (f.document.nodes.a!.task = { checked: true, progress: 30 })), 'The file is damaged (document › nodes › a › task › progress: expected 0, 25, 50, 75 or 100).'],
    ['bad priority', file((f) => (f.document.nodes.a!.priority = 4)), 'The file is damaged (document › nodes › a › priority: expected 1, 2 or 3).'],
    ['bad view mode', file((f) => ((f as Json).viewHints = { mode: 'grid' })), 'The file is damaged (viewHints › mode: expected "map" or "outline").'],
    ['image without size', file((f) => (f.document.nodes.a!.image = { src: 'data:image/png;base64,AA' })), 'The file is damaged (document › nodes › a › image › w: required).'],
    ['root missing', file((f) => (f.document.rootId = 'zz')), 'The file is damaged: the central topic is missing.'],
    ['a topic under the empty key', file((f) => (f.document.nodes[''] = topic('x', 'r'))), 'The file is damaged (document › nodes: a topic is stored under an empty key).'],
    ['an unknown topic key nested too deep', file((f) => (f.document.nodes.a!.deep = nest(1001))), 'The file is damaged (document › nodes › a › deep: nested more than 1000 levels deep).'],
    ['an unknown key inside "extra" nested too deep', file((f) => (f.document.nodes.a!.extra = { deep: nest(1001) })), 'The file is damaged (document › nodes › a › deep: nested more than 1000 levels deep).'],
    ['an unknown top-level key nested too deep', file((f) => ((f as Json).deep = nest(1001))), 'The file is damaged (deep: nested more than 1000 levels deep).'],
  ])('%s', async (_name, text, message) => {
    expect(failure(text)).toBe(message);
    // Read in slices, the same file gets the same refusal.
    await expect(readMapFileInSlices(text, 0)).rejects.toThrow(new MapFileError(message));
  });

  test('a large map read in slices gives the document read at once, and other tasks run meanwhile', async () => {
    const topics = [createTopic({ id: 'r', title: 'Root', childIds: Array.from({ length: 1000 }, (_, i) => `t${i}`) })];
    for (let i = 0; i < 1000; i++) topics.push(createTopic({ id: `t${i}`, parentId: 'r', title: `Topic ${i}` }));
    const text = writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes: topics }));
    let ranBetween = false;
    void nextTask().then(() => (ranBetween = true));
    const sliced = await readMapFileInSlices(text, 0);
    expect(ranBetween).toBe(true);
    expect([...sliced.doc.nodes.values()]).toEqual([...readMapFile(text).doc.nodes.values()]);
  });

  test('unknown values as deep as the model keeps write and read back; 50,000 levels are refused, not overflowed', () => {
    const kept = readMapFile(file((f) => ((f.document.nodes.a!.deep = nest(1000)), ((f as Json).top = nest(1000)))));
    const again = readMapFile(writeMapFile(kept.doc, { extraTop: kept.extraTop }));
    expect(again.doc.nodes.get('a')!.extra).toEqual({ deep: nest(1000) });
    expect(again.extraTop).toEqual({ top: nest(1000) });
    const deep = `{"format":"trellune","version":1,"x":${'['.repeat(50_000)}${']'.repeat(50_000)},"document":{}}`;
    expect(failure(deep)).toBe('The file is damaged (x: nested more than 1000 levels deep).');
    const archive = { version: 1, activeId: null, conversations: [], more: nest(1001) };
    expect(readMapFile(file((f) => ((f as Json).ai = archive))).aiDropped).toBe(true);
  });

  test('version 0 is accepted', () => {
    expect(readMapFile(file((f) => (f.version = 0))).doc.rootId).toBe('r');
  });
});

describe('readMapFile repairs', () => {
  test('a child whose parent is another topic leaves that list and stays invisible under its parent', () => {
    const text = file((f) => {
      f.document.nodes.r!.childIds = ['a', 'b', 'c'];
      f.document.nodes.c = topic('c', 'a');
    });
    const m = readMapFile(text);
    expect(m.doc.nodes.get('r')!.childIds).toEqual(['a', 'b']);
    expect(m.doc.nodes.get('c')!.parentId).toBe('a');
    expect(m.doc.nodes.get('a')!.childIds).toEqual([]);
    expect(JSON.parse(writeMapFile(m.doc)).document.nodes.c).toMatchObject({ parentId: 'a', childIds: [] });
  });

  test('a topic under a missing parent becomes the last child of the root; a parent cycle is removed', () => {
    const text = file((f) => {
      f.document.nodes.o = topic('o', 'gone');
      f.document.nodes.x = topic('x', 'y', ['y']);
      f.document.nodes.y = topic('y', 'x', ['x']);
    });
    const m = readMapFile(text);
    expect(m.doc.nodes.get('r')!.childIds).toEqual(['a', 'b', 'o']);
    expect(m.doc.nodes.get('o')!.parentId).toBe('r');
    expect(m.doc.nodes.has('x') || m.doc.nodes.has('y')).toBe(false);
  });

  test('a child listed twice is kept once, and a root listed as a child does not loop', () => {
    const text = file((f) => {
      f.document.nodes.r = topic('r', 'a', ['a', 'b', 'a']);
      f.document.nodes.a = topic('a', 'r', ['r']);
    });
    const m = readMapFile(text);
    expect(m.doc.nodes.get('r')!.childIds).toEqual(['a', 'b']);
    expect(m.doc.nodes.get('a')!.childIds).toEqual([]);
    expect(validateDocument(m.doc)).toBeNull();
  });

  test.each([
    ['a sound tree', file(), []],
    ['a topic its parent does not list', file((f) => (f.document.nodes.c = topic('c', 'a'))), ['c']],
    ['a lost topic and a cycle, repaired', file((f) => {
      f.document.nodes.o = topic('o', 'gone');
      f.document.nodes.x = topic('x', 'y', ['y']);
      f.document.nodes.y = topic('y', 'x', ['x']);
    }), []],
    // Each list below names as many topics as point at its owner, so only which ones it names tells.
    ['a child listed twice in place of its sibling', file((f) => (f.document.nodes.r!.childIds = ['a', 'a'])), ['b']],
    ['a branch listed by a topic it is not under', file((f) => {
      f.document.nodes.r!.childIds = ['a'];
      f.document.nodes.a!.childIds = ['b'];
    }), ['b']],
  ])('%s: the topics left unlisted are those a search of the read document finds', (_name, text, expected) => {
    const m = readMapFile(text);
    const searched = makeDocument({ id: m.doc.id, rootId: m.doc.rootId, nodes: [...m.doc.nodes.values()] });
    expect([...unlistedTopics(m.doc)]).toEqual(expected);
    expect([...unlistedTopics(searched)]).toEqual(expected);
  });

  // Every list here names as many topics as the file holds below the root, so counting alone
  // would take each for a sound tree.
  test.each([
    ['topics that list each other in a cycle', file((f) => {
      f.document.nodes.x = topic('x', 'y', ['y']);
      f.document.nodes.y = topic('y', 'x', ['x']);
    }), ['a', 'b', 'r']],
    ['a branch below a cycle', file((f) => {
      f.document.nodes.w = topic('w', 'y');
      f.document.nodes.y = topic('y', 'z', ['z', 'w']);
      f.document.nodes.z = topic('z', 'y', ['y']);
    }), ['a', 'b', 'r']],
    ['a child listed twice where its sibling should be', file((f) => {
      f.document.nodes.r!.childIds = ['a', 'a'];
      f.document.nodes.a!.childIds = ['c'];
      f.document.nodes.c = topic('c', 'a');
    }), ['a', 'b', 'c', 'r']],
  ])('%s: the map read is one sound tree without the topics the root cannot reach', (_name, text, expected) => {
    const m = readMapFile(text);
    expect(validateDocument(m.doc)).toBeNull();
    expect([...m.doc.nodes.keys()].sort()).toEqual(expected);
  });

  test.each([
    ['as the writer writes it', '{"id":"a","parentId":"r","childIds":[],"title":"A","tags":["x"],"collapsed":true}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: ['x'], collapsed: true }],
    ['with its keys in another order', '{"title":"A","id":"a","parentId":"r","childIds":[],"collapsed":false,"tags":[]}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false }],
    ['under a key other than its id', '{"id":"other","parentId":"r","childIds":[],"title":"A","tags":[],"collapsed":false}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false }],
    ['without tags or folding', '{"id":"a","parentId":"r","childIds":[],"title":"A"}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false }],
    ['with notes and a link', '{"id":"a","parentId":"r","childIds":[],"title":"A","tags":[],"collapsed":false,"href":"h","notes":"n"}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false, notes: 'n', href: 'h' }],
    ['with notes in place of folding', '{"id":"a","parentId":"r","childIds":[],"title":"A","tags":[],"notes":"n"}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false, notes: 'n' }],
    ['with a key of its own', '{"id":"a","parentId":"r","childIds":[],"title":"A","tags":[],"collapsed":false,"shade":2}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false, extra: { shade: 2 } }],
    ['with an own "__proto__" key', '{"id":"a","parentId":"r","childIds":[],"title":"A","tags":[],"collapsed":false,"__proto__":1}', { id: 'a', parentId: 'r', childIds: [], title: 'A', tags: [], collapsed: false, extra: JSON.parse('{"__proto__":1}') as Json }],
  ])('a topic %s is read with its fields in the model’s order and nothing else', (_name, stored, expected) => {
    const text = file().replace('{"id":"a","parentId":"r","childIds":[],"title":"A"}', stored);
    expect(text).toContain(stored);
    const a = readMapFile(text).doc.nodes.get('a')!;
    expect(a).toEqual(expected);
    expect(Object.keys(a)).toEqual(Object.keys(expected));
  });

  test('the key wins over the id inside a topic', () => {
    const m = readMapFile(file((f) => (f.document.nodes.a!.id = 'other')));
    expect(m.doc.nodes.get('a')!.id).toBe('a');
    expect(JSON.parse(writeMapFile(m.doc)).document.nodes.a.id).toBe('a');
  });

  test('cross-branch records follow the topics they need', () => {
    const text = file((f) => {
      f.document.summaries = {
        s1: { id: 's1', parentId: 'r', fromId: 'gone', toId: 'a' },
        s2: { id: 's2', parentId: 'gone', fromId: 'a', toId: 'b', title: 'x' },
      };
      f.document.boundaries = { b1: { id: 'b1', nodeId: 'gone' }, b2: { id: 'b2', nodeId: 'a', label: 'L', more: 1 } };
      f.document.relationships = { r1: { id: 'r1', fromId: 'a', toId: 'gone' }, r2: { id: 'r2', fromId: 'a', toId: 'b' } };
      f.document.layout = 'spiral';
    });
    const { doc } = readMapFile(text);
    expect([...doc.summaries.keys()]).toEqual(['s1']);
    expect(doc.summaries.get('s1')!.title).toBe('');
    expect(doc.boundaries.get('b2')).toEqual({ id: 'b2', nodeId: 'a', label: 'L' });
    expect(doc.boundaries.has('b1')).toBe(false);
    expect(doc.relationships.get('r2')).toEqual({ id: 'r2', fromId: 'a', toId: 'b', bend: 60 });
    expect(doc.relationships.has('r1')).toBe(false);
    expect(doc.layout).toBe('balanced');
  });

  test.each([
    ['data:image/png;base64,iVBOR', true],
    ['DATA:image/svg+xml,%3Csvg%3E', true],
    ['https://example.com/a.png', false],
    ['file:///etc/passwd', false],
    ['data:text/html,<script>1</script>', false],
    ['javascript:alert(1)', false],
  ])('an image with the source %s is kept: %s', (src, kept) => {
    const m = readMapFile(file((f) => (f.document.nodes.a!.image = { src, w: 10, h: 5, x: 1 })));
    const a = m.doc.nodes.get('a')!;
    expect(a.image).toEqual(kept ? { src, w: 10, h: 5 } : undefined);
    expect(a.title).toBe('A');
  });

  test('a chain 10,001 deep keeps 10,000 levels; a long parent cycle reads in linear time', () => {
    const nodes: Record<string, Json> = { r: topic('r', null, ['t1']) };
    for (let i = 1; i <= 10_001; i++) nodes[`t${i}`] = topic(`t${i}`, i === 1 ? 'r' : `t${i - 1}`, i < 10_001 ? [`t${i + 1}`] : []);
    // 100,000 topics each pointing at the next, closing a ring that never meets the root.
    const n = 100_000;
    for (let i = 0; i < n; i++) nodes[`c${i}`] = topic(`c${i}`, `c${(i + 1) % n}`);
    const m = readMapFile(JSON.stringify({ format: 'trellune', version: 1, document: { id: 'd', rootId: 'r', nodes } }));
    expect(m.doc.nodes.has('t10000')).toBe(true);
    expect(m.doc.nodes.has('t10001')).toBe(false);
    expect(m.doc.nodes.get('t10000')!.childIds).toEqual([]);
    expect(m.doc.nodes.has('c0')).toBe(false);
    expect(m.doc.nodes.size).toBe(10_001);
  }, HEAVY_TEST_MS);

  test('a damaged conversation archive is dropped, a sound one kept', () => {
    const good = { version: 1, activeId: null, conversations: [] };
    expect(readMapFile(file((f) => ((f as Json).ai = good))).ai).toEqual(good);
    const bad = readMapFile(file((f) => ((f as Json).ai = { version: 2 })));
    expect(bad.ai).toBeUndefined();
    expect(bad.aiDropped).toBe(true);
  });
});

describe('writeMapFile', () => {
  test('never writes a topic without an identifier, which the reader would refuse', () => {
    const doc = makeDocument({ id: 'd', rootId: 'r', nodes: [createTopic({ id: 'r', childIds: [''] }), createTopic({ id: '', parentId: 'r' })] });
    expect(() => writeMapFile(doc)).toThrow('A topic of this map has no identifier, so the map cannot be saved.');
  });

  test('unknown keys survive a round trip: top level first in order, topic extras as topic keys', () => {
    const nodes: Json = {
      r: topic('r', null, ['a']),
      a: topic('a', 'r', [], { color: 'red', extra: { shape: 'round', title: 'not mine' } }),
    };
    Object.defineProperty(nodes, '__proto__', { value: topic('__proto__', 'r'), enumerable: true });
    const text = JSON.stringify({
      zeta: 1,
      format: 'trellune',
      alpha: { deep: [1] },
      version: 1,
      app: 'Old 0.0',
      modifiedAt: 'old',
      document: {
        id: 'd',
        rootId: 'r',
        nodes,
      },
    });
    const m = readMapFile(text);
    expect(m.doc.nodes.get('a')!.extra).toEqual({ shape: 'round', color: 'red' });
    expect(m.doc.nodes.get('__proto__')!.parentId).toBe('r');
    const out = writeMapFile(m.doc, { extraTop: m.extraTop, now: Date.UTC(2024, 0, 2) });
    const parsed = JSON.parse(out);
    expect(Object.keys(parsed)).toEqual(['zeta', 'alpha', 'format', 'version', 'app', 'createdAt', 'modifiedAt', 'document', 'viewHints']);
    expect(parsed.app).toBe('Trellune 0.1');
    expect(parsed.createdAt).toBe('2024-01-02T00:00:00.000Z');
    expect(parsed.modifiedAt).toBe('2024-01-02T00:00:00.000Z');
    expect(parsed.viewHints).toEqual({});
    expect(Object.keys(parsed.document.nodes.a)).toEqual(['shape', 'color', 'id', 'parentId', 'childIds', 'title', 'tags', 'collapsed']);
    expect(parsed.document.nodes.a.title).toBe('A');
    expect(Object.hasOwn(parsed.document.nodes, '__proto__')).toBe(true);
    expect(out).toContain('\n "format"');
    expect(out.endsWith('}')).toBe(true);
    const again = readMapFile(out);
    expect(again.doc.nodes.get('a')).toEqual(m.doc.nodes.get('a'));
    expect(again.extraTop).toEqual({ zeta: 1, alpha: { deep: [1] } });
  });

  test('the creation time is kept once given; hints and the archive are written when given', () => {
    const root: Topic = createTopic({ id: 'r', title: 'Ünïcode' });
    const doc = makeDocument({ id: 'd', rootId: 'r', nodes: [root] });
    const first = writeMapFile(doc, { createdAt: '2020-01-01T00:00:00.000Z', hints: { mode: 'outline', zoom: { x: 1, y: 2, k: 3 } } });
    const parsed = JSON.parse(first);
    expect(parsed.createdAt).toBe('2020-01-01T00:00:00.000Z');
    expect(parsed.viewHints).toEqual({ mode: 'outline', zoom: { x: 1, y: 2, k: 3 } });
    expect(first).toContain('Ünïcode');
    expect(readMapFile(first).hints).toEqual({ mode: 'outline', zoom: { x: 1, y: 2, k: 3 } });
  });
});

describe('titles', () => {
  test.each([
    ['\n  \n  First  \nSecond', 'First'],
    ['', ''],
    ['x'.repeat(130), 'x'.repeat(120)],
  ])('firstLine(%j)', (text, line) => expect(firstLine(text)).toBe(line));

  test('titleOfMapText reads the root title without checks; anything else gives ""', () => {
    expect(titleOfMapText(file((f) => (f.document.nodes.r!.title = '\nPlan\nmore')))).toBe('Plan');
    expect(titleOfMapText('{')).toBe('');
    expect(titleOfMapText('{"document":{"rootId":"r","nodes":{}}}')).toBe('');
  });

  test('retitleMapText changes only the root title and the modification time', () => {
    const text = file((f) => ((f as Json).custom = [1, 2]));
    const out = JSON.parse(retitleMapText(text, 'New', Date.UTC(2024, 5, 1)));
    const before = JSON.parse(text);
    expect(out.document.nodes.r.title).toBe('New');
    expect(out.modifiedAt).toBe('2024-06-01T00:00:00.000Z');
    out.document.nodes.r.title = before.document.nodes.r.title;
    delete out.modifiedAt;
    expect(out).toEqual(before);
    expect(() => retitleMapText('[]', 'x')).toThrow('Not a Trellune document.');
  });
});

describe('writeMapFile text form', () => {
  // The object form of the file as the format describes it, serialised by JSON.stringify.
  const TOP = new Set(['format', 'version', 'app', 'createdAt', 'modifiedAt', 'document', 'viewHints', 'ai']);
  const OWN = new Set(['id', 'parentId', 'childIds', 'title', 'tags', 'collapsed', 'notes', 'href', 'image', 'task', 'priority', 'extra']);
  const put = (o: Json, k: string, v: unknown) => Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });

  function objectForm(doc: MapDocument, o: WriteOptions & { now: number }): Json {
    const file: Json = {};
    for (const k of Object.keys(o.extraTop ?? {})) if (!TOP.has(k)) put(file, k, o.extraTop![k]);
    const stamp = new Date(o.now).toISOString();
    Object.assign(file, { format: 'trellune', version: 1, app: 'Trellune 0.1', createdAt: o.createdAt ?? stamp, modifiedAt: stamp });
    const nodes: Json = {};
    for (const [id, t] of doc.nodes) {
      const n: Json = {};
      for (const k of Object.keys(t.extra ?? {})) if (!OWN.has(k)) put(n, k, t.extra![k]);
      Object.assign(n, { id, parentId: t.parentId, childIds: t.childIds, title: t.title, tags: t.tags, collapsed: t.collapsed });
      if (t.notes !== undefined) n.notes = t.notes;
      if (t.href !== undefined) n.href = t.href;
      if (t.image !== undefined) n.image = { src: t.image.src, w: t.image.w, h: t.image.h };
      if (t.task !== undefined) n.task = t.task;
      if (t.priority !== undefined) n.priority = t.priority;
      put(nodes, id, n);
    }
    const table = (m: ReadonlyMap<string, unknown>) => Object.fromEntries(m);
    file.document = {
      id: doc.id,
      rootId: doc.rootId,
      nodes,
      summaries: table(doc.summaries),
      boundaries: table(doc.boundaries),
      relationships: table(doc.relationships),
      layout: doc.layout,
    };
    file.viewHints = { ...(o.hints?.mode ? { mode: o.hints.mode } : {}), ...(o.hints?.zoom ? { zoom: o.hints.zoom } : {}) };
    if (o.ai !== undefined) file.ai = o.ai;
    return file;
  }


  // Keys that objects order or treat specially, texts that JSON escapes, numbers with unusual forms.
  const ODD_KEYS = ['__proto__', 'constructor', '0', '7', '42', '007', '4294967294', '4294967295', '-1', 'a"b', 'ü', 'extra', 'id', 'title'];
  const TEXTS = ['', 'plain', 'line\nbreak\r\n', 'quote " back \\ slash', 'emoji 😀', 'lone \uD800', 'ctl \u0001\u001f', 'sep \u2028', '中心主题'];
  const NUMBERS = [0, -0, 1, -2.5, 0.1, 1e21, 1e-7, 123456789];

  function randomDocument(next: () => number, size: number): { doc: MapDocument; options: WriteOptions & { now: number } } {
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
    const value = (depth: number): JsonValue => {
      const r = next();
      if (depth > 2 || r < 0.4) return pick<JsonValue>([...TEXTS, ...NUMBERS, true, false, null]);
      if (r < 0.7) return Array.from({ length: Math.floor(next() * 3) }, () => value(depth + 1));
      return record(depth + 1);
    };
    const record = (depth: number): Record<string, JsonValue> => {
      const o: Record<string, JsonValue> = {};
      for (let i = Math.floor(next() * 4); i > 0; i--) put(o, next() < 0.5 ? pick(ODD_KEYS) : `k${Math.floor(next() * 9)}`, value(depth));
      return o;
    };
    const ids = ['root'];
    const topics = new Map<string, Topic>();
    const kids = new Map<string, string[]>([['root', []]]);
    const parents = new Map<string, string | null>([['root', null]]);
    for (let i = 1; i < size; i++) {
      const id = next() < 0.1 ? pick(ODD_KEYS) : `t${i}`;
      if (parents.has(id)) continue;
      const parent = pick(ids);
      ids.push(id);
      parents.set(id, parent);
      kids.set(id, []);
      kids.get(parent)!.push(id);
    }
    for (const id of ids) {
      const t: Record<string, unknown> = {
        id,
        parentId: parents.get(id),
        childIds: kids.get(id),
        title: pick(TEXTS),
        tags: next() < 0.3 ? [pick(TEXTS), pick(TEXTS)] : [],
        collapsed: next() < 0.2,
      };
      if (next() < 0.3) t.notes = pick(TEXTS);
      if (next() < 0.2) t.href = pick(TEXTS);
      if (next() < 0.2) t.image = { src: 'data:image/png;base64,AA', w: pick(NUMBERS), h: pick(NUMBERS) };
      if (next() < 0.2) t.task = next() < 0.5 ? { checked: true } : { checked: false, progress: 50 };
      if (next() < 0.2) t.priority = pick([1, 2, 3]);
      if (next() < 0.3) t.extra = record(0);
      topics.set(id, t as unknown as Topic);
    }
    const summaries = next() < 0.5 ? [] : [{ id: pick(ODD_KEYS), parentId: 'root', fromId: pick(ids), toId: pick(ids), title: pick(TEXTS) }];
    const boundaries = next() < 0.5 ? [] : [{ id: 'b1', nodeId: pick(ids), ...(next() < 0.5 ? { label: pick(TEXTS) } : {}) }];
    const relationships = Array.from({ length: Math.floor(next() * 3) }, (_, i) => ({ id: next() < 0.3 ? String(i) : `r${i}`, fromId: pick(ids), toId: pick(ids), bend: pick(NUMBERS) }));
    const doc = makeDocument({ id: pick(TEXTS), rootId: 'root', nodes: topics.values(), summaries, boundaries, relationships, layout: 'org' });
    const options: WriteOptions & { now: number } = { now: Date.UTC(2024, 1, 3, 4, 5, 6, 789) };
    if (next() < 0.5) options.extraTop = { format: 'other', ...record(0) };
    if (next() < 0.5) options.createdAt = pick(TEXTS);
    if (next() < 0.5) options.hints = next() < 0.5 ? { mode: 'outline' } : { mode: 'map', zoom: { x: pick(NUMBERS), y: 1, k: 0.5 } };
    if (next() < 0.3) options.ai = { version: 1, activeId: null, conversations: [record(0)] };
    return { doc, options };
  }

  test('equals JSON.stringify of the object form with an indent of one space, on random documents', () => {
    const next = seededRandom(20240203);
    for (let run = 0; run < 60; run++) {
      // Some maps span several of the writer's pieces.
      const { doc, options } = randomDocument(next, run % 10 === 0 ? 700 : 1 + Math.floor(next() * 40));
      const text = writeMapFile(doc, options);
      const want = JSON.stringify(objectForm(doc, options), null, 1);
      if (text !== want) expect.fail(`run ${run}: the texts differ`);
    }
  });
});
