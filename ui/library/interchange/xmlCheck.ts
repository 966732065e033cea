// The check an XML text passes before the parser reads it. The parser builds what it can of any
// text: it never matches end tags, stops quietly at the end of a cut-off file and keeps references
// to characters that XML cannot hold, so a damaged file would import in part without a word. One
// pass over the tags here refuses what is not well-formed (end tags that close nothing or the wrong
// element, elements left open, unclosed tags, comments and sections, malformed references and
// references to characters XML forbids, and those characters themselves) with the line and column
// where it stands, and counts how deeply topics nest, so that a file too deep for a map is refused
// before the parser, whose cost grows with the square of the nesting, spends minutes on it.
import { LimitError, topicCap } from '../../editor/model';
import { MAX_DEPTH, MapFileError } from '../mapFile';
import { firstLoneSurrogate, isWellFormedText } from './bytes';
import { TOO_DEEP } from './tree';

export interface XmlCheck {
  /**
   * The element that stands for a topic, in lower case; elements of any letter case count. More of
   * them than a map may hold are refused with a `LimitError` as they are counted.
   */
  readonly topic?: string;
  /** Elements whose content the parser keeps as raw markup (lower case): their inner tags need not pair. */
  readonly rawElements?: readonly string[];
}

/**
 * The most elements one may nest inside another: a topic level of the XMind form takes three (the
 * topic, its children and its group of topics) and a topic's own content a few more. Deeper
 * nesting cannot be a map the reader keeps, whatever the elements are.
 */
export const MAX_NESTED_ELEMENTS = 3 * (MAX_DEPTH + 1) + 64;

/**
 * Topic elements one may nest inside another: the root's and `MAX_DEPTH` levels below it. A format
 * that puts several top topics under a new root has one level less to give; `treeToDocument`
 * decides exactly, on the tree.
 */
const MAX_NESTED_TOPICS = MAX_DEPTH + 1;

/** Characters that XML 1.0 does not allow anywhere, even escaped (lone surrogates are found apart). */
const FORBIDDEN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/;

/** Fails with a `MapFileError` when the text is not well-formed XML or its topics nest too deeply. */
export function checkXml(text: string, options: XmlCheck = {}): void {
  const forbidden = firstForbidden(text);
  if (forbidden >= 0) {
    const code = text.codePointAt(forbidden)!;
    fail(text, forbidden, `the character U+${code.toString(16).toUpperCase().padStart(4, '0')} is not allowed in XML`);
  }
  new Scan(text, options).run();
}

function firstForbidden(text: string): number {
  const at = text.search(FORBIDDEN);
  return at >= 0 || isWellFormedText(text) ? at : firstLoneSurrogate(text);
}

class Scan {
  /** Each open element by the offset of its "<" and the length of its name. */
  private readonly opened: number[] = [];
  private readonly nameLengths: number[] = [];
  private topics = 0;
  /** Topic elements met so far, and the most a map may hold. */
  private made = 0;
  private readonly cap = topicCap();
  /** The next "&" at or after the last place looked at; -1 when there is none. */
  private amp: number;
  /** Inside a raw element: its name's offset and length, and how many of that name are open. */
  private rawAt = -1;
  private rawLength = 0;
  private rawOpen = 0;

  constructor(
    private readonly text: string,
    private readonly options: XmlCheck,
  ) {
    this.amp = text.indexOf('&');
  }

  run(): void {
    const text = this.text;
    let from = 0;
    let lt = text.indexOf('<');
    while (lt >= 0) {
      this.references(from, lt);
      const end = this.markup(lt);
      from = end + 1;
      lt = text.indexOf('<', from);
    }
    this.references(from, text.length);
    if (this.opened.length > 0) {
      const at = this.opened[this.opened.length - 1]!;
      fail(text, text.length, `the text ends inside <${this.nameAt(at)}> (opened ${where(text, at)})`);
    }
  }

