import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipSync, strToU8 } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { documentFromTree, setTopicCap, type MapDocument, type OutlineNode } from '../../editor/model';
import { importErrorText, mapTextOf } from '../importFile';
import { fromBase64, imageSize, svgSize, toBase64 } from './bytes';
import { exportName } from './formats';
import { exportFreeMind, importFreeMind } from './freemind';
import { detectFormat, importBytes } from './importBytes';
import { exportMarkdown, exportText, importMarkdown, markdownDocument, markdownToPayload, markdownToPayloadSteps } from './markdown';
import { exportOpml, importOpml } from './opml';
import { documentToTree, makeTopic, makeTree, treeToDocument, type InterchangeTopic, type InterchangeTree } from './tree';
import { decodeEntities, htmlToText } from './xml';
import { exportXMind, importXMind, xmindDocument } from './xmind';
import { MAX_INFLATED } from './zip';

const enc = (s: string) => new TextEncoder().encode(s);
const PNG_1x1 =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

/** Titles as "R(A(A1),B)" — enough to see structure at a glance. */
function shape(t: InterchangeTopic): string {
  return t.children.length === 0 ? t.title : `${t.title}(${t.children.map(shape).join(',')})`;
}

function xmllint(text: string): void {
  const dir = mkdtempSync(join(tmpdir(), 'xml-'));
  const file = join(dir, 'out.xml');
  writeFileSync(file, text);
  execFileSync('xmllint', ['--noout', file], { stdio: 'pipe' });
}

/** A map with everything the formats may carry. */
function richDocument(): MapDocument {
  const tree: OutlineNode = {
    title: 'Root: a/b',
    children: [
      { title: 'Line\nbreak', notes: 'first\n\nsecond & <b>', href: 'https://example.org/a?b=1', tags: ['x', 'y'], priority: 2 },
      { title: 'Task', task: { checked: false, progress: 50 }, collapsed: 1, children: [{ title: '-dash' }, { title: 'Done', task: { checked: true } }] },
      { title: '', image: { src: PNG_1x1, w: 1, h: 1 } },
      { title: 'Last' },
    ],
  };
  const doc = documentFromTree(tree, 'logic-right');
  const [a, b, , d] = doc.nodes.get(doc.rootId)!.childIds as string[];
  const tagged = treeToDocument({
    ...documentToTree(doc),
    relationships: [{ from: a!, to: d!, label: 'rel' }],
    summaries: [{ parent: doc.rootId, fromIndex: 0, toIndex: 1, title: 'sum' }],
    boundaries: [{ key: b!, label: 'box' }, { key: doc.rootId }],
  });
  return tagged;
}

type Field = 'titles' | 'notes' | 'links' | 'tasks' | 'progress' | 'priority' | 'tags' | 'collapsed' | 'images' | 'summaries' | 'boundaries' | 'relationships' | 'layout';

function facts(tree: InterchangeTree): Record<Field, unknown> {
  const all: InterchangeTopic[] = [];
  const walk = (t: InterchangeTopic) => {
    all.push(t);
    t.children.forEach(walk);
  };
  walk(tree.root);
  const titleOf = (key: string) => all.find((t) => t.key === key)?.title;
  return {
    titles: shape(tree.root),
    notes: all.map((t) => t.notes ?? null),
    links: all.map((t) => t.href ?? null),
    tasks: all.map((t) => t.task?.checked ?? null),
    progress: all.map((t) => t.task?.progress ?? null),
    priority: all.map((t) => t.priority ?? null),
    tags: all.map((t) => t.tags ?? []),
    collapsed: all.map((t) => t.collapsed ?? false),
    images: all.map((t) => (t.image ? `${t.image.w}x${t.image.h}` : null)),
    summaries: tree.summaries.map((s) => [titleOf(s.parent), s.fromIndex, s.toIndex, s.title]),
    boundaries: tree.boundaries.map((b) => [titleOf(b.key), b.label ?? null]).sort(),
    relationships: tree.relationships.map((r) => [titleOf(r.from), titleOf(r.to), r.label ?? null]),
    layout: tree.layout ?? 'balanced',
  };
}

const ROUND_TRIPS: [string, (t: InterchangeTree) => InterchangeTree, Field[]][] = [
  ['Markdown', (t) => importMarkdown(exportMarkdown(t, 'Image')), ['notes', 'links', 'tasks']],
  ['OPML', (t) => importOpml(exportOpml(t)), ['titles', 'notes', 'links', 'tasks']],
  ['FreeMind', (t) => importFreeMind(exportFreeMind(t)), ['titles', 'notes', 'links', 'tasks', 'priority', 'tags', 'collapsed', 'relationships']],
  [
    'XMind',
    (t) => importXMind(exportXMind(t)),
    ['titles', 'notes', 'links', 'tasks', 'progress', 'priority', 'tags', 'collapsed', 'images', 'summaries', 'boundaries', 'relationships', 'layout'],
  ],
];

describe('round trips', () => {
  test.each(ROUND_TRIPS)('%s keeps what it carries', (_name, trip, kept) => {
    const before = facts(documentToTree(richDocument()));
    const after = facts(trip(documentToTree(richDocument())));
    for (const field of kept) expect([field, after[field]]).toEqual([field, before[field]]);
  });

  test('Markdown keeps the structure; line breaks come back from <br>; images, tags and priorities are lost', () => {
    const md = exportMarkdown(documentToTree(richDocument()), 'Image');
    const back = importMarkdown(md);
    expect(shape(back.root)).toBe('Root: a/b(Line\nbreak,Task(-dash,Done),Image,Last)');
    expect(facts(back).tags).toEqual(new Array(7).fill([]));
    expect(facts(back).priority).toEqual(new Array(7).fill(null));
    expect(md).toContain('- \\-dash');
  });

  test('exported OPML and FreeMind pass xmllint, control characters and broken surrogates included', () => {
    const tree = makeTree(makeTopic('a\u0001b\u0008 "q" <&>\t\r', [makeTopic('\ud800lone', [], { notes: 'x\u000bz\n\n<![CDATA[y]]>' })]));
    for (const text of [exportOpml(tree), exportFreeMind(tree), exportOpml(documentToTree(richDocument())), exportFreeMind(documentToTree(richDocument()))]) {
      expect(() => xmllint(text)).not.toThrow();
    }
    expect(importOpml(exportOpml(tree)).root.title).toBe('ab "q" <&>\t\r');
    expect(importFreeMind(exportFreeMind(tree)).root.children[0]!.title).toBe('\ufffdlone');
  });

  test('text export: one tab a level, task boxes, line breaks as spaces, the image label for a bare image', () => {
    expect(exportText(documentToTree(richDocument()), 'Image')).toBe(
      'Root: a/b\n\tLine break\n\t[ ] Task\n\t\t-dash\n\t\t[x] Done\n\tImage\n\tLast\n',
    );
  });
});

