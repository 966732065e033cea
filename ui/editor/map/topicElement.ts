// The map's topic element: builds the box of one topic and brings it up to date when the topic,
// its depth or its selection state changes, touching only the parts that changed.
import { safeLinkTarget } from '../../platform/links';
import { isImageOnly, type Topic } from '../model';
import { translate } from '../messages/messages';

/** Everything a topic element shows; two equal states show the same element. */
export interface TopicElementState {
  readonly topic: Topic;
  /** Counted from the shown root. */
  readonly depth: number;
  /** For a collapsed topic, the number of all its descendants; 0 otherwise. */
  readonly hidden: number;
  readonly selected: boolean;
  readonly editing: boolean;
}

/** "qv-n-" and the identifier with every character other than A–Z, a–z, 0–9, "_" and "-" as "_". */
export function topicElementId(id: string, view: 'n' | 'r' = 'n'): string {
  return `qv-${view}-${id.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

export function createTopicElement(s: TopicElementState): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('data-id', s.topic.id);
  el.id = topicElementId(s.topic.id);
  el.setAttribute('role', 'treeitem');
  const title = document.createElement('span');
  title.className = 'qv-node__title';
  title.setAttribute('data-flip', s.topic.id);
  title.textContent = titleText(s.topic.title);
  const row = document.createElement('div');
  row.className = 'qv-node__row';
  el.append(row);
  fillRow(row, title, s.topic);
  // A new element has none of the parts the writers below replace: they are only added.
  addImage(el, s.topic);
  addTags(el, s.topic);
  addFold(el, s);
  const frame = frameOf(s);
  el.className = frame.classes.join(' ');
  for (const [name, value] of frame.attributes) if (value !== null) el.setAttribute(name, value);
  return el;
}

/** Brings an element made for `prev` up to date with `next`. */
export function updateTopicElement(el: HTMLElement, next: TopicElementState, prev: TopicElementState): void {
  const a = prev.topic;
  const b = next.topic;
  // An element kept from another topic is written through for this one.
  const other = a.id !== b.id;
  if (other) {
    el.setAttribute('data-id', b.id);
    el.id = topicElementId(b.id);
    el.className = '';
    for (const name of FOREIGN_ATTRIBUTES) el.removeAttribute(name);
    el.querySelector(':scope > .qv-node__row > .qv-node__title')?.setAttribute('data-flip', b.id);
  }
  if (a !== b) {
    const row = el.querySelector<HTMLElement>(':scope > .qv-node__row');
    const title = row?.querySelector<HTMLElement>(':scope > .qv-node__title');
    if (row && title) {
      // The title element stays the same node, so a title being edited inside it survives; its text
      // is replaced only when it reads differently, so the caret of a title being typed stays put.
      if (a.title !== b.title && titleTextOf(title) !== b.title) title.textContent = titleText(b.title);
      if (other || a.task !== b.task || a.priority !== b.priority || a.href !== b.href || a.notes !== b.notes) fillRow(row, title, b);
    }
    if (other || a.image !== b.image) writeImage(el, b);
    if (other || a.tags !== b.tags) writeTags(el, b);
  }
  if (a !== b || prev.depth !== next.depth || prev.hidden !== next.hidden) writeFold(el, next);
  writeFrame(el, next);
}

/** The classes and attributes of the box itself; null for an attribute it does not carry. */
function frameOf(s: TopicElementState): { classes: string[]; attributes: [string, string | null][] } {
  const t = s.topic;
  const hasKids = t.childIds.length > 0;
  const classes = ['qv-node', s.depth === 0 ? 'qv-node--l0' : s.depth === 1 ? 'qv-node--l1' : 'qv-node--ln'];
  if (s.selected) classes.push('is-selected');
  if (s.editing) classes.push('is-editing');
  if (hasKids) classes.push('qv-node--parent');
  if (t.collapsed) classes.push('qv-node--collapsed');
  if (!s.editing && isImageOnly(t)) classes.push('qv-node--image-only');
  const attributes: [string, string | null][] = [
    ['aria-level', String(s.depth + 1)],
    ['aria-selected', String(s.selected)],
    ['aria-expanded', hasKids ? String(!t.collapsed) : null],
    ['aria-label', labelOf(t) || translate('node.empty')],
  ];
  return { classes, attributes };
}

/** Classes and attributes of the box itself; each is written only when it differs. */
function writeFrame(el: HTMLElement, s: TopicElementState): void {
  const { classes, attributes } = frameOf(s);
  // Classes that other parts of the page add (search hits, drop targets) are kept.
  for (const own of OWN_CLASSES) if (!classes.includes(own) && el.classList.contains(own)) el.classList.remove(own);
  for (const c of classes) if (!el.classList.contains(c)) el.classList.add(c);
  for (const [name, value] of attributes) setAttr(el, name, value);
}

/** Attributes that other parts of the page put on a topic's element. */
const FOREIGN_ATTRIBUTES = ['data-side', 'data-dragging', 'style'];

const OWN_CLASSES = [
  'qv-node--l0',
  'qv-node--l1',
  'qv-node--ln',
  'is-selected',
  'is-editing',
  'qv-node--parent',
  'qv-node--collapsed',
  'qv-node--image-only',
];

/** The topic's label: its title when not blank, else the image message when it has an image. */
function labelOf(t: Topic): string {
  if (t.title.trim() !== '') return t.title;
  return t.image ? translate('node.image') : '';
}

/** An empty title holds a zero-width space so that the row keeps its line height. */
export function titleText(title: string): string {
  return title === '' ? '\u200b' : title;
}

/** The title a title element shows: its text without zero-width spaces and one trailing line break. */
export function titleTextOf(el: HTMLElement): string {
  return (el.textContent ?? '').replace(/\u200b/g, '').replace(/\n$/, '');
}

function fillRow(row: HTMLElement, title: HTMLElement, t: Topic): void {
  const parts = [taskBox('qv-node', t), priorityBadge('qv-node', t), title, progressMeta('qv-node', t), linkIcon('qv-node', t), notesIcon('qv-node', t)];
  row.replaceChildren(...parts.filter((p): p is HTMLElement => p !== null));
}

/** The task box of a topic with a task ("{block}__task"), else null; the map and the outline share it. */
export function taskBox(block: string, t: Topic): HTMLElement | null {
  if (!t.task) return null;
  const box = document.createElement('span');
  box.className = `${block}__task`;
  box.setAttribute('data-task', t.id);
  box.setAttribute('data-checked', String(t.task.checked));
  box.setAttribute('role', 'checkbox');
  box.setAttribute('aria-checked', String(t.task.checked));
  box.setAttribute('aria-label', translate(t.task.checked ? 'node.done' : 'node.todo'));
  box.append(icon(t.task.checked ? ICONS.checked : ICONS.box));
  return box;
}

/** "P" and the priority ("{block}__prio"), else null. */
export function priorityBadge(block: string, t: Topic): HTMLElement | null {
  if (t.priority === undefined) return null;
  const prio = document.createElement('span');
  prio.className = `${block}__prio`;
  prio.textContent = `P${t.priority}`;
  return prio;
}

/** The progress of an unchecked task with a non-zero progress ("{block}__meta"), else null. */
export function progressMeta(block: string, t: Topic): HTMLElement | null {
  if (!t.task || t.task.checked || !t.task.progress) return null;
  const meta = document.createElement('span');
  meta.className = `${block}__meta`;
  meta.textContent = `${t.task.progress}%`;
  return meta;
}

/** The link icon ("{block}__icon"), active ("data-link") only for the schemes that may be opened. */
export function linkIcon(block: string, t: Topic): HTMLElement | null {
  if (t.href === undefined) return null;
  const link = document.createElement('span');
  link.className = `${block}__icon`;
  link.title = t.href;
  link.setAttribute('aria-label', translate('node.link'));
  if (safeLinkTarget(t.href) !== null) link.setAttribute('data-link', t.id);
  link.append(icon(ICONS.link));
  return link;
}

/** The notes icon ("{block}__icon") with the notes as its tooltip, else null. */
export function notesIcon(block: string, t: Topic): HTMLElement | null {
  if (t.notes === undefined) return null;
  const notes = document.createElement('span');
  notes.className = `${block}__icon`;
  notes.setAttribute('data-notes', t.id);
  notes.setAttribute('aria-label', translate('node.notes'));
  notes.title = notesTip(t.notes);
  notes.append(icon(ICONS.notes));
  return notes;
}

/** A topic's notes as a tooltip: cut to 200 characters followed by "…" when longer. */
export function notesTip(notes: string): string {
  return notes.length > 200 ? `${notes.slice(0, 200)}…` : notes;
}

function writeImage(el: HTMLElement, t: Topic): void {
  el.querySelector(':scope > .qv-node__img')?.remove();
  addImage(el, t);
}

function addImage(el: HTMLElement, t: Topic): void {
  if (!t.image) return;
  const img = document.createElement('img');
  img.className = 'qv-node__img';
  img.src = t.image.src;
  img.width = t.image.w;
  img.height = t.image.h;
  img.alt = '';
  img.draggable = false;
  el.prepend(img);
}

function writeTags(el: HTMLElement, t: Topic): void {
  el.querySelector(':scope > .qv-node__tags')?.remove();
  addTags(el, t);
}

function addTags(el: HTMLElement, t: Topic): void {
  if (t.tags.length === 0) return;
  const tags = document.createElement('div');
  tags.className = 'qv-node__tags';
  for (const tag of t.tags) {
    const chip = document.createElement('span');
    chip.className = 'qv-tag';
    chip.textContent = tag;
    tags.append(chip);
  }
  el.querySelector(':scope > .qv-node__row')?.after(tags);
}

/** The fold button of a topic with children that is not the shown root. */
function writeFold(el: HTMLElement, s: TopicElementState): void {
  el.querySelector(':scope > .qv-node__fold')?.remove();
  addFold(el, s);
}

function addFold(el: HTMLElement, s: TopicElementState): void {
  const t = s.topic;
  if (t.childIds.length === 0 || s.depth === 0) return;
  const fold = document.createElement('button');
  fold.type = 'button';
  fold.className = 'qv-node__fold';
  fold.tabIndex = -1;
  fold.setAttribute('data-fold', t.id);
  if (t.collapsed) {
    fold.textContent = String(s.hidden);
    fold.setAttribute('aria-label', translate('node.expandN', { n: s.hidden }));
  } else {
    fold.append(icon(ICONS.minus));
    fold.setAttribute('aria-label', translate('node.collapse'));
  }
  el.append(fold);
}

export function setAttr(el: Element, name: string, value: string | null): void {
  if (value === null) {
    if (el.hasAttribute(name)) el.removeAttribute(name);
  } else if (el.getAttribute(name) !== value) {
    el.setAttribute(name, value);
  }
}

const SVG_NS = 'http://www.w3.org/2000/svg';

/** Path data of the small icons, on a 24 × 24 grid. */
export const ICONS = {
  box: 'M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z',
  checked: 'M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1zM8 12l3 3 5-6',
  link: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1',
  notes: 'M6 3h9l4 4v14H6zM9 12h7M9 16h7',
  minus: 'M6 12h12',
} as const;

/** A small stroked icon from path data on a 24 × 24 grid: a copy of one made once per path. */
export function icon(d: string): SVGSVGElement {
  let made = icons.get(d);
  if (made === undefined) icons.set(d, (made = makeIcon(d)));
  return made.cloneNode(true) as SVGSVGElement;
}

const icons = new Map<string, SVGSVGElement>();

function makeIcon(d: string): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', d);
  svg.append(path);
  return svg;
}
