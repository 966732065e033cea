// The titles of a map file found in its UTF-8 bytes before it is decoded or parsed, so that the page
// can measure them while the file is read. The search relies on the writer's exact form, and has a
// byte-level string search of its own (a skip table per pattern) because the bytes are never text.
import { topicCap } from '../editor/model';
import { MAP_FORMAT } from './mapFileFormat';
import { PAD, q } from './mapFileWriter';

/**
 * What `plainTitles` finds, searched for in the UTF-8 bytes of a file in the form the writer gives
 * it, before anything is decoded or parsed: finding them takes a fraction of the parse, and the page
 * measures them meanwhile. The titles come a step of them at a time, so that the page can search
 * in short tasks while another thread reads the file. Null for bytes in another form (or of another
 * format or version), found from their first lines alone; a topic written otherwise, or under a
 * parent left out, is only left out, and so is a title that is not a sound JSON string (the parse
 * then refuses the file).
 */
export function writtenTitleSearch(bytes: Uint8Array): Generator<string[], void, undefined> | null {
  const from = bytesAt(bytes, 0, BOM) ? BOM.length : 0;
  if (!bytesAt(bytes, from, WRITTEN_START) || indexOfBytes(bytes, WRITTEN_HEAD, from) < 0) return null;
  const docAt = indexOfBytes(bytes, WRITTEN_DOCUMENT, from);
  const rootAt = docAt < 0 ? -1 : indexOfBytes(bytes, WRITTEN_ROOT, docAt);
  if (rootAt < 0 || bytes[rootAt + WRITTEN_ROOT.length] !== QUOTE) return null;
  const rootOpen = rootAt + WRITTEN_ROOT.length;
  const rootEnd = quoteEnd(bytes, rootOpen);
  if (rootEnd < 0) return null;
  // The parent as written, with the comma after it: a prefix of no other parent's text.
  const rootParent = new Uint8Array(rootEnd + 2 - rootOpen);
  rootParent.set(bytes.subarray(rootOpen, rootEnd + 1));
  rootParent[rootParent.length - 1] = COMMA;
  return writtenTitleSteps(bytes, rootEnd, rootParent);
}

function* writtenTitleSteps(bytes: Uint8Array, from: number, rootParent: Uint8Array): Generator<string[], void, undefined> {
  let out: string[] = [];
  // A map of more topics than a map may hold is refused once it is parsed: its titles beyond the cap are not measured.
  let topics = 0;
  const cap = topicCap();
  for (let at = indexOfBytes(bytes, WRITTEN_TITLE, from); at >= 0 && ++topics <= cap; at = indexOfBytes(bytes, WRITTEN_TITLE, at + 1)) {
    const open = at + WRITTEN_TITLE.length - 1;
    const end = quoteEnd(bytes, open);
    if (end < 0) break;
    let next = end + 1;
    if (!bytesAt(bytes, next, WRITTEN_PLAIN_TAIL)) continue;
    next += WRITTEN_PLAIN_TAIL.length;
    next += bytesAt(bytes, next, TRUE) ? TRUE.length : bytesAt(bytes, next, FALSE) ? FALSE.length : 0;
    if (!bytesAt(bytes, next, WRITTEN_TOPIC_END)) continue;
    // The topic's parent is written a few lines up, above its list of children.
    const parentAt = lastIndexOfBytes(bytes, WRITTEN_PARENT, at) + WRITTEN_PARENT.length;
    if (parentAt < WRITTEN_PARENT.length || bytesAt(bytes, parentAt, NULL) || bytesAt(bytes, parentAt, rootParent)) continue;
    const title = jsonStringAt(bytes, open + 1, end);
    if (title !== null) out.push(title);
    if (out.length === TITLES_PER_STEP) {
      yield out;
      out = [];
    }
  }
  if (out.length > 0) yield out;
}

/** Titles found between two chances to yield: a few milliseconds' search. */
const TITLES_PER_STEP = 1024;