describe('detection', () => {
  test.each([
    ['xmind by extension even for text', 'xmind', '# Title', 'xmind'],
    ['md whose bytes begin PK', 'md', 'PK\u0003\u0004', 'xmind'],
    ['a text file starting with a map element', 'txt', '  <map version="1.0.1">', 'freemind'],
    ['opml in any case within 500 characters', 'txt', `${' '.repeat(100)}<OPML version="2.0">`, 'opml'],
    ['opml past 500 characters is Markdown', 'txt', `${' '.repeat(600)}<opml>`, 'markdown'],
    ['<mapping is not FreeMind', 'txt', '<mapping>', 'markdown'],
  ])('%s', (_n, ext, text, format) => {
    expect(detectFormat(ext, enc(text), text)).toBe(format);
  });

  test('an xmind file holding Markdown fails as XMind', () => {
    expect(() => importBytes('a.xmind', enc('# hi'))).toThrow('Not an XMind file (it is not a zip archive)');
  });
});

/**
 * The map's records in preorder, identifiers numbered in that order, fields in their own order; then
 * its relationships, summaries and boundaries by those numbers (sorted: their tables have no order).
 */
function records(doc: MapDocument): string[] {
  const number = new Map<string | null, number | null>([[null, null]]);
  const n = (id: string | null) => (number.has(id) ? number.get(id) : (number.set(id, number.size - 1), number.size - 2));
  const out = [`layout ${doc.layout}, ${doc.nodes.size} topics`];
  const todo = [doc.rootId];
  while (todo.length > 0) {
    const t = doc.nodes.get(todo.pop()!)!;
    out.push(JSON.stringify({ ...t, id: n(t.id), parentId: n(t.parentId), childIds: t.childIds.map(n) }));
    for (let i = t.childIds.length - 1; i >= 0; i--) todo.push(t.childIds[i]!);
  }
  const links = [
    ...[...doc.relationships.values()].map((r) => `relationship ${JSON.stringify({ ...r, id: '', fromId: n(r.fromId), toId: n(r.toId) })}`),
    ...[...doc.summaries.values()].map((s) => `summary ${JSON.stringify({ ...s, id: '', parentId: n(s.parentId), fromId: n(s.fromId), toId: n(s.toId) })}`),
    ...[...doc.boundaries.values()].map((b) => `boundary ${JSON.stringify({ ...b, id: '', nodeId: n(b.nodeId) })}`),
  ];
  return [...out, ...links.sort()];
}

/** The map's records, or the refusal's message. */
function outcome(make: () => MapDocument): string[] {
  try {
    return records(make());
  } catch (e) {
    return [`refused: ${e instanceof Error ? e.message : String(e)}`];
  }
}

