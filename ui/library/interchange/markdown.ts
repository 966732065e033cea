// Markdown and plain text. The reader turns headings and list items into topics and every other
// line into notes of the topic above it, so a plain text file becomes one topic with its lines as
// notes; the writers escape what the reader would otherwise take for structure, so an export reads
// back with the same titles, notes, links and task marks.
import type { SubtreePayload } from '../../editor/clipboard/payload';
import { PAYLOAD_FORMAT, textLines, textToPayloadSteps } from '../../editor/clipboard/payload';
import { LimitError, newId, topicCap, type Topic } from '../../editor/model';
import { runToEnd } from '../../platform/slices';
import { forestToRoot, makeTopic, makeTree, treeRecordsSteps, walkTree, type InterchangeTopic, type InterchangeTree } from './tree';

const HEADING = /^(#{1,6})\s+(.*?)(?:\s+#+)?\s*$/;
const LIST_ITEM = /^( *)([-*+]|\d+[.)])\s+(.*)$/;
const FENCE = /^\s*(```|~~~)/;
const ESCAPE = /^\\([-*+#0-9[`~\\])/;
const TASK_BOX = /^\[([ xX])\]\s+/;
/** A whole-line link; brackets inside the text must be escaped, as the writer does. */
const WHOLE_LINK = /^\[((?:\\[[\]]|[^\]\\]|\\(?![[\]]))*)\]\(<?([^\s)>]+)>?\)$/;
const BR = /<br\s*\/?>/gi;

interface ReadResult {
  topics: InterchangeTopic[];
  structured: boolean;
}

/**
 * The text's lines, one at a time, each with its tabs as four spaces; when the first line is "---"
 * and a later one is exactly "---", the lines from the one after it (front matter is skipped).
 */
function* markdownLines(text: string): Generator<string, void, undefined> {
  const untab = (line: string): string => (line.includes('\t') ? line.replaceAll('\t', '    ') : line);
  let skip = 0;
  const first = textLines(text).next();
  if (!first.done && untab(first.value).trim() === '---') {
    let i = 0;
    for (const line of textLines(text)) {
      if (i > 0 && line === '---') {
        skip = i + 1;
        break;
      }
      i++;
    }
  }
  let i = 0;
  for (const line of textLines(text)) if (i++ >= skip) yield untab(line);
}

/** A heading's or list item's text made into the topic it stands for. */
function itemTopic(raw: string): InterchangeTopic {
  let text = raw.trim();
  const topic = makeTopic('');
  // Each rule is tried only when the text starts as it must for the rule to hold.
  const box = text.charCodeAt(0) === 91 /* [ */ ? TASK_BOX.exec(text) : null;
  if (box) {
    topic.task = { checked: box[1] !== ' ' };
    text = text.slice(box[0].length);
  }
  const first = text.charCodeAt(0);
  const link = first === 91 ? WHOLE_LINK.exec(text) : null;
  if (link) {
    topic.href = link[2]!;
    text = link[1]!.replace(/\\([[\]])/g, '$1');
  } else if (first === 92 /* \ */) {
    text = text.replace(ESCAPE, '$1');
  }
  topic.title = text.includes('<') ? text.replace(BR, '\n') : text;
  return topic;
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
  let i = at + 1;
  while (i < line.length && isSpaceAt(line, i)) i++;
  if (i === at + 1) return null;
  const text = line.slice(i);
  return text.includes('\u2028') || text.includes('\u2029') ? null : text;
}

/** Whether a line whose first non-space character is `c` can open a fence, a heading or a list item. */
function mayBeStructure(c: number): boolean {
  // ` ~ # - * + and the digits
  return c === 96 || c === 126 || c === 35 || c === 45 || c === 42 || c === 43 || (c >= 48 && c <= 57);
}

/** Closes the open headings or list items at `level` or deeper (parallel stacks, innermost last). */
function closeFrom(levels: number[], topics: InterchangeTopic[], level: number): void {
  while (levels.length > 0 && levels[levels.length - 1]! >= level) {
    levels.pop();
    topics.pop();
  }
}

/** Reads the text's topics; refused with a `LimitError` at the first topic past `room`, before the rest is read. */
function readMarkdown(text: string, room: number): ReadResult {
  return runToEnd(readMarkdownSteps(text, room));
}

/** Lines read between two chances to yield. */
const LINES_PER_STEP = 4096;

