// Reads a stored map off the page's main thread: the file's bytes are decoded, parsed, checked and
// repaired here in one go, and the page receives the records in batches, each a task of its own,
// so that a large map neither holds the page while it is read nor while it arrives. The titles
// come first, as soon as they are found (a file as the writer writes it is searched for them before
// it is decoded, unless the page searches it itself): the page measures them meanwhile. Each batch
// goes as soon as its topics pass their checks, so the page takes in one batch while the next is
// checked; a tree that needs repair is set right by one more answer. Batches of records and of titles travel as JSON text: this engine
// copies a text and parses JSON several times faster than it clones the same records, or even a
// list of strings, on either side.
import { MapFileError, TopicCapError, readPartsSteps, writtenTitleSearch, type MapParts, type TopicRepairs } from './mapFile';
import { setTopicCap, type Topic } from '../editor/model';
import { runToEnd } from '../platform/slices';
import { utf8Text } from './utf8Text';

export interface ReadRequest {
  /** Tells the answers of one read from another's. */
  readonly req: number;
  /** The file's UTF-8 bytes (a byte-order mark in front is dropped), or its text. */
  readonly data: Uint8Array | string;
  /** The page searches the bytes for titles itself (`writtenTitleSearch` found them in the writer's form): none are sent. */
  readonly titlesHere?: boolean;
  /** The most topics a map may hold, as the page has it (`TOPIC_CAP` when absent). */
  readonly cap?: number;
}

export type ReadAnswer =
  | { readonly kind: 'ready' }
  /** A JSON list of titles to measure ahead. */
  | { readonly kind: 'titles'; readonly req: number; readonly json: string }
  /** Checked topic records (`recordsText`); `total` counts the topics of the file. */
  | { readonly kind: 'topics'; readonly req: number; readonly total: number; readonly json: string }
  /** The records the tree repair replaced (`recordsText`) and the identifiers of those it removed. */
  | { readonly kind: 'repaired'; readonly req: number; readonly json: string; readonly removed: readonly string[] }
  | { readonly kind: 'done'; readonly req: number; readonly parts: Omit<MapParts, 'topics'> }
  /** `cap` is set when the map has more topics than that (a `TopicCapError`). */
  | { readonly kind: 'failed'; readonly req: number; readonly message: string; readonly mapFileError: boolean; readonly cap?: number };

/**
 * The bytes of a request, handed back once the request is answered: the page copies the bytes of
 * its next read into them rather than into fresh memory, whose first touch costs as much again as
 * the copy (the system lays out a large map's megabytes a page at a time).
 */
export interface BytesBack {
  readonly kind: 'bytes';
  readonly bytes: Uint8Array;
}

/** Topics per message: the page takes in one message in a few milliseconds. */
export const TOPICS_PER_MESSAGE = 4096;

/**
 * Records as JSON text for the page, without the empty lists of children and tags that most topics
 * of a large map have: the page parses a batch about a third faster without them, and `recordsOf`
 * puts them back. The lists are set aside only while the text is written (JSON.stringify leaves a
 * key out whose value is undefined), so neither the records nor the time to write them change. The
 * records must be the reader's own, not frozen.
 */
export function recordsText(topics: readonly Topic[]): string {
  const records = topics as unknown as { childIds: readonly string[] | undefined; tags: readonly string[] | undefined }[];
  const lists: (readonly string[] | undefined)[] = new Array<readonly string[] | undefined>(2 * records.length);
  for (let i = 0; i < records.length; i++) {
    const t = records[i]!;
    lists[2 * i] = t.childIds;
    lists[2 * i + 1] = t.tags;
    if (t.childIds!.length === 0) t.childIds = undefined;
    if (t.tags!.length === 0) t.tags = undefined;
  }
  try {
    return JSON.stringify(records);
  } finally {
    for (let i = 0; i < records.length; i++) {
      const t = records[i]!;
      t.childIds = lists[2 * i];
      t.tags = lists[2 * i + 1];
    }
  }
}

/** The records of a `recordsText`, each list it left out being the one shared empty list. */
export function recordsOf(text: string): Topic[] {
  const topics = JSON.parse(text) as { childIds?: readonly string[]; tags?: readonly string[] }[];
  for (const t of topics) {
    t.childIds ??= NO_TEXTS;
    t.tags ??= NO_TEXTS;
  }
  return topics as Topic[];
}

/** The lists of a record are never changed in place (records are replaced), so every empty one can be this one. */
const NO_TEXTS: readonly string[] = Object.freeze([]);

/** The text of a stored map's bytes or text, without a byte-order mark in front. */
export function storedMapText(data: Uint8Array | string): string {
  const text = typeof data === 'string' ? data : utf8Text(data);
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/**
 * Answers one read, in order: the titles the page can measure ahead (as soon as the text is parsed),
 * then the topics in batches and the rest, or the failure.
 */
export function answer(request: ReadRequest, send: (a: ReadAnswer) => void): void {
  const { req } = request;
  setTopicCap(request.cap ?? null);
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
    const { data } = request;
    const search = request.titlesHere ? null : writtenTitleSearch(typeof data === 'string' ? new TextEncoder().encode(data) : data);
    if (search) titlesFound([...search].flat());
    const topicsChecked = (topics: readonly Topic[], all: number): void => {
      total = all;
      for (const t of topics) batch.push(t);
      if (batch.length >= TOPICS_PER_MESSAGE) sendBatch();
    };
    parts = runToEnd(
      readPartsSteps(storedMapText(data), {
        inOneGo: true,
        // Titles not found ahead are found once the text is parsed.
        titlesFound: search || request.titlesHere ? undefined : titlesFound,
        topicsChecked,
        topicsRepaired: (r) => (repairs = r),
      }),
    );
  } catch (e) {
    const failed = { kind: 'failed', req, message: e instanceof Error ? e.message : String(e), mapFileError: e instanceof MapFileError } as const;
    send(e instanceof TopicCapError ? { ...failed, cap: e.cap } : failed);
    return;
  }
  if (batch.length > 0) sendBatch();
  if (repairs !== null) send({ kind: 'repaired', req, json: recordsText(repairs.changed), removed: repairs.removed });
  const { topics: _all, ...rest } = parts;
  send({ kind: 'done', req, parts: rest });
}

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<ReadRequest>) => void) | null;
  postMessage(a: ReadAnswer | BytesBack, transfer?: Transferable[]): void;
  document?: unknown;
};
if (scope.document === undefined && typeof scope.postMessage === 'function') {
  scope.onmessage = (e) => {
    answer(e.data, (a) => scope.postMessage(a));
    const { data } = e.data;
    if (typeof data !== 'string') scope.postMessage({ kind: 'bytes', bytes: data }, [data.buffer]);
  };
  scope.postMessage({ kind: 'ready' });
}