describe('Markdown reader', () => {
  test.each([
    ['two top headings go under the file name', '# A\n# B', 'file(A,B)'],
    ['one top heading is the root', '# A\n## B\n- c\n  - d\n- e', 'A(B(c(d),e))'],
    ['plain text: first line is the topic', 'first\nsecond\n\nthird', 'first'],
    ['front matter is skipped', '---\ntitle: x\n---\n# A', 'A'],
    ['numbered items', '1. one\n2) two', 'file(one,two)'],
    ['escaped markers are text', '- \\- not a list\n- \\# nor a heading', 'file(- not a list,# nor a heading)'],
    ['every bullet marker, with any white space after it', '- a\n* b\n+\u00a0c\n-\td\n-\u3000e', 'file(a,b,c,d,e)'],
    ['a marker with no white space after it is a note', '# R\n- a\n-b\n*c\n- d', 'R(a,d)'],
    ['a bullet with nothing after it is an empty topic', '# R\n- \n- c', 'R(,c)'],
    ['a line separator in the text makes the line a note', '# R\n- a\u2028b\n- c\u2029\n- d', 'R(d)'],
    ['items padded with any white space are trimmed', '# R\n- a \n-  b\u00a0\n- \u3000c\u2003\n- d\u000b\n- [x] e \u00a0\n- \u00a0[f](https://f.example/) \n- \ufeffg', 'R(a,b,c,d,e,f,g)'],
  ])('%s', (_n, text, want) => {
    expect(shape(importMarkdown(text, 'file').root)).toBe(want);
  });

  test.each([
    ['[ ] a', 'a', false],
    ['[x]\u00a0a', 'a', true],
    ['[X]\t \u3000a', 'a', true],
    ['[x]a', '[x]a', undefined],
    ['[y] a', '[y] a', undefined],
    ['[x]', '[x]', undefined],
    ['[ ]\u200ba', '[ ]\u200ba', undefined],
  ])('the task box of %j: title %j, task %j; written back the same', (item, title, checked) => {
    const t = importMarkdown(`- ${item}`).root;
    expect([t.title, t.task?.checked]).toEqual([title, checked]);
    const back = importMarkdown(exportMarkdown(makeTree(t), 'Image')).root;
    expect([back.title, back.task?.checked]).toEqual([title, checked]);
  });

  test('a checked task whose whole text is a link', () => {
    const t = importMarkdown('- [X] [Site \\[1\\]](<https://a.example/x>)').root;
    expect(t).toMatchObject({ title: 'Site [1]', href: 'https://a.example/x', task: { checked: true } });
  });

  test('notes: paragraphs, escapes, and a fence keeping its inner indentation and blank lines', () => {
    const t = importMarkdown('- item\n  para one\n  \\1. not a list\n\n  ```\n  code\n      indented\n\n  ```\n').root;
    expect(t.notes).toBe('para one\n1. not a list\n\n```\ncode\n    indented\n\n```');
  });

  test('a plain text file keeps its later lines as notes', () => {
    expect(importMarkdown('Title\nline 1\n\nline 2').root).toMatchObject({ title: 'Title', notes: 'line 1\n\nline 2' });
  });

  test.each([
    ['nothing at all', '', 8],
    ['blank lines only', '\n  \n', 8],
    ['plain text', 'Title\nline 1\n\nline 2', 8],
    ['one top heading', '# A\n## B\n- c\n  - d\n- e', 8],
    ['several top topics', '- a\n- [x] b\n  note\n- [ ] [c](https://c.example/)\n# D<br>2\n```\nfenced\n```', 8],
    ['front matter, escapes, an empty item', '---\nk: v\n---\n- \\- x\n- \n  - [X] [Site \\[1\\]](<https://a.example/x>)', 8],
    ['one top topic at the greatest depth', '# R\n- a\n  - b\n    - c', 3],
    ['one top topic a level too deep', '# R\n- a\n  - b\n    - c', 2],
    ['several top topics at the greatest depth', '- a\n  - b\n- c', 2],
    ['several top topics a level too deep', '- a\n  - b\n    - c\n- d', 2],
  ])('a file read straight into records makes the map its tree makes: %s', (_n, text, maxDepth) => {
    for (const title of ['file', '']) {
      const straight = outcome(() => markdownDocument(text, title, maxDepth));
      expect(straight).toEqual(outcome(() => treeToDocument(importMarkdown(text, title), undefined, maxDepth)));
    }
  });
  test('a text read while another is under way, or after one refused or left part way, reads as on its own', () => {
    // More lines than one step reads, so that a read in slices stops part way.
    const long = Array.from({ length: 5000 }, (_, i) => `- item ${i}\n  note ${i}`).join('\n');
    const titles = (p: ReturnType<typeof markdownToPayload>) => p?.rootIds.map((id) => p.nodes[id]!.title);
    const alone = markdownToPayload(long);
    const short = '# R\n- a\n  - b\n  note';
    const want = shape(importMarkdown(short, 'file').root);
    expect(want).toBe('R(a(b))');

    const slices = markdownToPayloadSteps(long);
    expect(slices.next().done).toBe(false);
    // Read whole while the long one waits between its slices, then the long one goes on.
    expect(shape(importMarkdown(short, 'file').root)).toBe(want);
    let r = slices.next();
    while (!r.done) r = slices.next();
    expect(titles(r.value)).toEqual(titles(alone));
    expect(Object.values(r.value!.nodes).map((t) => [t.title, t.notes, t.childIds.length])).toEqual(Object.values(alone!.nodes).map((t) => [t.title, t.notes, t.childIds.length]));

    // Left part way for good, then refused at its third topic: neither leaves anything behind.
    markdownToPayloadSteps(long).next();
    expect(() => markdownToPayload('# X\n- y\n- z\n  - w', 2)).toThrow();
    expect(shape(importMarkdown(short, 'file').root)).toBe(want);
    expect(outcome(() => markdownDocument(short, 'file', 8))).toEqual(outcome(() => treeToDocument(importMarkdown(short, 'file'), undefined, 8)));
  });

  test.each([
    ['markers and white space', '# R\n- a\n* b\n+\u00a0c\n-\u3000d\n-\u000be\n- \u00a0 f\n-g\n*\n- \n  - h'],
    ['nesting, notes and escapes', '- a\n  note\n  - b\n    \\- c\n      - d\n  - e\n- f\n\n  para'],
    ['tasks, links and breaks', '- [ ] a\n- [x] [b](https://b.example/)\n  - [X]\u00a0c<br>d\n- \\[e]\n- [f\\]](<https://f.example/>)'],
    ['a fence holding bullets', '- a\n  ```\n  - not an item\n  ```\n- b'],
    ['headings around lists', '# A\n- a\n## B\n   - b\n  - c\n# C'],
    ['front matter and numbered items', '---\nk: v\n---\n- a\n1. b\n   - c'],
    ['CR line ends', '- a\r  - b\r\n- c\r'],
  ])('%s read in place as by the full rules', (_n, text) => {
    // A tab anywhere has every line read by the full rules; a last line of a tab alone is blank.
    const full = text + '\n\t';
    const read = (t: string) => JSON.stringify(importMarkdown(t, 'file').root);
    expect(read(text)).toBe(read(full));
    expect(JSON.stringify(markdownToPayload(text)?.rootIds.length)).toBe(JSON.stringify(markdownToPayload(full)?.rootIds.length));
  });

  test('each text is split at its own line ends and front matter, whatever the text read before it had', () => {
    const lf = '# A\n# B';
    const cr = '# C\r# D';
    const crlf = '---\r\nk: v\r\n---\r\n# E\r\n# F';
    const front = '---\nk: v\n---\n# G\n# H';
    for (const [before, text, want] of [
      [lf, cr, 'file(C,D)'],
      [cr, lf, 'file(A,B)'],
      [crlf, lf, 'file(A,B)'],
      [lf, crlf, 'file(E,F)'],
      [front, cr, 'file(C,D)'],
      [cr, front, 'file(G,H)'],
    ]) {
      importMarkdown(before!, 'file');
      expect(shape(importMarkdown(text!, 'file').root)).toBe(want);
      markdownDocument(before!, 'file', 8);
      const doc = markdownDocument(text!, 'file', 8);
      expect([...doc.nodes.values()].map((t) => t.title).sort().join()).toBe(want!.replace(/[()]/g, ',').split(',').filter(Boolean).sort().join());
    }
  });
});

