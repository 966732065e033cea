import { afterEach, expect, test } from 'vitest';
import { createTopic, makeDocument, setTopicCap, topicCap, type MapDocument, type Topic } from '../editor/model';
import { shownTreeOfOrderSteps } from '../editor/layout';
import { layoutSourceOf, shownDepths, shownTreeDepths } from '../editor/map/shown';
import { runToEnd } from '../platform/slices';
import { MapFileError, TopicCapError, readMapFile, writeMapFile, writtenTitleSearch } from './mapFile';
import { ArrivingMap, readStoredMap } from './mapReader';
import { TOPICS_PER_MESSAGE, answer, recordsOf, recordsText, type ReadAnswer, type ReadRequest } from './mapReadWorker';

afterEach(() => setTopicCap(null));

function answersTo(request: ReadRequest): ReadAnswer[] {
  const out: ReadAnswer[] = [];
  answer(request, (a) => out.push(a));
  return out;
}

/** The reader's answers as the page receives them (each a structured clone), put back together. */
function received(answers: readonly ReadAnswer[]) {
  const arrival = new ArrivingMap();
  for (const a of answers.map((x) => structuredClone(x))) {
    if (a.kind === 'ready') continue;
    if (a.kind === 'topics' || a.kind === 'done') expect(answers[0]!.kind).toBe('titles');
    const map = arrival.take(a);
    if (map) return map;
  }
  throw new Error('no end');
}

/** A map of more topics than one message holds, with what a read must keep and what it repairs. */
function bigMapText(): string {
  const n = TOPICS_PER_MESSAGE + 100;
  const topics = [createTopic({ id: 'r', title: 'Root 中心', childIds: Array.from({ length: n }, (_, i) => `t${i}`) })];
  for (let i = 0; i < n; i++) topics.push(createTopic({ id: `t${i}`, parentId: 'r', title: `Topic ${i} 😀`, extra: JSON.parse(`{"shade": ${i}, "__proto__": "own"}`) as Record<string, number> }));
  const text = writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes: topics }), {
    extraTop: { mine: [1, { two: 2 }] },
    ai: { version: 1, activeId: null, conversations: [] },
    hints: { mode: 'outline' },
    createdAt: '2026-01-02T03:04:05.006Z',
  });
  // A topic lost from its parent's list, and one whose parent is missing: both are repaired.
  return text.replace('"t7",\n', '').replace('"parentId": "r",\n    "childIds": [],\n    "title": "Topic 12 😀"', '"parentId": "gone",\n    "childIds": [],\n    "title": "Topic 12 😀"');
}

test('records go to the page without their empty lists and come back as they were', () => {
  const plain: Topic[] = [
    createTopic({ id: 'a', title: 'a leaf' }),
    createTopic({ id: 'b', parentId: 'a', childIds: ['c'], title: 'with ,"childIds":[],"tags":[] in it', tags: ['x'] }),
    createTopic({ id: 'c', parentId: 'b', title: 'tagged', tags: ['t'], collapsed: true, notes: ',"tags":[]', href: 'https://example.org/' }),
    createTopic({ id: 'd', parentId: 'b', title: 'done', task: { checked: true }, priority: 2, image: { src: 'data:image/png;base64,AA==', w: 1, h: 1 } }),
    // Keys of a topic's own may hold objects with the same keys: they are kept.
    createTopic({ id: 'e', title: 'own keys', extra: { nested: { a: 1, childIds: [], tags: [] }, list: [{ tags: [] }] } }),
  ];
  const before = structuredClone(plain);
  const lists = plain.map((t) => [t.childIds, t.tags]);
  const text = recordsText(plain);
  // The records themselves are as they were, down to their lists.
  expect(plain).toEqual(before);
  expect(plain.map((t) => [t.childIds, t.tags])).toEqual(lists);
  plain.forEach((t, i) => expect(t.childIds).toBe(lists[i]![0]));
  expect(recordsOf(text)).toEqual(plain);
  expect(text).toContain('{"id":"a","parentId":null,"title":"a leaf","collapsed":false}');
  expect(text).toContain('"nested":{"a":1,"childIds":[],"tags":[]}');
  expect(recordsOf(recordsText([]))).toEqual([]);
});

