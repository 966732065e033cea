// Reads a stored map off the page's main thread: the file's bytes are decoded, parsed, checked and
// repaired here in one go, and the page receives the records in batches, each a task of its own,
// so that a large map neither holds the page while it is read nor while it arrives. The titles
// come first, as soon as they are found (a text as the writer writes it is searched for them before
// it is parsed): the page measures them meanwhile. Each batch goes as soon as its topics pass their
// checks, so the page takes in one batch while the next is checked; a tree that needs repair is set
// right by one more answer. Batches of records and of titles travel as JSON text: this engine
// copies a text and parses JSON several times faster than it clones the same records, or even a
// list of strings, on either side.
import { MapFileError, readPartsSteps, writtenPieceEnd, writtenTitlesScanner, type MapParts, type TopicRepairs } from './mapFile';
import { OPTIONAL_TOPIC_FIELDS, type Topic } from '../editor/model';
import { runToEnd } from './slices';

export interface ReadRequest {
  /** Tells the answers of one read from another's. */
  readonly req: number;
  /** The file's UTF-8 bytes (a byte-order mark in front is dropped), or its text. */
  readonly data: Uint8Array | string;
}

export type ReadAnswer =
  | { readonly kind: 'ready' }
  /** A JSON list of titles to measure ahead. */
  | { readonly kind: 'titles'; readonly req: number; readonly json: string }
  /** Checked topic records as `recordsText` writes them; `total` counts the topics of the file. */
  | { readonly kind: 'topics'; readonly req: number; readonly total: number; readonly json: string }
  /** The records the tree repair replaced (as `recordsText` writes them) and the identifiers of those it removed. */
  | { readonly kind: 'repaired'; readonly req: number; readonly json: string; readonly removed: readonly string[] }
  | { readonly kind: 'done'; readonly req: number; readonly parts: Omit<MapParts, 'topics'> }
  | { readonly kind: 'failed'; readonly req: number; readonly message: string; readonly mapFileError: boolean };

/** Topics per message: the page takes in one message in a few milliseconds. */
export const TOPICS_PER_MESSAGE = 4096;

/**
 * Topic records as JSON text in columns: the identifiers, parents and titles of the records that
 * have no other field (most of them) each in a list of its own, their child lists in one list, and
 * any other record whole. The page makes a record of a few columns' entries faster than it parses
 * the same record as an object, and the columns hold fewer values for it to collect afterwards.
 */
export function recordsText(records: readonly Topic[]): string {
  const ids: string[] = [];
  const parents: (string | null)[] = [];
  const titles: string[] = [];
  /** Per record: its number of children, doubled, plus one when it is collapsed; -1 for a whole record. */
  const shapes: number[] = [];
  const children: string[] = [];
  const whole: Topic[] = [];
  for (const t of records) {
    if (!titleAndTreeOnly(t)) {
      shapes.push(-1);
      whole.push(t);
      continue;
    }
    ids.push(t.id);
    parents.push(t.parentId);
    titles.push(t.title);
    shapes.push(t.childIds.length * 2 + (t.collapsed ? 1 : 0));
    for (const c of t.childIds) children.push(c);
  }
  return JSON.stringify([ids, parents, titles, shapes, children, whole]);
}

/** The records of a `recordsText`, in their order. */
export function recordsOfText(text: string): Topic[] {
  const [ids, parents, titles, shapes, children, whole] = JSON.parse(text) as RecordColumns;
  const out = new Array<Topic>(shapes.length);
  let plain = 0;
  let child = 0;
  let other = 0;
  for (let i = 0; i < shapes.length; i++) {
    const shape = shapes[i]!;
    if (shape < 0) {
      out[i] = whole[other++]!;
      continue;
    }
    const count = shape >> 1;
    out[i] = {
      id: ids[plain]!,
      parentId: parents[plain]!,
      childIds: count === 0 ? [] : children.slice(child, (child += count)),
      title: titles[plain]!,
      tags: [],
      collapsed: (shape & 1) === 1,
    };
    plain++;
  }
  return out;
}

