// Markdown and plain text. The reader turns headings and list items into topics and every other
// line into notes of the topic above it, so a plain text file becomes one topic with its lines as
// notes; the writers escape what the reader would otherwise take for structure, so an export reads
// back with the same titles, notes, links and task marks.
import type { SubtreePayload } from '../../editor/clipboard/payload';
import { LineReader, PAYLOAD_FORMAT, textToPayloadSteps } from '../../editor/clipboard/payload';
import { DEFAULT_LAYOUT, LimitError, makeWholeDocument, newId, topicCap, type MapDocument, type Topic, type TopicTask } from '../../editor/model';
import { MapFileError } from '../mapFile';
import { runToEnd } from '../../platform/slices';
import { NO_IDS, TOO_DEEP, forestToRoot, makeTopic, makeTree, newRecord, recordsToTopics, topicRecord, walkTree, type InterchangeTopic, type InterchangeTree } from './tree';

const HEADING = /^(#{1,6})\s+(.*?)(?:\s+#+)?\s*$/;
const LIST_ITEM = /^( *)([-*+]|\d+[.)])\s+(.*)$/;
const FENCE = /^\s*(```|~~~)/;
const ESCAPE = /^\\([-*+#0-9[`~\\])/;
/** A whole-line link; brackets inside the text must be escaped, as the writer does. */
const WHOLE_LINK = /^\[((?:\\[[\]]|[^\]\\]|\\(?![[\]]))*)\]\(<?([^\s)>]+)>?\)$/;
const BR = /<br\s*\/?>/gi;

/** What reading a text gives: the records of its topics, made as the text is read. */
interface MarkdownTopics {
  /** In the order the topics appear: parents before children, children in order. */
  readonly records: Topic[];
  /** The top topics, whose records name the parent the reader was given. */
  readonly tops: string[];
  /** The greatest depth below the top topics of a topic with children; -1 when none has any. */
  readonly deepestParent: number;
  /** Whether the text has headings or list items, rather than being read as plain text. */
  readonly structured: boolean;
}

/**
 * How many lines front matter takes: when the first line is "---" and a later one is exactly "---",
 * up to that one. Read with `lines`, which is left part way.
 */
function frontMatterLines(text: string, lines: LineReader): number {
  lines.reset(text);
  const first = lines.read();
  if (first === null || untab(first).trim() !== '---') return 0;
  for (let i = 1, line = lines.read(); line !== null; i++, line = lines.read()) {
    if (line === '---') return i + 1;
  }
  return 0;
}

/** The line with its tabs as four spaces. */
function untab(line: string): string {
  return line.includes('\t') ? line.replaceAll('\t', '    ') : line;
}

/** The fields of a topic being read that its record takes once no more notes can come to it. */
interface OpenTopic {
  id: string;
  parentId: string | null;
  title: string;
  notes: string | undefined;
  href: string | undefined;
  task: boolean | undefined;
}

const CHECKED: TopicTask = Object.freeze({ checked: true });
const UNCHECKED: TopicTask = Object.freeze({ checked: false });

/** A heading's or list item's text read into the topic being read: its title, link and task mark. */
function readItem(into: OpenTopic, raw: string): void {
  let text = raw.trim();
  // Each rule is tried only when the text starts as it must for the rule to hold.
  const box = taskBoxEnd(text);
  if (box > 0) {
    into.task = text.charCodeAt(1) !== 32;
    text = text.slice(box);
  }
  const first = text.charCodeAt(0);
  const link = first === 91 ? WHOLE_LINK.exec(text) : null;
  if (link) {
    into.href = link[2]!;
    text = link[1]!.replace(/\\([[\]])/g, '$1');
  } else if (first === 92 /* \ */) {
    text = text.replace(ESCAPE, '$1');
  }
  into.title = text.includes('<') ? text.replace(BR, '\n') : text;
}

/** The position of the first character of `line` that is not a space; the length when there is none. */
function indentOf(line: string): number {
  let i = 0;
  while (i < line.length && line.charCodeAt(i) === 32) i++;
  return i;
}

const SPACE = /\s/;

/** Whether the character at `i` is white space as `\s` has it. */
function isSpaceAt(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  if (c === 32) return true;
  return c < 32 ? c >= 9 && c <= 13 : c > 127 && SPACE.test(text[i]!);
}