test('the reader answers in messages that give back the map read at once: topics, repairs, unknown keys and hints', async () => {
  const text = bigMapText();
  const atOnce = readMapFile(text);
  const answers = answersTo({ req: 3, data: new TextEncoder().encode(`\uFEFF${text}`) });
  expect(answers.filter((a) => a.kind === 'topics')).toHaveLength(2);
  expect(answers.every((a) => a.kind !== 'ready' && a.req === 3)).toBe(true);
  const read = received(answers);
  expect([...read.doc.nodes.values()]).toEqual([...atOnce.doc.nodes.values()]);
  expect(read.doc.nodes.get('t3')!.extra).toEqual(atOnce.doc.nodes.get('t3')!.extra);
  expect(Object.hasOwn(read.doc.nodes.get('t3')!.extra!, '__proto__')).toBe(true);
  expect(read.doc.nodes.get('r')!.childIds.at(-1)).toBe('t12');
  const { doc: _d, ...rest } = read;
  const { doc: _a, ...restAtOnce } = atOnce;
  expect(rest).toEqual(restAtOnce);
  // Written again, the two give the same file.
  expect(writeMapFile(read.doc, { ...read, now: 0 })).toBe(writeMapFile(atOnce.doc, { ...atOnce, now: 0 }));
  // Where no worker can start, the page reads the same bytes itself.
  const here = await readStoredMap(new TextEncoder().encode(`\uFEFF${text}`));
  expect([...here.doc.nodes.values()]).toEqual([...atOnce.doc.nodes.values()]);
});

test.each([
  ['not JSON', '{"format":', 'The file is not valid JSON.'],
  ['another format', '{"format":"other"}', 'Not a Trellune document.'],
  ['a damaged topic', '{"format":"trellune","version":1,"document":{"id":"d","rootId":"r","nodes":{"r":{"id":"r","parentId":null,"childIds":[],"title":3}}}}', 'The file is damaged (document › nodes › r › title: expected text).'],
])('%s: the reader refuses the file with the message of a read at once', async (_name, text, message) => {
  expect(answersTo({ req: 1, data: new TextEncoder().encode(text) })).toEqual([{ kind: 'failed', req: 1, message, mapFileError: true }]);
  expect(() => received(answersTo({ req: 1, data: text }))).toThrow(new MapFileError(message));
  await expect(readStoredMap(text)).rejects.toThrow(new MapFileError(message));
});

test('a map of more topics than the cap is refused before a topic or a title reaches the page, by the cap the page sent', async () => {
  const text = bigMapText();
  const count = TOPICS_PER_MESSAGE + 101;
  const answers = answersTo({ req: 2, data: new TextEncoder().encode(text), cap: count - 1 });
  expect(answers.filter((a) => a.kind === 'topics' || a.kind === 'done')).toEqual([]);
  expect(answers.at(-1)).toEqual({ kind: 'failed', req: 2, message: 'The map has more than 4,196 topics, more than a map can hold.', mapFileError: true, cap: count - 1 });
  expect(() => received(answers)).toThrow(TopicCapError);
  // The worker's cap is the page's, not one left from an earlier read.
  expect(answersTo({ req: 3, data: text, cap: count }).at(-1)!.kind).toBe('done');
  setTopicCap(count - 1);
  expect(() => readMapFile(text)).toThrow(new TopicCapError(count - 1));
  await expect(readStoredMap(text)).rejects.toThrow(TopicCapError);
  // The page's own search for titles stops at the cap: no more titles than a map may hold are measured.
  setTopicCap(3);
  expect([...writtenTitleSearch(new TextEncoder().encode(text))!].flat().length).toBeLessThanOrEqual(topicCap());
});