type RecordColumns = [string[], (string | null)[], string[], number[], string[], Topic[]];

/** Whether a record has nothing but the fields every topic has, and no tags. */
function titleAndTreeOnly(t: Topic): boolean {
  return t.tags.length === 0 && OPTIONAL_TOPIC_FIELDS.every((f) => t[f] === undefined);
}

/** The text of a stored map's bytes or text, without a byte-order mark in front. */
export function storedMapText(data: Uint8Array | string): string {
  const pieces = [...storedMapPieces(data)];
  return pieces.length === 1 ? pieces[0]! : pieces.join('');
}

/** Bytes decoded per piece, about: the first titles of a large map are found within a few milliseconds. */
const PIECE_BYTES = 256 * 1024;

/** `storedMapText` in pieces, in order; a text as the writer writes it is cut between two topics. */
function* storedMapPieces(data: Uint8Array | string): Generator<string, void, undefined> {
  if (typeof data === 'string') {
    yield withoutMark(data);
    return;
  }
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  let at = 0;
  do {
    const end = writtenPieceEnd(data, at + PIECE_BYTES);
    const piece = decoder.decode(data.subarray(at, end), { stream: end < data.length });
    yield at === 0 ? withoutMark(piece) : piece;
    at = end;
  } while (at < data.length);
}

const withoutMark = (text: string): string => (text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);

/**
 * Answers one read, in order: the titles the page can measure ahead (as soon as the text is parsed),
 * then the topics in batches and the rest, or the failure.
 */
export function answer(request: ReadRequest, send: (a: ReadAnswer) => void): void {
  const { req } = request;
  let parts: MapParts;
  let batch: Topic[] = [];
  let total = 0;
  const sendBatch = (): void => {
    send({ kind: 'topics', req, total, json: recordsText(batch) });
    batch = [];
  };
  // Set by the reader's callback, which the compiler does not follow.
  let repairs = null as TopicRepairs | null;
  try {
    const titlesFound = (titles: string[]): void => {
      for (let at = 0; at < titles.length; at += TOPICS_PER_MESSAGE) send({ kind: 'titles', req, json: JSON.stringify(titles.slice(at, at + TOPICS_PER_MESSAGE)) });
    };
    const topicsChecked = (topics: readonly Topic[], all: number): void => {
      total = all;
      for (const t of topics) batch.push(t);
      if (batch.length >= TOPICS_PER_MESSAGE) sendBatch();
    };
    // A text as the writer writes it is searched for its titles as it is decoded; any other once parsed.
    const pieces: string[] = [];
    let scan: ((piece: string) => string[]) | null = null;
    for (const piece of storedMapPieces(request.data)) {
      if (pieces.length === 0) scan = writtenTitlesScanner(piece);
      pieces.push(piece);
      if (scan) titlesFound(scan(piece));
    }
    const text = pieces.length === 1 ? pieces[0]! : pieces.join('');
    pieces.length = 0;
    parts = runToEnd(
      readPartsSteps(text, { inOneGo: true, titlesFound: scan ? undefined : titlesFound, topicsChecked, topicsRepaired: (r) => (repairs = r) }),
    );
  } catch (e) {
    send({ kind: 'failed', req, message: e instanceof Error ? e.message : String(e), mapFileError: e instanceof MapFileError });
    return;
  }
  if (batch.length > 0) sendBatch();
  if (repairs !== null) send({ kind: 'repaired', req, json: recordsText(repairs.changed), removed: repairs.removed });
  const { topics: _all, ...rest } = parts;
  send({ kind: 'done', req, parts: rest });
}

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<ReadRequest>) => void) | null;
  postMessage(a: ReadAnswer): void;
  document?: unknown;
};
if (scope.document === undefined && typeof scope.postMessage === 'function') {
  scope.onmessage = (e) => answer(e.data, (a) => scope.postMessage(a));
  scope.postMessage({ kind: 'ready' });
}
