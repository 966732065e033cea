// The topics and branches of a band of the map's picture as markup text, written from the layout.
// Building every topic's element and serialising it was most of a large map's export, though most
// topics differ only in their identifier, title, side and place: each kind of topic (its depth, its
// children, fold, task and priority) is built as the map builds it and serialised once, with tokens
// where those four go, and each topic of the kind is that text with its own values. A topic with
// parts of its own (a link, notes, an image, tags, a blank title) is built and serialised whole.
import { branchPathElement, hiddenOf, layoutBranch, layoutTopicElement, topicPlacement } from '../../editor/map/layoutTopics';
import type { LayoutResult } from '../../editor/layout';
import type { MapDocument, Topic } from '../../editor/model';

const STATE_CLASSES = ['is-selected', 'is-hit', 'is-current', 'is-dim', 'is-editing', 'is-armed', 'is-changed'];

/** Selection, search, drop and editing marks, hit areas, handles and idle fold buttons are the screen's, not the map's. */
export function stripScreenState(copy: Element): void {
  for (const el of copy.querySelectorAll(STATE_CLASSES.map((c) => `.${c}`).join(','))) el.classList.remove(...STATE_CLASSES);
  for (const el of copy.querySelectorAll('[data-selected]')) el.removeAttribute('data-selected');
  for (const el of copy.querySelectorAll('svg .qv-hit, .qv-rel__handle, [data-export="skip"]')) el.remove();
  for (const el of copy.querySelectorAll('[contenteditable]')) el.removeAttribute('contenteditable');
  for (const el of copy.querySelectorAll('.qv-node:not(.qv-node--collapsed) > .qv-node__fold')) el.remove();
}

/**
 * Markup with named slots: the text between them and the slot each gap takes, in order. A slot is
 * written into a template's text as `token(name)`, characters no serialised markup of ours holds.
 */
export interface Template<K extends string> {
  readonly parts: readonly string[];
  readonly slots: readonly K[];
}

export function token(name: string): string {
  return `\uE000${name}\uE001`;
}

/** The template of `text` with the tokens of `names`; each must occur in it. */
export function compileTemplate<K extends string>(text: string, names: readonly K[]): Template<K> {
  const parts: string[] = [];
  const slots: K[] = [];
  let from = 0;
  for (const m of text.matchAll(/\uE000([\w-]+)\uE001/g)) {
    const name = m[1] as K;
    if (!names.includes(name)) continue;
    parts.push(text.slice(from, m.index));
    slots.push(name);
    from = m.index + m[0].length;
  }
  parts.push(text.slice(from));
  for (const name of names) if (!slots.includes(name)) throw new Error(`No slot "${name}" in the markup`);
  return { parts, slots };
}

/** The template's text with each slot's value, as given (escaped by the caller). */
export function fillTemplate<K extends string>(t: Template<K>, values: Readonly<Record<K, string>>): string {
  let out = t.parts[0]!;
  for (let i = 0; i < t.slots.length; i++) out += values[t.slots[i]!] + t.parts[i + 1]!;
  return out;
}

/**
 * Text as an XML attribute value, which is also good character data: line breaks and tabs are
 * written as references, which a parser reads back as they were instead of as spaces.
 */
