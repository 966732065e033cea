// FreeMind maps: titles, notes as HTML, links, folding, priority and task icons, tags as attributes
// and arrow links, read and written through the interchange tree. The layout survives only as the
// side of each main branch.
import { MapFileError } from '../mapFile';
import { writeNested } from './opml';
import { makeTopic, makeTree, walkTree, type InterchangeTopic, type InterchangeTree } from './tree';
import { attr, attrIn, attrsOf, childrenOf, elements, firstElement, htmlToText, nameOf, notesToHtml, parseXml, rawText, xmlEscape, type XmlNode } from './xml';

const NOT_FREEMIND = 'Not a FreeMind map';

export function importFreeMind(text: string, title = 'Untitled'): InterchangeTree {
  const map = firstElement(parseXml(text, { upperAttributes: true, rawElements: ['richcontent'], topic: 'node' }), 'map');
  const rootNode = map ? elements(map, 'node')[0] : undefined;
  if (!rootNode) throw new MapFileError(NOT_FREEMIND);
  const tree = makeTree(makeTopic(''));
  let auto = 0;
  // Only a node's own ID can be an arrow's target, never a key made up for a node without one.
  const named = new Set<string>();
  // Parallel stacks: a node element and the topic its topic joins (null for the root).
  const todo: XmlNode[] = [rootNode];
  const parents: (InterchangeTopic | null)[] = [null];
  const kids: XmlNode[] = [];
  while (todo.length > 0) {
    const node = todo.pop()!;
    const parent = parents.pop()!;
    const a = attrsOf(node);
    const t = makeTopic(attrIn(a, 'TEXT') ?? '');
    const id = attrIn(a, 'ID');
    if (id !== undefined) named.add(id);
    t.key = id ?? `_auto${auto++}`;
    if (parent) parent.children.push(t);
    else tree.root = t;
    const link = attrIn(a, 'LINK');
    if (link) t.href = link;
    const folded = attrIn(a, 'FOLDED') === 'true';
    let tags: string[] | undefined;
    kids.length = 0;
    for (const c of childrenOf(node)) {
      switch (nameOf(c)) {
        case 'node':
          kids.push(c);
          break;
        case 'richcontent': {
          const type = (attr(c, 'TYPE') ?? '').toUpperCase();
          if (type === 'NODE' && t.title === '') t.title = htmlToText(rawText(c));
          else if (type === 'NOTE') {
            const notes = htmlToText(rawText(c));
            if (notes !== '') t.notes = notes;
          }
          break;
        }
        case 'icon': {
          const icon = attr(c, 'BUILTIN') ?? '';
          const prio = icon.startsWith('full-') ? /^full-(\d)$/.exec(icon) : null;
          if (prio && t.priority === undefined) t.priority = Math.min(3, Math.max(1, Number(prio[1]))) as 1 | 2 | 3;
          else if (icon === 'button_ok' || icon === 'checked') t.task = { checked: true };
          else if (icon === 'unchecked' && !t.task) t.task = { checked: false };
          break;
        }
        case 'attribute': {
          const ca = attrsOf(c);
          const name = (attrIn(ca, 'NAME') ?? '').toLowerCase();
          if (name !== 'tag' && name !== 'tags') break;
          for (const piece of (attrIn(ca, 'VALUE') ?? '').split(',')) {
            const tag = piece.trim();
            if (tag !== '') (tags ??= []).push(tag);
          }
          break;
        }
        case 'arrowlink': {
          const ca = attrsOf(c);
          const to = attrIn(ca, 'DESTINATION');
          if (to === undefined) break;
          const label = attrIn(ca, 'MIDDLE_LABEL');
          tree.relationships.push(label ? { from: t.key, to, label } : { from: t.key, to });
          break;
        }
      }
    }
    if (tags !== undefined) t.tags = tags;
    if (folded && kids.length > 0) t.collapsed = true;
    for (let i = kids.length - 1; i >= 0; i--) {
      todo.push(kids[i]!);
      parents.push(t);
    }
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