describe('OPML and FreeMind', () => {
  test('several top outlines go under the head title, else the file name; a title attribute alone is the title', () => {
    const body = '<body><outline text="a"/><outline title="b"/><outline text="c"/></body>';
    expect(shape(importOpml(`<opml><head><title> Feeds </title></head>${body}</opml>`, 'file').root)).toBe('Feeds(a,b,c)');
    expect(shape(importOpml(`<opml><head/>${body}</opml>`, 'file').root)).toBe('file(a,b,c)');
    expect(() => importOpml('<html/>')).toThrow('Not an OPML file');
  });

  test('a declared ISO-8859-1 encoding is honoured', () => {
    const latin = new Uint8Array([...enc('<?xml version="1.0" encoding="ISO-8859-1"?><opml><body><outline text="caf'), 0xe9, ...enc('"/></body></opml>')]);
    const doc = importBytes('a.opml', latin);
    expect(doc.nodes.get(doc.rootId)!.title).toBe('café');
    const mm = new Uint8Array([...enc('<?xml version="1.0" encoding="iso-8859-1"?>\n<map><node TEXT="'), 0xfc, ...enc('"/></map>')]);
    const doc2 = importBytes('b.mm', mm);
    expect(doc2.nodes.get(doc2.rootId)!.title).toBe('ü');
  });

  test('FreeMind icons, ids, rich content, CDATA notes and tags', () => {
    const tree = importFreeMind(
      `<map version="1.0.1"><node TEXT="">
        <richcontent TYPE="NODE"><html><body><p>Rich &amp; title</p></body></html></richcontent>
        <node ID="a" text="A"><icon BUILTIN="full-2"/><icon BUILTIN="full-1"/><icon BUILTIN="unchecked"/><icon BUILTIN="button_ok"/>
          <attribute NAME="Tags" VALUE="x, y,,z"/><arrowlink DESTINATION="b" MIDDLE_LABEL="to b"/><arrowlink DESTINATION="_auto0"/></node>
        <node><richcontent type="note"><html><body><p><![CDATA[if a < b && c > d: <em>keep</em>]]></p></body></html></richcontent></node>
        <node/>
        <node ID="b" TEXT="B" FOLDED="true"/>
      </node></map>`,
      'file',
    );
    const [a, cdata, blank, b] = tree.root.children;
    expect(tree.root.title).toBe('Rich & title');
    expect(a).toMatchObject({ priority: 2, task: { checked: true }, tags: ['x', 'y', 'z'] });
    expect(cdata!.notes).toBe('if a < b && c > d: <em>keep</em>');
    expect([tree.root.key, cdata!.key, blank!.key]).toEqual(['_auto0', '_auto1', '_auto2']);
    expect(b!.collapsed).toBeUndefined();
    expect(tree.relationships).toEqual([{ from: 'a', to: 'b', label: 'to b' }]);
    expect(() => importFreeMind('<map></map>')).toThrow('Not a FreeMind map');
  });

  test('a balanced map of five branches puts the last two on the left; line breaks are written as references', () => {
    const tree = makeTree(makeTopic('R', ['1', '2', '3', '4', '5'].map((t) => makeTopic(t))), { layout: 'balanced' });
    tree.root.children[0]!.title = 'a\nb';
    const text = exportFreeMind(tree);
    expect(text.match(/POSITION="(\w+)"/g)).toEqual(['POSITION="right"', 'POSITION="right"', 'POSITION="right"', 'POSITION="left"', 'POSITION="left"']);
    expect(text).toContain('TEXT="a&#10;b"');
    expect(importFreeMind(text).root.children[0]!.title).toBe('a\nb');
  });

  test('notes as HTML: head dropped, breaks and paragraphs, entities decoded, no more than one empty line', () => {
    expect(htmlToText('<html><head><title>x</title></head><body><p>a&nbsp;&lt;b&gt;</p><br/><p>&#x41;&#66;</p><p></p><p></p><p>c</p></body></html>')).toBe('a <b>\n\nAB\n\nc');
  });

  test.each([
    ['a &amp; b &lt;c&gt; &QUOT;', 'a & b <c> "'],
    ['&#x1F600;&#65;&#X42;', '\u{1F600}AB'],
    ['& alone, &amp no semicolon, &#x; &#; &;', '& alone, &amp no semicolon, &#x; &#; &;'],
    ['&#0; &#x110000; &unknown; &constructor; &__proto__;', '&#0; &#x110000; &unknown; &constructor; &__proto__;'],
    ['&&amp;&', '&&&'],
  ])('entities in %j decode to %j; anything else stays as written', (text, want) => {
    expect(decodeEntities(text)).toBe(want);
  });

  test('no document-type entity is ever expanded; an external one is refused', () => {
    const bomb = `<?xml version="1.0"?><!DOCTYPE opml [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><opml><body><outline text="&b;"/></body></opml>`;
    expect(importOpml(bomb).root.title).toBe('&b;');
    const ext = `<!DOCTYPE opml [<!ENTITY ext SYSTEM "file:///etc/passwd">]><opml><body><outline text="&ext;"/></body></opml>`;
    expect(() => importOpml(ext)).toThrow('External entities are not supported');
  });
});