/**
 * The text of a bullet item ("-", "*" or "+", white space, the text) whose marker is at `at`, or
 * null: the list item rule for the most common lines, read without a match and its captures. As
 * in the rule, the text may not hold a line separator.
 */
function bulletText(line: string, at: number): string | null {
  const i = bulletTextStart(line, at, line.length);
  if (i < 0) return null;
  const text = line.slice(i);
  return text.includes('\u2028') || text.includes('\u2029') ? null : text;
}

/** Where the text of a bullet item whose marker is at `at` begins, before `end`; -1 when no white space follows the marker. */
function bulletTextStart(text: string, at: number, end: number): number {
  let i = at + 1;
  while (i < end && isSpaceAt(text, i)) i++;
  return i === at + 1 ? -1 : i;
}

/** Where the text after a leading task box ("[ ]", "[x]" or "[X]" and white space) begins; 0 when there is none. */
function taskBoxEnd(text: string): number {
  // The task box rule, read without a match: a third of a large outline's items may be tasks.
  const mark = text.charCodeAt(1);
  if (text.charCodeAt(0) !== 91 /* [ */ || text.charCodeAt(2) !== 93 /* ] */ || (mark !== 32 && mark !== 120 && mark !== 88)) return 0;
  let i = 3;
  while (i < text.length && isSpaceAt(text, i)) i++;
  return i === 3 ? 0 : i;
}

/** Whether a line whose first non-space character is `c` can open a fence, a heading or a list item. */
function mayBeStructure(c: number): boolean {
  // ` ~ # - * + and the digits
  return c === 96 || c === 126 || c === 35 || c === 45 || c === 42 || c === 43 || (c >= 48 && c <= 57);
}

/** Closes the open headings or list items at `level` or deeper (parallel stacks, innermost last). */
function closeFrom(levels: number[], topics: number[], depths: number[], level: number): void {
  while (levels.length > 0 && levels[levels.length - 1]! >= level) {
    levels.pop();
    topics.pop();
    depths.pop();
  }
}

/** Reads the text's topics; refused with a `LimitError` at the first topic past `room`, before the rest is read. */
function readMarkdown(text: string, room: number, topParent: string | null = null): MarkdownTopics {
  return runToEnd(readMarkdownSteps(text, room, topParent));
}

/** Lines read between two chances to yield. */
const LINES_PER_STEP = 4096;

/**
 * What `readMarkdown` does, in steps for a caller that works in slices (a paste). The top topics'
 * records name `topParent` as their parent.
 */
function* readMarkdownSteps(text: string, room: number, topParent: string | null = null): Generator<void, MarkdownTopics, undefined> {
  // The spare reader, unless another read holds it (a paste in slices while another text is read).
  const reader = spareReader ?? new MarkdownReader();
  spareReader = null;
  try {
    const { lines } = reader;
    const skip = frontMatterLines(text, lines);
    reader.begin(room, topParent, text);
    lines.reset(text);
    let count = 0;
    while (lines.next()) {
      if (++count % LINES_PER_STEP === 0) yield;
      if (count > skip) reader.lineOf(text, lines.start, lines.end);
    }
    return reader.end();
  } finally {
    reader.clear();
    spareReader = reader;
  }
}

/**
 * The reading of one text, line by line. Each line is read by one call of `line`, which the engine
 * makes fast once for every text, rather than by the body of a long loop that each read would have
 * it compile again while the loop runs. One reader serves every read in turn (`begin`, the lines,
 * `end`): a reader made anew for each would have the engine drop the code it made for the last one.
 */
class MarkdownReader {
  /**
   * The reader of the text's lines, kept with this reader: one made for every text would have the
   * engine drop the code it made for reading lines once the last one had gone, and make it again.
   */
  readonly lines = new LineReader('');
  records: Topic[] = [];
  tops: string[] = [];
  deepestParent = -1;
  structured = false;
  // The open headings and list items, innermost last, as parallel stacks of level, record and depth.
  private headingLevels: number[] = [];
  private headingTopics: number[] = [];
  private headingDepths: number[] = [];
  private listIndents: number[] = [];
  private listTopics: number[] = [];
  private listDepths: number[] = [];
  // The topic being read: its record is made when the next one begins, as notes may come until then.
  private current = -1;
  private readonly open: OpenTopic = { id: '', parentId: null, title: '', notes: undefined, href: undefined, task: undefined };
  private noteIndent = 0;
  private fence: string | null = null;
  private paragraphBreak = false;
  private room = 0;
  private topParent: string | null = null;
  /** Whether bullet items can be read in place: the text holds no tab (which widens a line) nor a line separator. */
  private inPlace = false;

