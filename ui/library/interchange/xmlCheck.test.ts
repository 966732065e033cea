// XML that is not well-formed is refused whole, at the place it goes wrong; topics may nest exactly as
// deep as a map holds, whatever other elements a format wraps them in.
import { strToU8, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { importBytes } from './importBytes';
import { decodeEntities } from './xml';

const enc = (s: string) => new TextEncoder().encode(s);
const opml = (body: string) => `<opml version="2.0"><body>${body}</body></opml>`;

describe('well-formedness', () => {
  test.each([
    ['a cut-off OPML body', 'cut.opml', '<opml><body><outline text="a"><outline text="b"/></body>', '(line 1, column 50): </body> closes <outline> (opened at line 1, column 13)'],
    ['a cut-off FreeMind map', 'cut.mm', '<map version="1.0.1">\n<node TEXT="a">\n<node TEXT="b"/>\n', '(line 4, column 1): the text ends inside <node> (opened at line 2, column 1)'],
    ['a reference to U+0000', 'nul.mm', '<map><node TEXT="a&#x0;b"/></map>', '(line 1, column 19): "&#x0;" refers to a character XML does not allow'],
    ['a reference to half a surrogate pair', 'half.opml', opml('<outline text="&#55296;"/>'), '(line 1, column 42): "&#55296;" refers to a character XML does not allow'],
    ['a reference to a control character in rich content', 'ctl.mm', '<map><node TEXT="a"><richcontent TYPE="NOTE"><p>&#1;</p></richcontent></node></map>', '(line 1, column 49): "&#1;" refers to a character XML does not allow'],
    ['a reference without digits', 'bad.opml', opml('<outline text="&#x;"/>'), '(line 1, column 42): "&#x;" is not a character reference'],
    ['a reference without its semicolon', 'bad.opml', opml('<outline text="&#65 b"/>'), '(line 1, column 42): "&#65 " is not a character reference'],
    ['a control character itself', 'ctl.opml', opml('\n<outline text="a\u0001"/>'), '(line 2, column 17): the character U+0001 is not allowed in XML'],
    ['an end tag that closes nothing', 'stray.opml', '<opml></opml></body>', '(line 1, column 14): </body> closes no element'],
    ['an end tag in another letter case', 'case.opml', opml('<outline text="a"></OUTLINE>'), '(line 1, column 45): </OUTLINE> closes <outline> (opened at line 1, column 27)'],
    ['a comment the file ends in', 'comment.opml', '<opml><body><!-- <outline text="a"/>', '(line 1, column 13): a comment is not closed'],
    ['a tag the file ends in', 'tag.mm', '<map><node TEXT="a>b"', '(line 1, column 6): the tag <node> is not closed'],
    ['a bare "<" in text', 'lt.opml', '<opml><head><title>1 < 2</title></head></opml>', '(line 1, column 22): "<" starts no tag (in text it is written &lt;)'],
    ['CR LF and lone CR end lines alike', 'lines.mm', '<map>\r\n<node>\r<node>\r\n</map>', '(line 4, column 1): </map> closes <node> (opened at line 3, column 1)'],
  ])('%s is refused with the line and column', (_what, name, text, where) => {
    expect(() => importBytes(name, enc(text))).toThrow(`The XML is not well-formed ${where}.`);
  });

  test.each([
    ['CDATA and comments are text, whatever they hold', 'a.mm', '<map><node TEXT="a"><!-- </node> &#0; --><richcontent TYPE="NOTE"><![CDATA[</p> &#x0; <]]></richcontent></node></map>', 'a'],
    ['a document type with an inner subset', 'a.opml', '<!DOCTYPE opml [<!ENTITY x "a>b"><!-- ] > --><!ELEMENT opml ANY>]><opml><body><outline text="a"/></body></opml>', 'a'],
    ['raw rich content need not pair its inner tags', 'a.mm', '<map><node TEXT=""><richcontent TYPE="NODE"><html><body>one<br>two</body></html></richcontent></node></map>', 'one\ntwo'],
    ['names in any letter case; named entities are the reader\u2019s', 'a.opml', '<OPML><BODY><OUTLINE text="&#X41;&nbsp;&unknown;"></OUTLINE></BODY></OPML>', 'A &unknown;'],
    ['a processing instruction and white space after the root', 'a.mm', '<?xml version="1.0"?>\n<map><?pi x?><node TEXT="a"/></map>\n\n', 'a'],
  ])('%s', (_what, name, text, title) => {
    const doc = importBytes(name, enc(text));
    expect(doc.nodes.get(doc.rootId)!.title).toBe(title);
  });

  test('references to characters XML cannot hold stay as written when decoded', () => {
    expect(decodeEntities('&#xD800;&#xdfff;&#1;&#xFFFE;&#9;&#x10FFFF;')).toBe('&#xD800;&#xdfff;&#1;&#xFFFE;\t\u{10FFFF}');
  });
});

describe('depth in topics', () => {
  const nested = (open: string, close: string, n: number) => open.repeat(n) + close.repeat(n);
  /** XMind's XML form wraps each level in three elements: the topic, its children and its group. */
  const xmindXml = (n: number) => {
    const level = '<topic><title>a</title><children><topics type="attached">';
    const inner = `${level.repeat(n - 1)}<topic><title>a</title></topic>${'</topics></children></topic>'.repeat(n - 1)}`;
    return zipSync({ 'content.xml': strToU8(`<xmap-content><sheet>${inner}</sheet></xmap-content>`) });
  };
  const xmindJson = (n: number) => {
    let t = '{"title":"a"}';
    for (let i = 1; i < n; i++) t = `{"title":"a","children":{"attached":[${t}]}}`;
    return zipSync({ 'content.json': strToU8(`[{"rootTopic":${t}}]`) });
  };
  // The map holds its root and 10,000 levels below it: 10,001 topics one inside another.
  const cases: [string, (n: number) => Uint8Array, number, number][] = [
    ['a FreeMind map', (n) => enc(`<map>${nested('<node TEXT="a">', '</node>', n)}</map>`), 10_001, 10_001],
    ['an OPML outline of one top outline', (n) => enc(opml(nested('<outline text="a">', '</outline>', n))), 10_001, 10_001],
    // Several top outlines get a new root above them: one level fewer is left.
    ['an OPML outline of two top outlines', (n) => enc(opml(`<outline text="b"/>${nested('<outline text="a">', '</outline>', n)}`)), 10_000, 10_002],
    ['an XMind workbook of the XML form', xmindXml, 10_001, 10_001],
    ['an XMind workbook of the JSON form', xmindJson, 10_001, 10_001],
  ];
  const ext = (what: string) => (what.includes('FreeMind') ? 'mm' : what.includes('OPML') ? 'opml' : 'xmind');

  test.each(cases)('%s nested as deep as a map holds imports whole; one level more is refused', (what, make, deepest, topics) => {
    const doc = importBytes(`deep.${ext(what)}`, make(deepest));
    expect(doc.nodes.size).toBe(topics);
    expect(() => importBytes(`deep.${ext(what)}`, make(deepest + 1))).toThrow('The outline is nested too deeply (more than 10,000 levels).');
  }, 120_000);

  test('elements that are not topics may nest only as deep as the formats wrap topics', () => {
    const text = `<opml><body>${nested('<x>', '</x>', 40_000)}</body></opml>`;
    expect(() => importBytes('deep.opml', enc(text))).toThrow(/^The XML is nested too deeply \(line 1, column \d+\): more than 30,067 elements inside one another\.$/);
  });
});