describe('XMind', () => {
  const sheet = (rootTopic: object, extra: object = {}) => zipSync({ 'content.json': strToU8(JSON.stringify([{ id: 's', rootTopic, ...extra }, { id: 's2', rootTopic: { title: 'second' } }])) });

  test('first sheet only; summaries and boundaries by range; relationships; layout', () => {
    const kids = ['a', 'b', 'c', 'd'].map((t) => ({ id: t, title: t }));
    const tree = importXMind(
      sheet(
        {
          id: 'r',
          title: '',
          structureClass: 'org.xmind.ui.logic.right',
          children: { attached: kids, summary: [{ id: 'st', title: 'Sum' }] },
          summaries: [{ range: '( 2 , 9 )', topicId: 'st' }, { range: '(5,6)', topicId: 'st' }, { range: 'master', topicId: 'st' }],
          boundaries: [{ range: '(0,2)', title: 'B' }, { range: 'master' }],
          markers: [{ markerId: 'priority-7' }, { markerId: 'task-3oct' }],
          notes: { plain: { content: 'n\r\nm  \n' } },
          href: 'xap:resources/x',
        },
        { relationships: [{ end1Id: 'a', end2Id: 'd', title: 'r' }, { end1Id: 'a' }] },
      ),
      'file',
    );
    expect(shape(tree.root)).toBe('file(a,b,c,d)');
    expect(tree.layout).toBe('logic-right');
    expect(tree.summaries).toEqual([{ parent: 'r', fromIndex: 2, toIndex: 3, title: 'Sum' }]);
    expect(tree.boundaries).toEqual([{ key: 'r' }, { key: 'a', label: 'B' }, { key: 'b' }, { key: 'c' }]);
    expect(tree.relationships).toEqual([{ from: 'a', to: 'd', label: 'r' }]);
    expect(tree.root).toMatchObject({ priority: 3, task: { checked: false, progress: 25 }, notes: 'n\nm' });
    expect(tree.root.href).toBeUndefined();
  });

  test('the XML form, with namespace prefixes', () => {
    const xml = `<?xml version="1.0"?><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" xmlns:xhtml="http://www.w3.org/1999/xhtml"><sheet id="s"><topic id="r" structure-class="org.xmind.ui.map"><title>Root &amp; co</title><children><topics type="attached"><topic id="a"><title>A</title><labels><label>L</label></labels><marker-refs><marker-ref marker-id="task-done"/></marker-refs><xhtml:img xhtml:src="xap:attachments/p.png"/></topic></topics></children></topic><relationships><relationship end1="r" end2="a"><title>x</title></relationship></relationships></sheet></xmap-content>`;
    const png = Uint8Array.from(atob(PNG_1x1.split(',')[1]!), (c) => c.charCodeAt(0));
    const tree = importXMind(zipSync({ 'content.xml': strToU8(xml), 'attachments/p.png': png }));
    expect(shape(tree.root)).toBe('Root & co(A)');
    expect(tree.root.children[0]).toMatchObject({ tags: ['L'], task: { checked: true }, image: { w: 1, h: 1 } });
    expect(tree.relationships).toEqual([{ from: 'r', to: 'a', label: 'x' }]);
    expect(tree.layout).toBe('balanced');
  });

  test.each<[string[], object]>([
    [['priority-2', 'priority-1', 'task-half'], { priority: 2, task: { checked: false, progress: 50 } }],
    [['task-done', 'priority-9', 'task-oct'], { priority: 3, task: { checked: false } }],
    [['task-start', 'task-7oct', 'priority-0'], { priority: 1, task: { checked: false, progress: 75 } }],
    [['priority-12', 'task-unknown', 'flag-red', 'task-done'], { task: { checked: true } }],
    // Only "priority-" and one of the digits 0 to 9 is a priority.
    [['priority-', 'priority-x', 'priority-/', 'priority-:', 'priority-\u0663', 'Priority-1', 'xpriority-', 'priority-3'], { priority: 3 }],
  ])('markers %j: the first priority holds, the last task, in either form', (markers, want) => {
    const json = sheet({ title: 'r', markers: [...markers.map((markerId) => ({ markerId })), {}] });
    const refs = markers.map((m) => `<marker-ref marker-id="${m}"/>`).join('');
    const xml = zipSync({ 'content.xml': strToU8(`<xmap-content><sheet><topic><title>r</title><marker-refs>${refs}<marker-ref/></marker-refs></topic></sheet></xmap-content>`) });
    for (const bytes of [json, xml]) {
      const { priority, task } = importXMind(bytes).root;
      expect({ ...(priority === undefined ? {} : { priority }), ...(task ? { task } : {}) }).toEqual(want);
    }
  });

  test('a workbook refused part way leaves nothing of it to the next one read', () => {
    const refused = sheet(
      { id: 'r', title: 'R', structureClass: 'org.xmind.ui.logic.right', boundaries: [{ range: 'master', title: 'B' }], children: { attached: ['a', 'b', 'c', 'd'].map((id) => ({ id, title: id })) }, summaries: [{ range: '(0,3)' }] },
      { relationships: [{ end1Id: 'a', end2Id: 'b' }] },
    );
    setTopicCap(3);
    try {
      expect(() => importXMind(refused)).toThrow();
      expect(() => importXMind(zipSync({ 'content.json': strToU8('{"rootTopic":') }))).toThrow();
    } finally {
      setTopicCap(null);
    }
    const next = importXMind(sheet({ id: 'n', title: 'N', children: { attached: [{ id: 'x', title: 'x' }] } }));
    expect([shape(next.root), next.summaries, next.boundaries, next.relationships, next.layout]).toEqual(['N(x)', [], [], [], undefined]);
    expect(importXMind(refused).boundaries).toEqual([{ key: 'r', label: 'B' }]);
  });

  const chain = (depth: number): object => (depth === 0 ? { title: 'leaf' } : { title: `d${depth}`, children: { attached: [chain(depth - 1)] } });
  test.each<[string, Uint8Array, number]>([
    [
      'summaries, boundaries and relationships, broken ones too',
      sheet(
        {
          id: 'r',
          title: '',
          structureClass: 'org.xmind.ui.logic.right',
          children: { attached: ['a', 'b', 'c', 'd'].map((id) => ({ id, title: id })), summary: [{ id: 'st', title: 'Sum' }] },
          summaries: [{ range: '( 2 , 9 )', topicId: 'st' }, { range: '(5,6)' }, { range: '(0,1)' }],
          boundaries: [{ range: '(0,2)', title: 'B' }, { range: 'master' }, { range: '(1,3)', title: 'later' }],
        },
        { relationships: [{ end1Id: 'a', end2Id: 'd', title: 'r' }, { end1Id: 'a' }, { end1Id: 'a', end2Id: 'a' }, { end1Id: 'gone', end2Id: 'a' }] },
      ),
      8,
    ],
    [
      'identifiers held twice: links name the first topic holding one',
      sheet(
        {
          id: 'r',
          title: 'R',
          boundaries: [{ range: '(0,1)', title: 'top' }],
          children: {
            attached: [
              { id: 'x', title: 'x1', children: { attached: [{ id: 'p' }, { id: 'q' }] }, summaries: [{ range: '(0,1)' }], boundaries: [{ range: 'master', title: 'M' }] },
              { id: 'x', title: 'x2', children: { attached: [{ id: 'p' }, { id: 'q' }, { id: 's' }] }, summaries: [{ range: '(1,2)' }], boundaries: [{ range: '(0,2)' }] },
            ],
          },
        },
        { relationships: [{ end1Id: 'x', end2Id: 'p' }, { end1Id: 'q', end2Id: 'x', title: 'back' }] },
      ),
      8,
    ],
    [
      'topics without identifiers, bounded and summarised; entries that are no topics',
      sheet({
        title: '',
        branch: 'folded',
        children: {
          attached: [
            { title: 'a', labels: ['t', 't', ' ', ' u '], children: { attached: [{}, 5, null, { title: 'd' }] }, boundaries: [{ range: '(0,3)', title: 'L' }, { range: 'master' }], summaries: [{ range: '(3,0)' }] },
            'text',
            { branch: 'folded', markers: [{ markerId: 'task-half' }, { markerId: 'priority-2' }, { markerId: 'priority-1' }] },
          ],
        },
      }),
      8,
    ],
    ['a parent at the greatest depth', sheet(chain(3)), 3],
    ['a parent a level too deep', sheet(chain(3)), 2],
    [
      'the XML form',
      zipSync({
        'content.xml': strToU8(
          '<xmap-content><sheet><topic id="r"><title>R</title><children><topics type="attached"><topic id="a"><title>A</title></topic><topic><title>B</title></topic></topics></children><boundaries><boundary range="(0,1)"><title>b</title></boundary></boundaries></topic><relationships><relationship end1="r" end2="a"/></relationships></sheet></xmap-content>',
        ),
      }),
      8,
    ],
  ])('a workbook read straight into records makes the map its tree makes: %s', (_n, bytes, maxDepth) => {
    for (const title of ['file', '']) {
      const straight = outcome(() => xmindDocument(bytes, title, maxDepth));
      expect(straight).toEqual(outcome(() => treeToDocument(importXMind(bytes, title), undefined, maxDepth)));
    }
  });

  test('images: the size from the file, at most 240 wide; an SVG without any size is kept at a default', () => {
    const png = new Uint8Array(33);
    png.set([137, 80, 78, 71], 0);
    png.set([0, 0, 1, 224, 0, 0, 0, 100], 16); // 480 × 100
    const svg = strToU8('<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>');
    const tree = importXMind(
      zipSync({
        'content.json': strToU8(JSON.stringify({ rootTopic: { title: 'r', children: { attached: [{ title: 'p', image: { src: 'xap:resources/a.png' } }, { title: 's', image: { src: 'xap:resources/b.svg' } }, { title: 'gone', image: { src: 'xap:resources/none.png' } }] } } })),
        'resources/a.png': png,
        'resources/b.svg': svg,
      }),
    );
    expect(tree.root.children.map((t) => (t.image ? [t.image.w, t.image.h] : null))).toEqual([[240, 50], [240, 240], null]);
    expect(svgSize(strToU8('<svg width="40px" height="20" viewBox="0 0 4 2">'))).toEqual({ w: 40, h: 20 });
    expect(svgSize(strToU8('<svg viewBox="0 0 400 200">'))).toEqual({ w: 400, h: 200 });
  });

  test('the written archive: entries in order, all deflated, a manifest of every other entry', () => {
    const bytes = exportXMind(documentToTree(richDocument()), { thumbnail: new Uint8Array([1, 2, 3]) });
    const names: string[] = [];
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    for (let i = 0; i + 30 < bytes.length; ) {
      if (view.getUint32(i, true) !== 0x04034b50) break;
      expect(view.getUint16(i + 8, true)).toBe(8);
      const n = view.getUint16(i + 26, true);
      names.push(new TextDecoder().decode(bytes.subarray(i + 30, i + 30 + n)));
      i += 30 + n + view.getUint16(i + 28, true) + view.getUint32(i + 18, true);
    }
    expect(names[0]).toBe('content.json');
    expect(names[1]).toBe('metadata.json');
    expect(names[2]).toMatch(/^resources\/[\w-]{10}\.png$/);
    expect(names.slice(3)).toEqual(['Thumbnails/thumbnail.png', 'manifest.json']);
  });

  test('a checked task with progress 50 writes task-done, an unchecked one task-half', () => {
    const tree = makeTree(makeTopic('r', [makeTopic('a', [], { task: { checked: true, progress: 50 } }), makeTopic('b', [], { task: { checked: false, progress: 50 } })]));
    const back = importXMind(exportXMind(tree));
    expect(back.root.children.map((t) => t.task)).toEqual([{ checked: true }, { checked: false, progress: 50 }]);
  });
});