  /** Reads the markup that starts at `lt`; answers the offset of its last character. */
  private markup(lt: number): number {
    const text = this.text;
    const c = text.charCodeAt(lt + 1);
    if (c === 33 /* ! */) {
      if (text.startsWith('<!--', lt)) return this.closedBy(lt + 4, '-->', lt, 'a comment');
      if (text.startsWith('<![CDATA[', lt)) return this.closedBy(lt + 9, ']]>', lt, 'a CDATA section');
      if (text.startsWith('<!DOCTYPE', lt)) {
        const end = doctypeEnd(text, lt + 9);
        if (end < 0) fail(text, lt, 'the document type declaration is not closed');
        return end;
      }
      return this.closedBy(lt + 2, '>', lt, 'a declaration');
    }
    if (c === 63 /* ? */) return this.closedBy(lt + 2, '?>', lt, 'a processing instruction');
    const closing = c === 47; /* / */
    const nameAt = closing ? lt + 2 : lt + 1;
    const nameEnd = endOfName(text, nameAt);
    if (nameEnd === nameAt || !mayStartName(text.charCodeAt(nameAt))) fail(text, lt, '"<" starts no tag (in text it is written &lt;)');
    const end = tagEnd(text, nameAt);
    if (end < 0) fail(text, lt, `the tag <${closing ? '/' : ''}${text.slice(nameAt, nameEnd)}> is not closed`);
    const length = nameEnd - nameAt;
    if (closing) {
      this.close(lt, nameAt, length);
      return end;
    }
    const { topic } = this.options;
    if (topic !== undefined && isNamed(text, nameAt, length, topic) && ++this.made > this.cap) throw new LimitError('topics');
    this.references(nameEnd, end);
    if (text.charCodeAt(end - 1) === 47 /* / */) return end;
    if (this.rawAt >= 0) {
      if (this.sameName(nameAt, length, this.rawAt, this.rawLength)) this.rawOpen++;
      return end;
    }
    this.open(lt, nameAt, length);
    return end;
  }

  /** The end of a construct that `close` ends; a construct the text ends inside is refused. */
  private closedBy(from: number, close: string, lt: number, what: string): number {
    const at = this.text.indexOf(close, from);
    if (at < 0) fail(this.text, lt, `${what} is not closed`);
    return at + close.length - 1;
  }

  private open(lt: number, nameAt: number, length: number): void {
    const text = this.text;
    this.opened.push(lt);
    this.nameLengths.push(length);
    if (this.opened.length > MAX_NESTED_ELEMENTS) {
      const { line, column } = lineAndColumn(text, lt);
      throw new MapFileError(`The XML is nested too deeply (line ${line}, column ${column}): more than ${MAX_NESTED_ELEMENTS.toLocaleString('en')} elements inside one another.`);
    }
    const { topic, rawElements } = this.options;
    if (topic !== undefined && isNamed(text, nameAt, length, topic) && ++this.topics > MAX_NESTED_TOPICS) throw new MapFileError(TOO_DEEP);
    if (rawElements === undefined) return;
    for (const raw of rawElements) {
      if (!isNamed(text, nameAt, length, raw)) continue;
      this.rawAt = nameAt;
      this.rawLength = length;
      this.rawOpen = 1;
      return;
    }
  }

  private close(lt: number, nameAt: number, length: number): void {
    const text = this.text;
    if (this.rawAt >= 0) {
      // Inside raw markup only the raw element's own end tags count, as the parser reads it.
      if (!this.sameName(nameAt, length, this.rawAt, this.rawLength) || --this.rawOpen > 0) return;
      this.rawAt = -1;
    }
    const n = this.opened.length;
    if (n === 0) fail(text, lt, `</${text.slice(nameAt, nameAt + length)}> closes no element`);
    const openAt = this.opened[n - 1]!;
    if (!this.sameName(nameAt, length, openAt + 1, this.nameLengths[n - 1]!)) {
      fail(text, lt, `</${text.slice(nameAt, nameAt + length)}> closes <${this.nameAt(openAt)}> (opened ${where(text, openAt)})`);
    }
    this.opened.pop();
    this.nameLengths.pop();
    const { topic } = this.options;
    if (topic !== undefined && isNamed(text, nameAt, length, topic)) this.topics--;
  }

  private nameAt(lt: number): string {
    const i = this.opened.lastIndexOf(lt);
    return this.text.slice(lt + 1, lt + 1 + this.nameLengths[i]!);
  }

  private sameName(a: number, aLength: number, b: number, bLength: number): boolean {
    if (aLength !== bLength) return false;
    const text = this.text;
    for (let k = 0; k < aLength; k++) if (text.charCodeAt(a + k) !== text.charCodeAt(b + k)) return false;
    return true;
  }