  /** Starts `text`, whose top topics name `topParent`, refused past `room` topics. */
  begin(room: number, topParent: string | null, text: string): void {
    this.clear();
    this.room = room;
    this.topParent = topParent;
    // A tab or a line separator anywhere: every line takes the full rules.
    this.inPlace = !text.includes('\t') && !text.includes('\u2028') && !text.includes('\u2029');
  }

  /** The topics read, once every line was. */
  end(): MarkdownTopics {
    if (this.current >= 0) this.close();
    return { records: this.records, tops: this.tops, deepestParent: this.deepestParent, structured: this.structured };
  }

  /** Lets go of what was read, each list new. */
  clear(): void {
    this.lines.reset('');
    this.records = [];
    this.tops = [];
    this.deepestParent = -1;
    this.structured = false;
    this.headingLevels = [];
    this.headingTopics = [];
    this.headingDepths = [];
    this.listIndents = [];
    this.listTopics = [];
    this.listDepths = [];
    this.current = -1;
    const open = this.open;
    open.id = '';
    open.parentId = null;
    open.title = '';
    open.notes = undefined;
    open.href = undefined;
    open.task = undefined;
    this.noteIndent = 0;
    this.fence = null;
    this.paragraphBreak = false;
    this.topParent = null;
    this.inPlace = false;
  }

  private addNote(line: string): void {
    if (this.current < 0) return;
    const open = this.open;
    open.notes = open.notes === undefined ? line : open.notes + (this.paragraphBreak ? '\n\n' : '\n') + line;
    this.paragraphBreak = false;
  }

  private close(): void {
    const { open, records } = this;
    if (this.current < records.length) return;
    const task = open.task === undefined ? undefined : open.task ? CHECKED : UNCHECKED;
    records.push(newRecord(open.id, open.parentId, NO_IDS, open.title, NO_IDS, false, open.notes, open.href, undefined, task, undefined));
  }

  /** A new topic under the record at `parent` (-1 for none), `depth` below the top topics, made the one being read. */
  private beginTopic(parent: number, depth: number): void {
    const { open, records } = this;
    // The topics begun so far are all but the one about to be.
    if (this.current + 1 >= this.room) throw new LimitError('topics');
    if (this.current >= 0) this.close();
    const id = newId();
    if (parent < 0) {
      this.tops.push(id);
    } else {
      const p = records[parent] as { childIds: readonly string[] };
      if (p.childIds === NO_IDS) p.childIds = [id];
      else (p.childIds as string[]).push(id);
      if (depth - 1 > this.deepestParent) this.deepestParent = depth - 1;
    }
    this.current = records.length;
    open.id = id;
    open.parentId = parent < 0 ? this.topParent : records[parent]!.id;
    open.title = '';
    open.notes = undefined;
    open.href = undefined;
    open.task = undefined;
    this.paragraphBreak = false;
  }

  /**
   * Reads the next line of `text`, from `start` to `end`. A bullet item, most lines of a large
   * outline, is read where it stands, without a copy of its line; every other line as `line` reads it.
   */
  lineOf(text: string, start: number, end: number): void {
    if (this.fence === null && this.inPlace) {
      let lead = start;
      while (lead < end && text.charCodeAt(lead) === 32) lead++;
      const c = text.charCodeAt(lead);
      if (lead < end && (c === 45 || c === 42 || c === 43)) {
        // The text holds no line separator (`inPlace`): what `bulletText` checks after the marker is known.
        const at = bulletTextStart(text, lead, end);
        if (at >= 0) {
          this.listItem(lead - start, text.slice(at, end));
          return;
        }
      }
    }
    this.line(text.slice(start, end));
  }