/** The archive with one field of an entry's central directory record changed. */
function patched(archive: Uint8Array, entry: string, change: (v: DataView, record: number) => void): Uint8Array {
  const out = archive.slice();
  const v = new DataView(out.buffer);
  for (let i = out.length - 46; i >= 0; i--) {
    if (v.getUint32(i, true) !== 0x02014b50) continue;
    const name = new TextDecoder().decode(out.subarray(i + 46, i + 46 + v.getUint16(i + 28, true)));
    if (name !== entry) continue;
    change(v, i);
    return out;
  }
  throw new Error(`no entry ${entry}`);
}

describe('hostile files', () => {
  test('boundaries over ranges cost what the map keeps: each child is bounded once, labelled by the first range that reaches it', () => {
    const root = (attached: object[], boundaries: object[]) => zipSync({ 'content.json': strToU8(JSON.stringify([{ rootTopic: { id: 'r', title: 'R', children: { attached }, boundaries } }])) });
    const kids = ['a', 'b', 'c', 'd'].map((id) => ({ id, title: id }));
    const tree = importXMind(root(kids, [{ range: '(1,2)', title: 'L1' }, { range: '(0,3)', title: 'L2' }, { range: 'master' }, { range: 'master', title: 'L3' }, { range: '(2,2)', title: 'L4' }]));
    expect(tree.boundaries).toEqual([{ key: 'r' }, { key: 'b', label: 'L1' }, { key: 'c' }, { key: 'a', label: 'L2' }, { key: 'd' }]);

    // 1.8 kB: 20,000 children and 2,000 boundaries, each over every child.
    const many = root(Array.from({ length: 20_000 }, () => ({})), Array.from({ length: 2_000 }, () => ({ range: '(0,19999)' })));
    expect(many.length).toBeLessThan(2_000);
    const big = importXMind(many);
    expect(big.boundaries).toHaveLength(20_000);
    const doc = importBytes('many.xmind', many);
    expect([doc.nodes.size, doc.boundaries.size]).toEqual([20_001, 20_000]);
  });

  test.each([
    ['a deflated entry whose header understates its size', (z: Uint8Array) => patched(z, 'content.json', (v, r) => v.setUint32(r + 24, 10, true)), 'The archive is damaged: the size it gives for “content.json” is wrong.'],
    ['a stored entry whose header gives a wrong size', (z: Uint8Array) => patched(z, 'content.json', (v, r) => v.setUint32(r + 24, v.getUint32(r + 24, true) - 1, true)), 'The archive is damaged: the size it gives for “content.json” is wrong.'],
    ['an entry whose data is not DEFLATE', (z: Uint8Array) => {
      const out = z.slice();
      out.fill(0xff, 30 + 'content.json'.length, 40 + 'content.json'.length);
      return out;
    }, 'The archive is damaged: “content.json” cannot be unpacked.'],
    ['an entry whose local header is missing', (z: Uint8Array) => patched(z, 'content.json', (v, r) => v.setUint32(r + 42, 5, true)), 'The archive is damaged: “content.json” cannot be unpacked.'],
    ['an encrypted entry', (z: Uint8Array) => patched(z, 'content.json', (v, r) => v.setUint16(r + 8, 1, true)), '“content.json” in the archive is encrypted.'],
    ['an entry packed with another method', (z: Uint8Array) => patched(z, 'content.json', (v, r) => v.setUint16(r + 10, 12, true)), '“content.json” in the archive is packed in a way Trellune cannot unpack.'],
  ])('%s is refused for what it is', (what, damage, message) => {
    const content = strToU8(JSON.stringify([{ rootTopic: { title: 'R', children: { attached: [{ title: 'a' }, { title: 'b' }] } } }]));
    const archive = zipSync({ 'content.json': [content, { level: what.includes('stored') ? 0 : 6 }] });
    expect(archive.length).toBeLessThan(300);
    expect(() => importXMind(damage(archive))).toThrow(message);
  });

  test('an image entry that cannot be read is left out; the topic stays', () => {
    const png = Uint8Array.from(atob(PNG_1x1.split(',')[1]!), (c) => c.charCodeAt(0));
    const archive = zipSync({ 'content.json': strToU8(JSON.stringify({ rootTopic: { title: 'r', image: { src: 'xap:resources/a.png' } } })), 'resources/a.png': png });
    const tree = importXMind(patched(archive, 'resources/a.png', (v, r) => v.setUint32(r + 24, 3, true)));
    expect([tree.root.title, tree.root.image]).toEqual(['r', undefined]);
  });

  test('a small archive that inflates past the limit is refused, also when its entry understates its size', () => {
    const huge = new Uint8Array(MAX_INFLATED + 1024);
    const bomb = zipSync({ 'content.json': huge }, { level: 1 });
    expect(bomb.length).toBeLessThan(1_000_000);
    expect(() => importXMind(bomb)).toThrow(/too large when unpacked/);
    // The stated size lowered to 1 KB: the real output still stops the inflation.
    const lying = bomb.slice();
    const v = new DataView(lying.buffer);
    for (let i = lying.length - 22; i >= 0; i--) {
      if (v.getUint32(i, true) === 0x02014b50) {
        v.setUint32(i + 24, 1024, true);
        break;
      }
    }
    expect(() => importXMind(lying)).toThrow(/too large when unpacked/);
  }, 120_000);

  test('an entry that overstates its size reads as its real bytes', () => {
    const archive = zipSync({ 'content.json': strToU8('[{"rootTopic":{"title":"R","children":{"attached":[{"title":"a"}]}}}]') });
    const v = new DataView(archive.buffer);
    for (let i = archive.length - 22; i >= 0; i--) {
      if (v.getUint32(i, true) === 0x02014b50) {
        v.setUint32(i + 24, 50 * 1024 * 1024, true);
        break;
      }
    }
    expect(shape(importXMind(archive).root)).toBe('R(a)');
  });

  test('100,000 levels of nesting are refused quickly in every format, without a stack overflow', () => {
    const n = 100_000;
    const opml = `<opml><body>${'<outline text="a">'.repeat(n)}${'</outline>'.repeat(n)}</body></opml>`;
    const mm = `<map>${'<node TEXT="a">'.repeat(n)}${'</node>'.repeat(n)}</map>`;
    expect(() => importBytes('deep.opml', enc(opml))).toThrow(/nested too deeply/);
    expect(() => importBytes('deep.mm', enc(mm))).toThrow(/nested too deeply/);
    let json = '{"title":"a"}';
    for (let i = 0; i < 20_000; i++) json = `{"title":"a","children":{"attached":[${json}]}}`;
    const x = zipSync({ 'content.json': strToU8(`[{"rootTopic":${json}}]`) });
    expect(() => importBytes('deep.xmind', x)).toThrow();
  }, 120_000);

  test('a file over the size limit is refused with a clear error', () => {
    const big = { length: 100 * 1024 * 1024 + 1 } as Uint8Array;
    expect(() => importBytes('big.opml', big)).toThrow('The file is too large to import (more than 100 MB).');
  });

  test('the JPEG size reader always advances and ends', () => {
    const jpeg = (...segments: number[][]) => new Uint8Array([255, 216, ...segments.flat(), ...new Array(16).fill(0)]);
    expect(imageSize(jpeg([255, 224, 0, 0]))).toBeNull(); // length 0
    expect(imageSize(jpeg([255, 224, 0, 1]))).toBeNull(); // length 1
    expect(imageSize(jpeg([255, 224, 0, 4, 0, 0], [255, 192, 0, 17, 8, 0, 20, 0, 30]))).toEqual({ w: 30, h: 20 });
    expect(imageSize(jpeg([1, 2, 3]))).toBeNull();
  });
});

