// A band's markup written as text from topic kinds is the markup of the topics' own elements, as
// the export strips them: checked on a map whose one changing topic takes every part a topic shows.
import { describe, expect, test } from 'vitest';
import { layoutBranchPaths, layoutTopicElements } from '../../editor/map/layoutTopics';
import { laidOut, mapOf } from '../../editor/map/testMaps';
import { makeDocument, type Topic } from '../../editor/model';
import { BandMarkup, classesIn, compileTemplate, fillTemplate, stripScreenState, token } from './bandMarkup';

const XHTML = 'http://www.w3.org/1999/xhtml';
const SVG = 'http://www.w3.org/2000/svg';

/** A node as plain data: its name, attributes (inline styles as the page writes them) and contents. */
function shape(node: Node): unknown {
  if (!(node instanceof Element) && node.nodeType !== 1) return node.nodeType === 3 ? { text: node.textContent } : null;
  const el = node as Element;
  const attributes = Object.fromEntries(
    // Namespace declarations are the parser's, not attributes of the element.
    [...el.attributes].filter((a) => a.name !== 'xmlns').map((a) => [a.name, a.name === 'style' ? normalStyle(a.value) : a.value]).sort(([a], [b]) => (a! < b! ? -1 : 1)),
  );
  // The test page's serialiser writes some names in capitals.
  return { ns: el.namespaceURI, name: el.localName.toLowerCase(), attributes, children: [...el.childNodes].map(shape).filter((c) => c !== null) };
}

function normalStyle(value: string): string {
  const scratch = document.createElement('div');
  scratch.setAttribute('style', value);
  return scratch.style.cssText;
}

/** Markup of a namespace's elements read back as the engine reads a band. */
function parsed(markup: string, ns: string): Node[] {
  const root = new DOMParser().parseFromString(`<g xmlns="${ns}">${markup}</g>`, 'application/xml').documentElement;
  return [...root.childNodes];
}

describe('band markup', () => {
  const long = 'n'.repeat(260);
  test.each<[string, Partial<Topic>]>([
    ['a plain title', {}],
    ['markup characters in the title', { title: '<b>"Tom" & \'Jerry\'</b> > 1' }],
    ['an empty title', { title: '' }],
    ['a blank title', { title: '   ' }],
    ['a title of two lines and letters past the basic plane', { title: 'Łódź\n𝄞 and back' }],
    ['an open task at half way, with a priority', { task: { checked: false, progress: 50 }, priority: 2 }],
    ['a done task', { task: { checked: true, progress: 100 } }],
    ['a link that may be opened', { href: 'https://example.com/?a=1&b="2"' }],
    ['a link that may not', { href: 'javascript:alert(1)' }],
    ['long notes', { notes: long }],
    ['an image', { image: { src: 'data:image/png;base64,AAAA', w: 120, h: 80 } }],
    ['an image alone', { title: '', image: { src: 'data:image/png;base64,AAAA', w: 120, h: 80 } }],
    ['tags', { tags: ['one', 'a & b'] }],
    ['collapsed with children', { collapsed: true }],
  ])('%s', (_name, fields) => {
    // X has children (its fold shows when collapsed); its siblings and their kinds share templates.
    const base = mapOf(['Root', [['A', [['X', ['X1', 'X2']], 'Y', 'Z']], ['B&"<', [['B1+', ['B2']]]], 'C']]);
    const doc = makeDocument({
      id: 'doc',
      rootId: 'Root',
      layout: 'balanced',
      nodes: [...base.nodes.values()].map((t) => (t.id === 'X' ? { ...t, ...fields } : t)),
    });
    const layout = laidOut(doc);
    const holder = document.createElement('div');
    holder.append(...layoutTopicElements(doc, layout));
    stripScreenState(holder);
    const edges = layoutBranchPaths(layout);

    const classes = new Set<string>();
    const writer = new BandMarkup(doc, layout);
    // Twice: the second time every kind's template is made already.
    for (let i = 0; i < 2; i++) {
      expect(parsed(writer.topics(layout.order, classes), XHTML).map(shape)).toEqual([...holder.children].map(shape));
      expect(parsed(writer.branches(layout.order, classes), SVG).map(shape)).toEqual(edges.map(shape));
    }
    const wanted = classesIn(holder, new Set());
    for (const e of edges) classesIn(e, wanted);
    wanted.delete('');
    expect([...classes].sort()).toEqual([...wanted].sort());
  });

  test('a template fills each slot where its token was, and names a slot its markup lacks', () => {
    const t = compileTemplate(`<a b="${token('x')}">${token('y')}</a>${token('x')}${token('other')}`, ['x', 'y']);
    expect(fillTemplate(t, { x: '1', y: '2' })).toBe(`<a b="1">2</a>1${token('other')}`);
    expect(() => compileTemplate('<a/>', ['x'])).toThrow('No slot "x" in the markup');
  });
});