export function xmlAttr(text: string): string {
  return text.replace(/[&<>"\t\n\r]/g, (c) => XML_ESCAPES[c]!);
}

const XML_ESCAPES: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\t': '&#9;', '\n': '&#10;', '\r': '&#13;' };

/** An element as XML text to go inside the part of the world layer's copy that sets its namespace already. */
export function elementMarkup(el: Element): string {
  return new XMLSerializer().serializeToString(el).replace(` xmlns="${el.namespaceURI}"`, '');
}

/** The classes of an element and of everything inside it. */
export function classesIn(el: Element, into: Set<string>): Set<string> {
  for (const c of el.classList) into.add(c);
  for (const inner of el.querySelectorAll('[class]')) for (const c of inner.classList) into.add(c);
  return into;
}

type TopicSlot = 'id' | 'title' | 'side' | 'place';
const TOPIC_SLOTS: readonly TopicSlot[] = ['id', 'title', 'side', 'place'];

interface Kind<K extends string> {
  readonly template: Template<K>;
  readonly classes: readonly string[];
}

/** Writes the markup of a layout's topics and branches as the export draws them, without screen state. */
export class BandMarkup {
  private readonly topicKinds = new Map<string, Kind<TopicSlot>>();
  private readonly branchKinds = new Map<string, Kind<'d'>>();

  constructor(
    private readonly doc: MapDocument,
    private readonly layout: LayoutResult,
  ) {}

  /** The elements of the laid-out topics of `ids`, in their order; the classes they use are added to `classes`. */
  topics(ids: Iterable<string>, classes: Set<string>): string {
    let out = '';
    const kindsSeen = new Set<Kind<TopicSlot>>();
    for (const id of ids) {
      const r = this.layout.rects.get(id);
      const topic = this.doc.nodes.get(id);
      if (!r || !topic) continue;
      const hidden = hiddenOf(this.doc, topic);
      if (!plain(topic)) {
        const el = exportElement(layoutTopicElement(topic, r, hidden));
        classesIn(el, classes);
        out += elementMarkup(el);
        continue;
      }
      const kind = this.topicKind(topic, r.depth, hidden);
      kindsSeen.add(kind);
      out += fillTemplate(kind.template, { id: xmlAttr(topic.id), title: xmlAttr(topic.title), side: String(r.side), place: xmlAttr(topicPlacement(r)) });
    }
    for (const kind of kindsSeen) for (const c of kind.classes) classes.add(c);
    return out;
  }

  /** The branches that end at the laid-out topics of `ids`, in their order; their classes are added to `classes`. */
  branches(ids: Iterable<string>, classes: Set<string>): string {
    let out = '';
    for (const id of ids) {
      const branch = layoutBranch(this.layout, id);
      if (!branch) continue;
      let kind = this.branchKinds.get(branch.className);
      if (!kind) {
        // The path's data goes into the markup text, not the element: the engine would log its
        // failure to parse the slot's token as a path.
        const el = branchPathElement('', branch.className);
        const markup = elementMarkup(el).replace(' d=""', ` d="${token('d')}"`);
        kind = { template: compileTemplate(markup, ['d']), classes: [...classesIn(el, new Set())] };
        this.branchKinds.set(branch.className, kind);
      }
      for (const c of kind.classes) classes.add(c);
      out += fillTemplate(kind.template, { d: xmlAttr(branch.d) });
    }
    return out;
  }

  private topicKind(topic: Topic, depth: number, hidden: number): Kind<TopicSlot> {
    const key = `${depth}|${topic.childIds.length > 0}|${topic.collapsed}|${hidden}|${topic.task ? `${topic.task.checked},${topic.task.progress}` : ''}|${topic.priority ?? ''}`;
    let kind = this.topicKinds.get(key);
    if (!kind) {
      const stand: Topic = { ...topic, id: token('id'), title: token('title') };
      const el = exportElement(layoutTopicElement(stand, { ...this.layout.rects.get(topic.id)!, depth }, hidden));
      el.setAttribute('data-side', token('side'));
      el.setAttribute('style', token('place'));
      kind = { template: compileTemplate(elementMarkup(el), TOPIC_SLOTS), classes: [...classesIn(el, new Set())] };
      this.topicKinds.set(key, kind);
    }
    return kind;
  }
}

/** A topic whose element differs from its kind's only in its identifier, title, side and place. */
function plain(t: Topic): boolean {
  return t.title.trim() !== '' && t.href === undefined && t.notes === undefined && t.image === undefined && t.tags.length === 0;
}

/** A topic's element without the screen's state, as the export draws it. */
function exportElement(el: HTMLElement): HTMLElement {
  const holder = document.createElement('div');
  holder.append(el);
  stripScreenState(holder);
  el.remove();
  return el;
}