describe('text encodings', () => {
  const utf16 = (text: string, bigEndian: boolean, mark: boolean) => {
    const units = (mark ? '\ufeff' : '') + text;
    const out = new Uint8Array(units.length * 2);
    const v = new DataView(out.buffer);
    for (let i = 0; i < units.length; i++) v.setUint16(i * 2, units.charCodeAt(i), !bigEndian);
    return out;
  };
  const titles = (doc: MapDocument) => [...doc.nodes.values()].map((t) => t.title).sort();

  test.each([
    ['Markdown with a UTF-16 LE mark', 'notes.md', utf16('# 计划 😀\n- one\n', false, true), ['one', '计划 😀']],
    ['text with a UTF-16 BE mark', 'notes.txt', utf16('First line\nsecond', true, true), ['First line']],
    ['Markdown with a UTF-8 mark', 'notes.md', new Uint8Array([0xef, 0xbb, 0xbf, ...enc('# Ü')]), ['Ü']],
    ['OPML in UTF-16 LE declaring it, without a mark', 'list.opml', utf16('<?xml version="1.0" encoding="UTF-16"?><opml><body><outline text="列表"/></body></opml>', false, false), ['列表']],
    ['FreeMind in UTF-16 BE declaring it, without a mark', 'map.mm', utf16('<?xml version="1.0" encoding="UTF-16"?><map><node TEXT="图"/></map>', true, false), ['图']],
    ['OPML in UTF-16 found by its content', 'list.txt', utf16('<opml><body><outline text="x"/></body></opml>', false, true), ['x']],
    ['XMind JSON escaping half a surrogate pair', 'book.xmind', zipSync({ 'content.json': strToU8('{"rootTopic":{"title":"a\\ud800b","labels":["\\udc00"]}}') }), ['a\ufffdb']],
    ['XMind JSON after a byte-order mark', 'book.xmind', zipSync({ 'content.json': new Uint8Array([0xef, 0xbb, 0xbf, ...enc('{"rootTopic":{"title":"a","children":{"attached":[{"title":"\u00fc"}]}}}')]) }), ['a', '\u00fc']],
  ])('%s reads as its characters', (_what, name, bytes, want) => {
    expect(titles(importBytes(name, bytes))).toEqual(want);
  });
});