  /** A list item whose marker is `indent` spaces in, with the text after its marker. */
  private listItem(indent: number, item: string): void {
    this.structured = true;
    const { listIndents, listTopics, listDepths, headingTopics, headingDepths } = this;
    closeFrom(listIndents, listTopics, listDepths, indent);
    const inList = listTopics.length > 0;
    const under = inList ? listTopics.length - 1 : headingTopics.length - 1;
    const depth = under < 0 ? 0 : (inList ? listDepths : headingDepths)[under]! + 1;
    this.beginTopic(under < 0 ? -1 : (inList ? listTopics : headingTopics)[under]!, depth);
    readItem(this.open, item);
    listIndents.push(indent);
    listTopics.push(this.current);
    listDepths.push(depth);
    this.noteIndent = indent + 2;
  }

  /** Reads the next line of the text (front matter left out). */
  line(raw: string): void {
    const line = untab(raw);
    if (this.fence !== null) {
      const f = FENCE.exec(line);
      if (f && line.trim().startsWith(this.fence)) this.fence = null;
      let cut = 0;
      while (cut < this.noteIndent && line.charCodeAt(cut) === 32) cut++;
      this.addNote(line.slice(cut));
      return;
    }
    const lead = indentOf(line);
    const c = line.charCodeAt(lead);
    // Other white space than the plain space is rare; such a line takes the full rules.
    const plainAscii = c > 32 && c < 127;
    if (lead === line.length || (!plainAscii && line.trim() === '')) {
      if (this.current >= 0 && this.open.notes !== undefined) this.paragraphBreak = true;
      return;
    }
    if (!plainAscii || mayBeStructure(c)) {
      const f = !plainAscii || c === 96 || c === 126 ? FENCE.exec(line) : null;
      if (f) {
        this.fence = f[1]!;
        this.addNote(line.trim());
        return;
      }
      const h = !plainAscii || (lead === 0 && c === 35) ? HEADING.exec(line) : null;
      if (h) {
        this.structured = true;
        const { headingLevels, headingTopics, headingDepths } = this;
        const level = h[1]!.length;
        closeFrom(headingLevels, headingTopics, headingDepths, level);
        const under = headingTopics.length - 1;
        const depth = under < 0 ? 0 : headingDepths[under]! + 1;
        this.beginTopic(under < 0 ? -1 : headingTopics[under]!, depth);
        readItem(this.open, h[2]!);
        headingLevels.push(level);
        headingTopics.push(this.current);
        headingDepths.push(depth);
        this.listIndents.length = 0;
        this.listTopics.length = 0;
        this.listDepths.length = 0;
        this.noteIndent = 0;
        return;
      }
      const item = c === 45 || c === 42 || c === 43 ? bulletText(line, lead) : c >= 48 && c <= 57 ? (LIST_ITEM.exec(line)?.[3] ?? null) : null;
      if (item !== null) {
        this.listItem(lead, item);
        return;
      }
    }
    const trimmed = line.trim();
    const plain = trimmed.charCodeAt(0) === 92 ? trimmed.replace(ESCAPE, '$1') : trimmed;
    if (this.current >= 0) {
      this.addNote(plain);
    } else {
      this.beginTopic(-1, 0);
      this.open.title = plain;
    }
  }
}

let spareReader: MarkdownReader | null = null;

export function importMarkdown(text: string, title = 'Untitled'): InterchangeTree {
  const top = recordsToTopics(readMarkdown(text, topicCap()).records);
  return makeTree(top.length === 0 ? makeTopic(title) : forestToRoot(top, title));
}

/**
 * A Markdown file as a new map, as `treeToDocument(importMarkdown(text, title), undefined, maxDepth)`
 * makes it: the records are made as the text is read, without a tree of topics between, which a
 * large outline would otherwise be built into first.
 */
export function markdownDocument(text: string, title: string, maxDepth: number): MapDocument {
  const rootId = newId();
  const { records, tops, deepestParent } = readMarkdown(text, topicCap(), rootId);
  // The single top topic is the root; else a root of its own holds them, one level above.
  const single = tops.length === 1;
  const below = single ? 0 : 1;
  if ((deepestParent >= 0 && deepestParent + below >= maxDepth) || (!single && tops.length > 0 && maxDepth <= 0)) throw new MapFileError(TOO_DEEP);
  if (single) {
    (records[0] as { parentId: string | null }).parentId = null;
  } else {
    const rootTitle = tops.length === 0 || title !== '' ? title : 'Untitled';
    records.unshift(topicRecord(makeTopic(rootTitle), rootId, null, tops.length > 0 ? tops : NO_IDS));
  }
  return makeWholeDocument({ id: newId(), rootId: records[0]!.id, nodes: records, summaries: [], boundaries: [], relationships: [], layout: DEFAULT_LAYOUT });
}