test('the titles measured ahead are those of topics below the root’s children that show their title alone', () => {
  const node = (id: string, parentId: string | null, childIds: string[], more: object = {}) => ({ id, parentId, childIds, title: id.toUpperCase(), ...more });
  const nodes = {
    r: node('r', null, ['a']),
    a: node('a', 'r', ['b', 'c', 'd', 'e']),
    b: node('b', 'a', [], { tags: [], collapsed: true }),
    c: node('c', 'a', [], { tags: ['x'] }),
    d: node('d', 'a', [], { notes: 'n' }),
    e: node('e', 'a', [], { shade: 1 }),
  };
  const text = JSON.stringify({ format: 'trellune', version: 1, document: { id: 'd', rootId: 'r', nodes } });
  // As the page hears of them, through the answers' transport.
  const titles: string[] = [];
  const arrival = new ArrivingMap((some) => titles.push(...some));
  for (const a of answersTo({ req: 1, data: text })) if (a.kind === 'titles') arrival.take(structuredClone(a));
  expect(titles).toEqual(['B', 'E']);
});

/** The titles the page hears of, through the answers' transport, for a read of `text`. */
function titlesHeard(text: string): string[] {
  const titles: string[] = [];
  const arrival = new ArrivingMap((some) => titles.push(...some));
  for (const a of answersTo({ req: 1, data: text })) if (a.kind === 'titles') arrival.take(structuredClone(a));
  return titles;
}

test('a map as the writer writes it gives the titles to measure ahead before it is parsed, the same as once parsed', () => {
  const image = { src: 'data:image/png;base64,AAAA', w: 4, h: 4 };
  const under = (id: string, parentId: string, title: string, more: Partial<Topic> = {}) => createTopic({ id, parentId, title, ...more });
  const nodes = [
    createTopic({ id: 'r', title: 'Root', childIds: ['a'] }),
    under('a', 'r', 'Branch', { childIds: ['b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', '7', 'n'] }),
    under('b', 'a', 'Plain', { childIds: ['m'] }),
    under('c', 'a', 'Tagged', { tags: ['x'] }),
    under('d', 'a', 'Noted', { notes: 'n' }),
    under('e', 'a', 'Own key', { extra: { shade: { deep: [1, '\n    "title": "no"'] } } }),
    under('f', 'a', 'Folded', { collapsed: true }),
    under('g', 'a', 'Linked', { href: 'https://example.com/' }),
    under('h', 'a', 'Task', { task: { checked: false } }),
    under('i', 'a', 'Urgent', { priority: 1 }),
    under('j', 'a', 'Pictured', { image }),
    under('k', 'a', 'Quote " back \\ line\nbreak 😀 中'),
    under('l', 'a', 'fake",\n    "tags": [],\n    "collapsed": false\n   }\\'),
    under('7', 'a', 'Seven'),
    under('n', 'a', ''),
    under('m', 'b', 'Deeper'),
  ];
  const text = writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes }), { extraTop: { mine: { rootId: 'b' } } });
  const written = titlesHeard(text);
  // The same file in another form is searched once parsed.
  expect(written).toEqual(titlesHeard(JSON.stringify(JSON.parse(text))));
  expect([...written].sort()).toEqual(['', 'Deeper', 'Folded', 'Own key', 'Plain', 'Quote " back \\ line\nbreak 😀 中', 'Seven', 'fake",\n    "tags": [],\n    "collapsed": false\n   }\\'].sort());
  // Found before the parse: a file cut short still gives them, then fails as before.
  const cut = answersTo({ req: 1, data: text.slice(0, -40) });
  expect(cut.map((a) => a.kind)).toEqual(['titles', 'failed']);
});