describe('export name', () => {
  test.each([
    ['separators and line breaks', 'a/b\\c:d\ne', 'a-b-c-d-e'],
    ['80 units', 'x'.repeat(100), 'x'.repeat(80)],
    ['a surrogate pair across the cut stays whole', `${'x'.repeat(79)}😀tail`, 'x'.repeat(79)],
    ['a pair before the cut is kept', `${'x'.repeat(78)}😀tail`, `${'x'.repeat(78)}😀`],
  ])('%s', (_n, title, want) => {
    expect(exportName(title)).toBe(want);
  });
});

describe('base64', () => {
  // Lengths around the padding and around the chunks the encoder joins.
  test.each([0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 0x8000 + 2])('%i bytes encode as the standard alphabet and decode back', (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 7919) & 255);
    const text = toBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(fromBase64(text)).toEqual(bytes);
  });
});

describe('the topic cap', () => {
  afterEach(() => setTopicCap(null));
  const items = (n: number) => Array.from({ length: n }, (_, i) => `item ${i}`);
  const xmind = (n: number) =>
    zipSync({ 'content.json': strToU8(JSON.stringify([{ rootTopic: { title: 'R', children: { attached: items(n - 1).map((title) => ({ title })) } } }])) });

  // The cap is set to 5: a map of five topics imports, one of six does not.
  test.each<[string, string, (n: number) => Uint8Array]>([
    ['Markdown', 'list.md', (n) => enc(`# R\n${items(n - 1).map((t) => `- ${t}`).join('\n')}`)],
    ['OPML', 'list.opml', (n) => enc(`<opml><body><outline text="R">${items(n - 1).map((t) => `<outline text="${t}"/>`).join('')}</outline></body></opml>`)],
    ['FreeMind', 'list.mm', (n) => enc(`<map><node TEXT="R">${items(n - 1).map((t) => `<node TEXT="${t}"/>`).join('')}</node></map>`)],
    ['XMind', 'list.xmind', xmind],
    ['a map file', 'list.trellune', (n) => enc(mapTextOf('x.md', enc(`# R\n${items(n - 1).map((t) => `- ${t}`).join('\n')}`)))],
  ])('%s: refused past the cap, imported at it', (_name, file, make) => {
    const atCap = make(5);
    const past = make(6);
    setTopicCap(5);
    expect(mapTextOf(file, atCap).length).toBeGreaterThan(0);
    let refusal: unknown;
    try {
      mapTextOf(file, past);
    } catch (e) {
      refusal = e;
    }
    expect(importErrorText(refusal)).toBe('The file holds more than 5 topics, more than a map can hold.');
  });

  test('topics are counted while the file is read: the part after the first too many is never parsed', () => {
    setTopicCap(3);
    // Broken after the fourth topic: a reader that got there would fail on the markup instead.
    const tooMany = /more than 3 topics/;
    expect(() => importBytes('x.opml', enc('<opml><body><outline text="a"/><outline text="b"/><outline text="c"/><outline text="d"/><outline <<<'))).toThrow(tooMany);
    expect(() => importBytes('x.mm', enc('<map><node TEXT="a"><node TEXT="b"/><node TEXT="c"/><node TEXT="d"/><node <<<'))).toThrow(tooMany);
    // Several top topics get a root of their own, which counts too.
    expect(() => importBytes('x.md', enc('- a\n- b\n- c'))).toThrow(tooMany);
    expect(importBytes('x.md', enc('- a\n- b')).nodes.size).toBe(3);
  });
});