/** What `readMarkdown` does, in steps for a caller that works in slices (a paste). */
function* readMarkdownSteps(text: string, room: number): Generator<void, ReadResult, undefined> {
  let count = 0;
  let lines = 0;
  const top: InterchangeTopic[] = [];
  // The open headings and list items, innermost last, as parallel stacks of level and topic.
  const headingLevels: number[] = [];
  const headingTopics: InterchangeTopic[] = [];
  const listIndents: number[] = [];
  const listTopics: InterchangeTopic[] = [];
  let current = null as InterchangeTopic | null;
  let noteIndent = 0;
  let fence: string | null = null;
  let paragraphBreak = false;
  let structured = false;

  const addNote = (line: string): void => {
    if (!current) return;
    current.notes = current.notes === undefined ? line : current.notes + (paragraphBreak ? '\n\n' : '\n') + line;
    paragraphBreak = false;
  };
  const begin = (t: InterchangeTopic, parent: InterchangeTopic | undefined): void => {
    if (++count > room) throw new LimitError('topics');
    (parent ? parent.children : top).push(t);
    current = t;
    paragraphBreak = false;
  };

  for (const line of markdownLines(text)) {
    if (++lines % LINES_PER_STEP === 0) yield;
    if (fence !== null) {
      const f = FENCE.exec(line);
      if (f && line.trim().startsWith(fence)) fence = null;
      let cut = 0;
      while (cut < noteIndent && line.charCodeAt(cut) === 32) cut++;
      addNote(line.slice(cut));
      continue;
    }
    const lead = indentOf(line);
    const c = line.charCodeAt(lead);
    // Other white space than the plain space is rare; such a line takes the full rules.
    const plainAscii = c > 32 && c < 127;
    if (lead === line.length || (!plainAscii && line.trim() === '')) {
      if (current?.notes !== undefined) paragraphBreak = true;
      continue;
    }
    if (!plainAscii || mayBeStructure(c)) {
      const f = !plainAscii || c === 96 || c === 126 ? FENCE.exec(line) : null;
      if (f) {
        fence = f[1]!;
        addNote(line.trim());
        continue;
      }
      const h = !plainAscii || (lead === 0 && c === 35) ? HEADING.exec(line) : null;
      if (h) {
        structured = true;
        const level = h[1]!.length;
        closeFrom(headingLevels, headingTopics, level);
        const t = itemTopic(h[2]!);
        begin(t, headingTopics[headingTopics.length - 1]);
        headingLevels.push(level);
        headingTopics.push(t);
        listIndents.length = 0;
        listTopics.length = 0;
        noteIndent = 0;
        continue;
      }
      const item = c === 45 || c === 42 || c === 43 ? bulletText(line, lead) : c >= 48 && c <= 57 ? (LIST_ITEM.exec(line)?.[3] ?? null) : null;
      if (item !== null) {
        structured = true;
        const indent = lead;
        closeFrom(listIndents, listTopics, indent);
        const t = itemTopic(item);
        begin(t, listTopics[listTopics.length - 1] ?? headingTopics[headingTopics.length - 1]);
        listIndents.push(indent);
        listTopics.push(t);
        noteIndent = indent + 2;
        continue;
      }
    }
    const trimmed = line.trim();
    const plain = trimmed.charCodeAt(0) === 92 ? trimmed.replace(ESCAPE, '$1') : trimmed;
    if (current) addNote(plain);
    else begin(makeTopic(plain), undefined);
  }
  return { topics: top, structured };
}

export function importMarkdown(text: string, title = 'Untitled'): InterchangeTree {
  const { topics } = readMarkdown(text, topicCap());
  return makeTree(topics.length === 0 ? makeTopic(title) : forestToRoot(topics, title));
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
  const { topics, structured } = yield* readMarkdownSteps(text, room);
  if (!structured || topics.length === 0) return yield* textToPayloadSteps(text, room);
  // The topics' records under a stand-in root, which is then left out: its children are the top topics.
  const holder = newId();
  const records = yield* treeRecordsSteps(makeTopic('', topics), holder, Number.POSITIVE_INFINITY, NO_KEYS, new Map(), new Map());
  const nodes = Object.create(null) as Record<string, Topic>;
  for (let i = 1; i < records.length; i++) {
    const t = records[i]!;
    nodes[t.id] = t.parentId === holder ? { ...t, parentId: null } : t;
  }
  return { format: PAYLOAD_FORMAT, version: 1, rootIds: records[0]!.childIds.slice(), nodes };
}

const NO_KEYS: ReadonlySet<string> = new Set();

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
  } else if (TASK_BOX.test(text) || WHOLE_LINK.test(text) || (t.task === undefined && /^[-*+#]/.test(text))) {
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
  if (/^[-*+#`~\\]/.test(t) || /^\d+[.)]\s/.test(t) || TASK_BOX.test(t)) return `\\${t}`;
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