/**
 * Pasted text as topics: Markdown when it has headings or list items, else the plain outline rule.
 * Refused with a `LimitError` past `room` topics (the room the map has left).
 */
export function markdownToPayload(text: string, room: number = topicCap()): SubtreePayload | null {
  return runToEnd(markdownToPayloadSteps(text, room));
}

/** What `markdownToPayload` does, in steps for a caller that works in slices. */
export function* markdownToPayloadSteps(text: string, room: number = topicCap()): Generator<void, SubtreePayload | null, undefined> {
  // The top topics have no parent.
  const { records, tops, structured } = yield* readMarkdownSteps(text, room, null);
  if (!structured || records.length === 0) return yield* textToPayloadSteps(text, room);
  const nodes = Object.create(null) as Record<string, Topic>;
  for (const t of records) nodes[t.id] = t;
  return { format: PAYLOAD_FORMAT, version: 1, rootIds: tops, nodes };
}

// ---------------------------------------------------------------------------------------------
// Writing

/** The shown text of a topic: the image label stands in for an image with a blank title. */
function shownTitle(t: InterchangeTopic, imageLabel: string): string {
  return t.image !== undefined && t.title.trim() === '' ? imageLabel : t.title;
}

function titleText(t: InterchangeTopic, imageLabel: string): string {
  let text = shownTitle(t, imageLabel).replace(/\r\n|\r|\n/g, '<br>');
  if (t.href !== undefined) {
    const target = t.href.replace(/[()\s]/g, (c) => (c === '(' ? '%28' : c === ')' ? '%29' : encodeURIComponent(c)));
    text = `[${text.replace(/[[\]]/g, '\\$&')}](${target})`;
  } else if (taskBoxEnd(text) > 0 || WHOLE_LINK.test(text) || (t.task === undefined && /^[-*+#]/.test(text))) {
    text = `\\${text}`;
  } else if (/^\\[-*+#0-9[`~\\]/.test(text)) {
    // A title that itself starts with an escape keeps its backslash through the reader.
    text = `\\${text}`;
  }
  if (t.task) text = `${t.task.checked ? '[x]' : '[ ]'} ${text}`;
  return text;
}

function noteLine(line: string): string {
  const t = line.trim();
  if (/^[-*+#`~\\]/.test(t) || /^\d+[.)]\s/.test(t) || taskBoxEnd(t) > 0) return `\\${t}`;
  return t;
}

function noteLines(notes: string | undefined): string[] {
  return notes === undefined || notes === '' ? [] : notes.split(/\r\n|\r|\n/).map(noteLine);
}

export function exportMarkdown(tree: InterchangeTree, imageLabel: string): string {
  const out: string[] = [`# ${titleText(tree.root, imageLabel)}`];
  const notes = noteLines(tree.root.notes);
  if (notes.length > 0) out.push('', ...notes);
  for (const branch of tree.root.children) {
    out.push('', `## ${titleText(branch, imageLabel)}`);
    const own = noteLines(branch.notes);
    if (own.length > 0) out.push('', ...own);
    if (branch.children.length > 0) out.push('');
    for (const child of branch.children) {
      walkTree(child, (t, depth) => {
        const pad = '  '.repeat(depth);
        out.push(`${pad}- ${titleText(t, imageLabel)}`);
        for (const l of noteLines(t.notes)) out.push(l === '' ? '' : `${pad}  ${l}`);
      });
    }
  }
  return `${out.join('\n').replace(/\n{3,}/g, '\n\n')}\n`;
}

export function exportText(tree: InterchangeTree, imageLabel: string): string {
  const out: string[] = [];
  walkTree(tree.root, (t, depth) => {
    const mark = t.task ? (t.task.checked ? '[x] ' : '[ ] ') : '';
    out.push(`${'\t'.repeat(depth)}${mark}${shownTitle(t, imageLabel).replace(/\s*(?:\r\n|\r|\n)\s*/g, ' ').trim()}`);
  });
  return `${out.join('\n')}\n`;
}
