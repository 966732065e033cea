// FreeMind maps: titles, notes as HTML, links, folding, priority and task icons, tags as attributes
// and arrow links, read and written through the interchange tree. The layout survives only as the
// side of each main branch.
import { MapFileError } from '../mapFile';
import { writeNested } from './opml';
import { makeTopic, makeTree, walkTree, type InterchangeTopic, type InterchangeTree } from './tree';
import { attr, childrenOf, elements, firstElement, htmlToText, notesToHtml, parseXml, rawText, xmlEscape, type XmlNode } from './xml';

const NOT_FREEMIND = 'Not a FreeMind map';

export function importFreeMind(text: string, title = 'Untitled'): InterchangeTree {
  const map = firstElement(parseXml(text, { upperAttributes: true, rawElements: ['richcontent'] }), 'map');
  const rootNode = map ? elements(map, 'node')[0] : undefined;
  if (!rootNode) throw new MapFileError(NOT_FREEMIND);
  const tree = makeTree(makeTopic(''));
  let auto = 0;
  // Only a node's own ID can be an arrow's target, never a key made up for a node without one.
  const named = new Set<string>();
  const stack: [XmlNode, InterchangeTopic | null][] = [[rootNode, null]];
  while (stack.length > 0) {
    const [node, parent] = stack.pop()!;
    const t = makeTopic(attr(node, 'TEXT') ?? '');
    const id = attr(node, 'ID');
    if (id !== undefined) named.add(id);
    t.key = id ?? `_auto${auto++}`;
    if (parent) parent.children.push(t);
    else tree.root = t;
    const link = attr(node, 'LINK');
    if (link) t.href = link;
    const folded = attr(node, 'FOLDED') === 'true';
    const tags: string[] = [];
    const kids: XmlNode[] = [];
    for (const c of childrenOf(node)) {
      if (Object.hasOwn(c, 'node')) kids.push(c);
      else if (Object.hasOwn(c, 'richcontent')) {
        const type = (attr(c, 'TYPE') ?? '').toUpperCase();
        if (type === 'NODE' && t.title === '') t.title = htmlToText(rawText(c));
        else if (type === 'NOTE') {
          const notes = htmlToText(rawText(c));
          if (notes !== '') t.notes = notes;
        }
      } else if (Object.hasOwn(c, 'icon')) {
        const icon = attr(c, 'BUILTIN') ?? '';
        const prio = /^full-(\d)$/.exec(icon);
        if (prio && t.priority === undefined) t.priority = Math.min(3, Math.max(1, Number(prio[1]))) as 1 | 2 | 3;
        else if (icon === 'button_ok' || icon === 'checked') t.task = { checked: true };
        else if (icon === 'unchecked' && !t.task) t.task = { checked: false };
      } else if (Object.hasOwn(c, 'attribute')) {
        const name = (attr(c, 'NAME') ?? '').toLowerCase();
        if (name !== 'tag' && name !== 'tags') continue;
        for (const piece of (attr(c, 'VALUE') ?? '').split(',')) {
          const tag = piece.trim();
          if (tag !== '') tags.push(tag);
        }
      } else if (Object.hasOwn(c, 'arrowlink')) {
        const to = attr(c, 'DESTINATION');
        if (to === undefined) continue;
        const label = attr(c, 'MIDDLE_LABEL');
        tree.relationships.push(label ? { from: t.key, to, label } : { from: t.key, to });
      }
    }
    if (tags.length > 0) t.tags = tags;
    if (folded && kids.length > 0) t.collapsed = true;
    for (let i = kids.length - 1; i >= 0; i--) stack.push([kids[i]!, t]);
  }
  tree.relationships = tree.relationships.filter((r) => named.has(r.to));
  if (tree.root.title === '') tree.root.title = title;
  return tree;
}

export function exportFreeMind(tree: InterchangeTree): string {
  const ids = new Map<InterchangeTopic, string>();
  const byKey = new Map<string, string>();
  let n = 0;
  walkTree(tree.root, (t) => {
    const id = `ID_${++n}`;
    ids.set(t, id);
    if (t.key !== undefined && !byKey.has(t.key)) byKey.set(t.key, id);
  });
  const arrows = new Map<string, { to: string; label?: string }[]>();
  for (const r of tree.relationships) {
    const from = byKey.get(r.from);
    const to = byKey.get(r.to);
    if (from === undefined || to === undefined) continue;
    const list = arrows.get(from) ?? [];
    list.push(r.label ? { to, label: r.label } : { to });
    arrows.set(from, list);
  }
  const branches = tree.root.children.length;
  const layout = tree.layout ?? 'balanced';
  const side = (index: number): string => {
    if (layout === 'logic-left') return 'left';
    if (layout === 'balanced' && index >= Math.ceil(branches / 2)) return 'left';
    return 'right';
  };
  const lines = ['<map version="1.0.1">'];
  writeNested(tree.root, 2, lines, 'node', (t, depth, index) => {
    const id = ids.get(t)!;
    let a = ` ID="${id}" TEXT="${xmlEscape(t.title)}"`;
    if (depth === 1) a += ` POSITION="${side(index)}"`;
    if (t.collapsed && t.children.length > 0) a += ' FOLDED="true"';
    if (t.href !== undefined) a += ` LINK="${xmlEscape(t.href)}"`;
    const inner: string[] = [];
    if (t.notes !== undefined) inner.push(`<richcontent TYPE="NOTE">${notesToHtml(t.notes)}</richcontent>`);
    if (t.priority !== undefined) inner.push(`<icon BUILTIN="full-${t.priority}"/>`);
    if (t.task) inner.push(`<icon BUILTIN="${t.task.checked ? 'button_ok' : 'unchecked'}"/>`);
    for (const tag of t.tags ?? []) inner.push(`<attribute NAME="tag" VALUE="${xmlEscape(tag)}"/>`);
    for (const r of arrows.get(id) ?? []) {
      inner.push(`<arrowlink DESTINATION="${r.to}"${r.label ? ` MIDDLE_LABEL="${xmlEscape(r.label)}"` : ''}/>`);
    }
    return { attrs: a, inner };
  });
  lines.push('</map>', '');
  return lines.join('\n');
}