test('the page finds the same titles in a file’s bytes as a search once parsed, and the worker then sends none', () => {
  const titles = ['x'.repeat(300), '\uFEFFLead', 'Ünïcödé 😀 中', 'tab\there', 'Quote " back \\ end', 'bad #', ''];
  const nodes = [createTopic({ id: 'r', title: 'Root', childIds: ['a'] }), createTopic({ id: 'a', parentId: 'r', title: 'Branch', childIds: titles.map((_, i) => `t${i}`) })];
  titles.forEach((title, i) => nodes.push(createTopic({ id: `t${i}`, parentId: 'a', title })));
  const bytes = new TextEncoder().encode(`\uFEFF${writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes }))}`);
  // A byte that is not UTF-8 inside a title reads as a replacement character.
  bytes[bytes.indexOf(0x23)] = 0xff;
  const text = new TextDecoder().decode(bytes);
  const searched = [...writtenTitleSearch(bytes)!].flat();
  expect(searched).toEqual(titlesHeard(JSON.stringify(JSON.parse(text))));
  expect(searched).toContain('bad \uFFFD');
  const answers = answersTo({ req: 1, data: bytes, titlesHere: true });
  expect(answers.some((a) => a.kind === 'titles')).toBe(false);
  const arrival = new ArrivingMap(() => {
    throw new Error('no titles expected');
  });
  let read = null;
  for (const a of answers) if (a.kind !== 'ready') read ??= arrival.take(structuredClone(a));
  expect([...read!.doc.nodes.values()]).toEqual([...readMapFile(text).doc.nodes.values()]);
});

test.each([
  ['a title with an escape JSON does not know', (text: string) => text.replace('"title": "Plain"', '"title": "Pl\\qain"')],
  ['a title with a line break of its own', (text: string) => text.replace('"title": "Plain"', '"title": "Pl\nain"')],
])('a file in the writer’s form with %s fails as a read at once does', (_name, damage) => {
  const nodes = [createTopic({ id: 'r', title: 'Root', childIds: ['a'] }), createTopic({ id: 'a', parentId: 'r', title: 'Branch', childIds: ['b'] }), createTopic({ id: 'b', parentId: 'a', title: 'Plain' })];
  const text = damage(writeMapFile(makeDocument({ id: 'd', rootId: 'r', nodes })));
  const message = 'The file is not valid JSON.';
  expect(() => readMapFile(text)).toThrow(new MapFileError(message));
  expect(answersTo({ req: 1, data: new TextEncoder().encode(text) }).at(-1)).toEqual({ kind: 'failed', req: 1, message, mapFileError: true });
});

type Nodes = Record<string, { id: string; parentId: string | null; childIds: string[]; title: string; tags: string[]; collapsed: boolean }>;

/**
 * A map text of more topics than one message holds, changed by `damage` before it is written: the
 * first message's topics go to the page before the tree is checked.
 */
function damagedMapText(damage: (nodes: Nodes) => void): string {
  const n = TOPICS_PER_MESSAGE + 50;
  const nodes: Nodes = { r: { id: 'r', parentId: null, childIds: [], title: 'Root', tags: [], collapsed: false } };
  for (let i = 0; i < n; i++) {
    const parentId = i < 10 ? 'r' : `t${i % 10}`;
    nodes[`t${i}`] = { id: `t${i}`, parentId, childIds: [], title: `Topic ${i}`, tags: [], collapsed: false };
    nodes[parentId]!.childIds.push(`t${i}`);
  }
  damage(nodes);
  return JSON.stringify({ format: 'trellune', version: 1, document: { id: 'd', rootId: 'r', nodes, layout: 'balanced' } });
}

const unlist = (nodes: Nodes, id: string): void => {
  const p = nodes[nodes[id]!.parentId!]!;
  p.childIds = p.childIds.filter((c) => c !== id);
};