const ascii = (text: string): Uint8Array => Uint8Array.from(text, (c) => c.charCodeAt(0));
const BOM = new Uint8Array([0xef, 0xbb, 0xbf]);
const WRITTEN_START = ascii('{\n');
const WRITTEN_HEAD = ascii(`${PAD[1]}"format": ${q(MAP_FORMAT)},${PAD[1]}"version": 1,`);
const WRITTEN_DOCUMENT = ascii(`${PAD[1]}"document": {${PAD[2]}"id": `);
const WRITTEN_ROOT = ascii(`,${PAD[2]}"rootId": `);
const WRITTEN_PARENT = ascii(`${PAD[4]}"parentId": `);
const WRITTEN_TITLE = ascii(`${PAD[4]}"title": "`);
/** What follows the title of a topic that shows it alone: no tags, and no field after `collapsed`. */
const WRITTEN_PLAIN_TAIL = ascii(`,${PAD[4]}"tags": [],${PAD[4]}"collapsed": `);
const WRITTEN_TOPIC_END = ascii(`${PAD[3]}}`);
const TRUE = ascii('true');
const FALSE = ascii('false');
const NULL = ascii('null');
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;

/** Whether `pattern` stands in `bytes` at `at`. */
function bytesAt(bytes: Uint8Array, at: number, pattern: Uint8Array): boolean {
  if (at < 0 || at + pattern.length > bytes.length) return false;
  for (let i = 0; i < pattern.length; i++) if (bytes[at + i] !== pattern[i]) return false;
  return true;
}

/** The first place of `pattern` at or after `from`, or -1. */
function indexOfBytes(bytes: Uint8Array, pattern: Uint8Array, from: number): number {
  // Each try lines the pattern up with the bytes and compares from its end; a mismatch moves it on
  // by how far the byte under its last place stands from the pattern's end (Horspool's search).
  const skip = skipsOf(pattern);
  const last = pattern.length - 1;
  for (let at = Math.max(0, from); at + last < bytes.length; at += skip[bytes[at + last]!]!) {
    let i = last;
    while (i >= 0 && bytes[at + i] === pattern[i]) i--;
    if (i < 0) return at;
  }
  return -1;
}

const skipTables = new WeakMap<Uint8Array, Uint8Array>();

/** For each byte, how far the pattern moves on when that byte stands under its last place. */
function skipsOf(pattern: Uint8Array): Uint8Array {
  let skip = skipTables.get(pattern);
  if (skip === undefined) {
    // Every pattern searched for is shorter than 256 bytes.
    skip = new Uint8Array(256).fill(pattern.length);
    for (let i = 0; i < pattern.length - 1; i++) skip[pattern[i]!] = pattern.length - 1 - i;
    skipTables.set(pattern, skip);
  }
  return skip;
}

/** The last place of `pattern` that starts at or before `before`, or -1: only a few lines back, here. */
function lastIndexOfBytes(bytes: Uint8Array, pattern: Uint8Array, before: number): number {
  const first = pattern[0]!;
  for (let at = Math.min(before, bytes.length - 1); at >= 0; at--) if (bytes[at] === first && bytesAt(bytes, at, pattern)) return at;
  return -1;
}

/** The place of the quote that closes the JSON string opened at `open`; -1 when none does. */
function quoteEnd(bytes: Uint8Array, open: number): number {
  // No byte of a character beyond ASCII is a quote or a backslash, so the bytes are searched as they are.
  for (let end = bytes.indexOf(QUOTE, open + 1); end >= 0; end = bytes.indexOf(QUOTE, end + 1)) {
    let backslashes = 0;
    while (bytes[end - 1 - backslashes] === BACKSLASH) backslashes++;
    if (backslashes % 2 === 0) return end;
  }
  return -1;
}

/** The text of the JSON string whose characters lie between `start` and `end`; null when it is not sound. */
function jsonStringAt(bytes: Uint8Array, start: number, end: number): string | null {
  const body = bytes.subarray(start, end);
  let plain = body.length <= PLAIN_TITLE_BYTES;
  for (let i = 0; plain && i < body.length; i++) {
    const b = body[i]!;
    plain = b >= 0x20 && b < 0x80 && b !== BACKSLASH;
  }
  if (plain) return String.fromCharCode.apply(null, body as unknown as number[]);
  try {
    return JSON.parse(`"${TITLE_DECODER.decode(body)}"`) as string;
  } catch {
    return null;
  }
}

/** Titles of plain ASCII up to this long are made straight from their bytes. */
const PLAIN_TITLE_BYTES = 256;
const TITLE_DECODER = new TextDecoder('utf-8', { ignoreBOM: true });
