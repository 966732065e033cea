// One outline row: guides, chevron, drag handle and the body with the topic's image, task box,
// priority, title, tags, progress and icons. Built once per shown row and brought up to date by
// touching only what changed; the title element stays the same node, so a title being edited in
// it survives every update. Every text from the document goes in as text, never as markup.
import { translate } from '../messages/messages';
import { isImageOnly, type Topic } from '../model';
import {
  icon,
  linkIcon,
  notesIcon,
  priorityBadge,
  progressMeta,
  setAttr,
  taskBox,
  titleText,
  titleTextOf,
  topicElementId,
} from '../map/topicElement';

/** Everything a row shows; two equal states show the same row. */
export interface RowState {
  readonly topic: Topic;
  /** Counted from the shown root, which has depth 0. */
  readonly depth: number;
  readonly selected: boolean;
  readonly editing: boolean;
  /** Matches the open search. */
  readonly hit: boolean;
  /** The current search hit. */
  readonly current: boolean;
}

const IMAGE = 'M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9.5h.01';

export function createRowElement(s: RowState): HTMLElement {
  const el = document.createElement('div');
  const id = s.topic.id;
  el.setAttribute('data-row', id);
  el.id = topicElementId(id, 'r');
  el.setAttribute('role', 'treeitem');
  const title = document.createElement('span');
  title.className = 'qv-row__title';
  title.setAttribute('data-flip', id);
  title.setAttribute('data-title', id);
  title.textContent = titleText(s.topic.title);
  const body = document.createElement('div');
  body.className = 'qv-row__body';
  el.append(body);
  writeLead(el, s);
  fillBody(body, title, s.topic);
  writeFrame(el, s);
  return el;
}

/** Brings a row made for `prev` up to date with `next`. */
export function updateRowElement(el: HTMLElement, next: RowState, prev: RowState): void {
  const a = prev.topic;
  const b = next.topic;
  if (a !== b) {
    const body = el.querySelector<HTMLElement>(':scope > .qv-row__body');
    const title = titleElementOf(el);
    if (body && title) {
      // Replaced only when it reads differently, so the caret of a title being typed stays put.
      if (a.title !== b.title && titleTextOf(title) !== b.title) title.textContent = titleText(b.title);
      if (a.task !== b.task || a.priority !== b.priority || a.href !== b.href || a.notes !== b.notes || a.tags !== b.tags || a.image !== b.image) {
        fillBody(body, title, b);
      }
    }
  }
  if (a.childIds.length !== b.childIds.length || a.collapsed !== b.collapsed || (prev.depth === 0) !== (next.depth === 0)) writeLead(el, next);
  writeFrame(el, next);
}

/** The row's title element (the title editor's field while it is live). */
export function titleElementOf(row: HTMLElement): HTMLElement | null {
  return row.querySelector<HTMLElement>(':scope > .qv-row__body > .qv-row__title');
}

const OWN_CLASSES = ['qv-row', 'qv-row--root', 'qv-row--image-only', 'is-selected', 'is-editing', 'is-hit', 'is-current'];

function writeFrame(el: HTMLElement, s: RowState): void {
  const t = s.topic;
  const classes = ['qv-row'];
  if (s.depth === 0) classes.push('qv-row--root');
  if (!s.editing && isImageOnly(t)) classes.push('qv-row--image-only');
  if (s.selected) classes.push('is-selected');
  if (s.editing) classes.push('is-editing');
  if (s.hit) classes.push('is-hit');
  if (s.current) classes.push('is-current');
  // Classes that other parts of the page add (the assistant's change mark, a file drop target) stay.
  for (const own of OWN_CLASSES) if (!classes.includes(own) && el.classList.contains(own)) el.classList.remove(own);
  for (const c of classes) if (!el.classList.contains(c)) el.classList.add(c);
  setAttr(el, 'aria-level', String(s.depth + 1));
  setAttr(el, 'aria-selected', String(s.selected));
  setAttr(el, 'aria-expanded', t.childIds.length > 0 ? String(!t.collapsed) : null);
  if (el.style.getPropertyValue('--depth') !== String(s.depth)) el.style.setProperty('--depth', String(s.depth));
}

/** Guides, chevron and drag handle; the shown root's row has none of them. */
function writeLead(el: HTMLElement, s: RowState): void {
  for (const old of el.querySelectorAll(':scope > .qv-row__guides, :scope > .qv-row__chev, :scope > .qv-row__dot')) old.remove();
  if (s.depth === 0) return;
  const t = s.topic;
  const kids = t.childIds.length > 0;
  const guides = document.createElement('span');
  guides.className = 'qv-row__guides';
  guides.setAttribute('aria-hidden', 'true');
  const chev = document.createElement('button');
  chev.type = 'button';
  chev.className = 'qv-row__chev';
  chev.tabIndex = -1;
  chev.setAttribute('data-toggle', t.id);
  chev.setAttribute('aria-label', translate(t.collapsed ? 'node.expand' : 'node.collapse'));
  chev.setAttribute('data-hidden', String(!kids));
  chev.setAttribute('data-open', String(!t.collapsed));
  const dot = document.createElement('span');
  dot.className = 'qv-row__dot';
  dot.setAttribute('data-handle', t.id);
  dot.setAttribute('data-collapsed', String(kids && t.collapsed));
  dot.setAttribute('aria-hidden', 'true');
  el.prepend(guides, chev, dot);
}

/** Fills the body around the title element, which is never taken out (it may hold the focus). */
function fillBody(body: HTMLElement, title: HTMLElement, t: Topic): void {
  const before: (HTMLElement | null)[] = [];
  if (t.image && isImageOnly(t)) {
    const img = document.createElement('img');
    img.className = 'qv-row__img';
    img.src = t.image.src;
    img.width = t.image.w;
    img.height = t.image.h;
    img.alt = translate('node.image');
    img.draggable = false;
    before.push(img);
  }
  before.push(taskBox('qv-row', t), priorityBadge('qv-row', t));
  const after: (HTMLElement | null)[] = [];
  for (const tag of t.tags) {
    const chip = document.createElement('span');
    chip.className = 'qv-tag qv-row__tag';
    chip.textContent = tag;
    after.push(chip);
  }
  after.push(progressMeta('qv-row', t));
  if (t.image && !isImageOnly(t)) {
    const pic = document.createElement('span');
    pic.className = 'qv-row__icon';
    pic.title = translate('node.image');
    pic.setAttribute('aria-label', translate('node.image'));
    pic.setAttribute('data-notes', t.id);
    pic.append(icon(IMAGE));
    after.push(pic);
  }
  after.push(linkIcon('qv-row', t), notesIcon('qv-row', t));
  for (const child of [...body.children]) if (child !== title) child.remove();
  if (title.parentNode !== body) body.append(title);
  title.before(...before.filter((p): p is HTMLElement => p !== null));
  title.after(...after.filter((p): p is HTMLElement => p !== null));
}