/** The shown topics and depths the map's first walk finds, beside those of a plain walk of the same map. */
const firstWalk = (doc: MapDocument) => [[...shownTreeDepths(doc, null)], [...shownDepths(doc, null)]];

test.each<[string, (nodes: Nodes) => void]>([
  ['a sound tree', () => {}],
  ['a sound tree folded in places', (nodes) => {
    nodes.t3!.collapsed = true;
    nodes.t15!.collapsed = true;
  }],
  ['a root that names a parent', (nodes) => {
    nodes.r!.parentId = 't5';
  }],
  ['a root that names a parent and comes last', (nodes) => {
    const { r } = nodes;
    delete nodes.r;
    nodes.r = { ...r!, parentId: 't5' };
  }],
  ['a topic whose parent is missing', (nodes) => {
    unlist(nodes, 't23');
    nodes.t23!.parentId = 'gone';
  }],
  ['a child listed twice and by a parent it does not name', (nodes) => {
    nodes.t1!.childIds.push('t11', 't12');
  }],
  ['a cycle of parents that never meets the root', (nodes) => {
    unlist(nodes, 't31');
    unlist(nodes, 't32');
    nodes.t31!.parentId = 't32';
    nodes.t32!.parentId = 't31';
  }],
  ['a topic lost from its parent’s list', (nodes) => unlist(nodes, 't40')],
])('%s: the topics given on while the rest is checked end as the map read at once', (_name, damage) => {
  const text = damagedMapText(damage);
  const atOnce = readMapFile(text);
  const answers = answersTo({ req: 1, data: text });
  // The first topics went before the tree was found damaged or sound.
  expect(answers.findIndex((a) => a.kind === 'topics')).toBeLessThan(answers.findIndex((a) => a.kind === 'done'));
  const read = received(answers);
  expect(read.doc.nodes.get('r')!.parentId).toBeNull();
  expect(new Map(read.doc.nodes)).toEqual(new Map(atOnce.doc.nodes));
  expect(writeMapFile(read.doc, { now: 0 })).toBe(writeMapFile(atOnce.doc, { now: 0 }));
  // A tree that needed no repair comes with its shown order, by the places of the records as they
  // came; the map's first walk, made of it, finds what a walk by identifiers finds.
  const done = answers.find((a) => a.kind === 'done')!;
  const repaired = answers.some((a) => a.kind === 'repaired');
  expect(done.kind === 'done' && done.parts.shown !== undefined).toBe(!repaired);
  if (done.kind === 'done' && done.parts.shown !== undefined) {
    const records = answers.flatMap((a) => (a.kind === 'topics' ? (JSON.parse(a.json) as Topic[]) : []));
    const tree = runToEnd(shownTreeOfOrderSteps(layoutSourceOf(read.doc), 'r', records, done.parts.shown));
    expect(tree?.ids).toEqual([...shownDepths(read.doc, null).keys()]);
  }
  const [first, walked] = firstWalk(read.doc);
  expect(first).toEqual(walked);
  const [firstAtOnce, walkedAtOnce] = firstWalk(atOnce.doc);
  expect(firstAtOnce).toEqual(walkedAtOnce);
  expect(first).toEqual(firstAtOnce);
});

test('a topic damaged after the first message fails the read with the message of a read at once, whatever went before', () => {
  const text = damagedMapText((nodes) => {
    (nodes[`t${TOPICS_PER_MESSAGE + 20}`] as unknown as { title: number }).title = 3;
  });
  const message = `The file is damaged (document › nodes › t${TOPICS_PER_MESSAGE + 20} › title: expected text).`;
  expect(() => readMapFile(text)).toThrow(new MapFileError(message));
  const answers = answersTo({ req: 1, data: text });
  expect(answers.some((a) => a.kind === 'topics')).toBe(true);
  expect(answers.at(-1)).toEqual({ kind: 'failed', req: 1, message, mapFileError: true });
  expect(() => received(answers)).toThrow(new MapFileError(message));
});