  /** Checks every character reference between `from` and `to`; named ones are the reader's to decode. */
  private references(from: number, to: number): void {
    const text = this.text;
    if (this.amp >= 0 && this.amp < from) this.amp = text.indexOf('&', from);
    while (this.amp >= 0 && this.amp < to) {
      const at = this.amp;
      if (text.charCodeAt(at + 1) === 35 /* # */) checkReference(text, at);
      this.amp = text.indexOf('&', at + 1);
    }
  }
}

/** Refuses the reference "&#…;" at `at` unless it is well-formed and names a character XML allows. */
function checkReference(text: string, at: number): void {
  let i = at + 2;
  const hex = text.charCodeAt(i) === 120 || text.charCodeAt(i) === 88; /* x X */
  if (hex) i++;
  const digitsAt = i;
  let code = 0;
  for (; i < text.length; i++) {
    const d = digitValue(text.charCodeAt(i), hex);
    if (d < 0) break;
    // Past the last code point the value stops growing, so a long run of digits cannot overflow.
    code = Math.min(code * (hex ? 16 : 10) + d, 0x110000);
  }
  if (i === digitsAt || text.charCodeAt(i) !== 59 /* ; */) {
    fail(text, at, `"${text.slice(at, Math.min(i + 1, at + 12))}" is not a character reference`);
  }
  if (!isXmlChar(code)) fail(text, at, `"${text.slice(at, i + 1)}" refers to a character XML does not allow`);
}

function digitValue(c: number, hex: boolean): number {
  if (c >= 48 && c <= 57) return c - 48;
  if (!hex) return -1;
  const lower = c | 0x20;
  return lower >= 97 && lower <= 102 ? lower - 87 : -1;
}

/** Whether XML 1.0 can hold the code point, as a character or as a reference to one. */
export function isXmlChar(c: number): boolean {
  return c >= 0x20 ? c <= 0xd7ff || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff) : c === 9 || c === 10 || c === 13;
}

/** Whether the name at `at` is `lower` in any letter case. */
function isNamed(text: string, at: number, length: number, lower: string): boolean {
  if (length !== lower.length) return false;
  for (let k = 0; k < length; k++) {
    const c = text.charCodeAt(at + k);
    if ((c >= 65 && c <= 90 ? c | 0x20 : c) !== lower.charCodeAt(k)) return false;
  }
  return true;
}

/** Whether a name may start with the character: a letter, "_", ":" or any character past ASCII. */
function mayStartName(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 58 || c > 127;
}

/** Where a name that starts at `from` ends: at white space, "/", ">" or the end of the text. */
function endOfName(text: string, from: number): number {
  let i = from;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 32 || c === 9 || c === 10 || c === 13 || c === 47 || c === 62) break;
  }
  return i;
}

/** The ">" that ends a tag, skipping quoted attribute values; -1 when there is none. */
function tagEnd(text: string, from: number): number {
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 62) return i;
    if (c === 34 || c === 39) {
      const q = text.indexOf(c === 34 ? '"' : "'", i + 1);
      if (q < 0) return -1;
      i = q;
    }
  }
  return -1;
}

/** The ">" that ends a document type declaration, past its quoted values, comments and inner declarations. */
function doctypeEnd(text: string, from: number): number {
  let depth = 1;
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34 || c === 39) {
      const q = text.indexOf(c === 34 ? '"' : "'", i + 1);
      if (q < 0) return -1;
      i = q;
    } else if (c === 60 /* < */) {
      if (text.startsWith('<!--', i)) {
        const close = text.indexOf('-->', i + 4);
        if (close < 0) return -1;
        i = close + 2;
      } else depth++;
    } else if (c === 62 /* > */ && --depth === 0) return i;
  }
  return -1;
}

/** "at line L, column C" of an offset: lines end at a line feed, a carriage return or both together. */
function where(text: string, offset: number): string {
  const { line, column } = lineAndColumn(text, offset);
  return `at line ${line}, column ${column}`;
}

export function lineAndColumn(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let start = 0;
  for (let i = 0; i < offset; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) {
      line++;
      start = i + 1;
    }
  }
  return { line, column: offset - start + 1 };
}

function fail(text: string, offset: number, what: string): never {
  const { line, column } = lineAndColumn(text, offset);
  throw new MapFileError(`The XML is not well-formed (line ${line}, column ${column}): ${what}.`);
}
