// OPML outlines: titles, notes, task states and links of an outline tree, read and written through the
// interchange tree. The map's title travels in the head.
import { MapFileError } from '../mapFile';
import { forestToRoot, makeTopic, makeTree, type InterchangeTopic, type InterchangeTree } from './tree';
import { attrIn, attrsOf, childrenOf, elements, firstElement, parseXml, textOf, xmlEscape, type XmlNode } from './xml';

const NOT_OPML = 'Not an OPML file';

export function importOpml(text: string, title = 'Untitled'): InterchangeTree {
  const opml = firstElement(parseXml(text, { topic: 'outline' }), 'opml');
  if (!opml || !Array.isArray(opml.opml)) throw new MapFileError(NOT_OPML);
  const head = elements(opml, 'head')[0];
  const body = elements(opml, 'body')[0];
  const headTitle = head ? elements(head, 'title')[0] : undefined;
  const named = headTitle ? textOf(headTitle).trim() : '';
  const fallback = named !== '' ? named : title;

  const top: InterchangeTopic[] = [];
  // Parallel stacks: an outline element and the list its topic joins.
  const todo: XmlNode[] = [];
  const lists: InterchangeTopic[][] = [];
  if (body) pushOutlines(body, top, todo, lists);
  while (todo.length > 0) {
    const node = todo.pop()!;
    const siblings = lists.pop()!;
    const a = attrsOf(node);
    const t = makeTopic(attrIn(a, 'text') ?? attrIn(a, 'title') ?? '');
    const note = attrIn(a, '_note');
    if (note) t.notes = note;
    const status = attrIn(a, '_status');
    if (status === 'checked' || status === 'unchecked') t.task = { checked: status === 'checked' };
    const url = attrIn(a, 'url') || attrIn(a, 'htmlUrl');
    if (url) t.href = url;
    siblings.push(t);
    pushOutlines(node, t.children, todo, lists);
  }
  return makeTree(top.length === 0 ? makeTopic(fallback) : forestToRoot(top, fallback));
}

/** The outline children of `node`, last first, each with the list its topic joins. */
function pushOutlines(node: XmlNode, list: InterchangeTopic[], todo: XmlNode[], lists: InterchangeTopic[][]): void {
  const kids = childrenOf(node);
  for (let i = kids.length - 1; i >= 0; i--) {
    const c = kids[i]!;
    if (Object.hasOwn(c, 'outline')) {
      todo.push(c);
      lists.push(list);
    }
  }
}

export function exportOpml(tree: InterchangeTree): string {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<opml version="2.0">',
    '  <head>',
    `    <title>${xmlEscape(tree.root.title.replace(/\r\n|\r|\n/g, ' '))}</title>`,
    '  </head>',
    '  <body>',
  ];
  writeNested(tree.root, 4, lines, 'outline', (t) => {
    let a = ` text="${xmlEscape(t.title)}"`;
    if (t.notes !== undefined) a += ` _note="${xmlEscape(t.notes)}"`;
    if (t.task) a += ` _status="${t.task.checked ? 'checked' : 'unchecked'}"`;
    if (t.href !== undefined) a += ` type="link" url="${xmlEscape(t.href)}"`;
    return { attrs: a, inner: [] };
  });
  lines.push('  </body>', '</opml>', '');
  return lines.join('\n');
}

/**
 * Writes a topic tree as nested elements, iteratively: each topic opens an element with its
 * attributes, then its inner lines, then its children two spaces deeper; an element with neither
 * closes itself.
 */
export function writeNested(
  root: InterchangeTopic,
  indent: number,
  lines: string[],
  tag: string,
  describe: (t: InterchangeTopic, depth: number, index: number) => { attrs: string; inner: string[] },
): void {
  const stack: ([InterchangeTopic, number, number] | string)[] = [[root, 0, 0]];
  while (stack.length > 0) {
    const item = stack.pop()!;
    if (typeof item === 'string') {
      lines.push(item);
      continue;
    }
    const [t, depth, index] = item;
    const pad = ' '.repeat(indent + 2 * depth);
    const { attrs, inner } = describe(t, depth, index);
    if (t.children.length === 0 && inner.length === 0) {
      lines.push(`${pad}<${tag}${attrs}/>`);
      continue;
    }
    lines.push(`${pad}<${tag}${attrs}>`);
    for (const l of inner) lines.push(`${pad}  ${l}`);
    stack.push(`${pad}</${tag}>`);
    for (let i = t.children.length - 1; i >= 0; i--) stack.push([t.children[i]!, depth + 1, i]);
  }
}
