// Opens a stored map's bytes as a `LoadedMap`. The reading (decoding, parsing, checking and
// repairing the file) runs in a worker that the page starts once and keeps, so that the page's own
// thread only takes in the repaired records and builds the document of them; a page that cannot
// start a worker (a plain test environment) reads on its own thread in short tasks, with the same
// map and the same errors.
import { MapBuilder, topicCap, type Topic } from '../editor/model';
import { MapFileError, TopicCapError, loadedMapOf, readMapFileInSlices, writtenTitleSearch, type LoadedMap } from './mapFile';
import type { BytesBack, ReadAnswer, ReadRequest } from './mapReadWorker';
import { TOPICS_PER_MESSAGE, recordsOf, storedMapText } from './mapReadWorker';
import { runInSlices, utf8TextInSlices } from '../platform/slices';

/**
 * A map file's bytes or text as the library answered it; a byte-order mark in front is dropped.
 * `titlesFound` hears of titles that can be measured ahead (see `PartsOptions`) while the worker
 * reads on.
 */
export function readStoredMap(data: Uint8Array | string, titlesFound?: (titles: readonly string[]) => void): Promise<LoadedMap> {
  return reader().then((r) => (r ? r.read(data, titlesFound) : readHere(data)));
}

/**
 * A stored map whose bytes or text `fetch` answers. `fetch` may be lent a buffer to answer the bytes
 * into: the one an earlier read's bytes were answered in, kept for the next read, so that a large
 * map's bytes need no fresh memory on the page's thread. (A buffer the bridge answered into can no
 * longer be handed to the worker, which gets a copy in the spare buffer as before.) It is lent to
 * one read at a time, and comes back when that read ends, whether it failed or not.
 */
export function readStoredMapFrom(
  fetch: (into: ArrayBuffer | undefined) => Promise<Uint8Array | string>,
  titlesFound?: (titles: readonly string[]) => void,
): Promise<LoadedMap> {
  return reader().then(async (r) => (r ? r.readFrom(fetch, titlesFound) : readHere(await fetch(undefined))));
}

/** Starts the reading worker ahead of the first read, which then need not wait for it to load. */
export function startMapReader(): void {
  void reader();
}

async function readHere(data: Uint8Array | string): Promise<LoadedMap> {
  return readMapFileInSlices(storedMapText(typeof data === 'string' ? data : await utf8TextInSlices(data)));
}

/**
 * One read's answers put back together as they arrive: the titles go on to be measured, each batch
 * of topics joins the document's table at once (a large table is then built in short steps), the
 * tree repair's records replace those it changed, and the last answer gives the map or the read's
 * failure.
 */
export class ArrivingMap {
  private table: MapBuilder<Topic> | null = null;
  private removed: readonly string[] = [];
  /** The batches of records as they came: the places of a shown order count in them. */
  private readonly batches: Topic[][] = [];

  constructor(private readonly titlesFound?: (titles: readonly string[]) => void) {}

  /** The document's table being filled, made at the size the first batch announces (none before). */
  private tableOf(size: number): MapBuilder<Topic> {
    return (this.table ??= new MapBuilder<Topic>(size, topicId));
  }

  /** Takes the next answer of this read: the map once it is whole, else null; throws the read's failure. */
  take(a: Exclude<ReadAnswer, { kind: 'ready' }>): LoadedMap | null {
    switch (a.kind) {
      case 'titles':
        // Plain strings the worker listed: only their transport is undone here.
        this.titlesFound?.(JSON.parse(a.json) as string[]);
        return null;
      case 'topics': {
        // Records the page's own reader checked and repaired: only their transport is undone here.
        const batch = recordsOf(a.json);
        this.batches.push(batch);
        this.tableOf(a.total).add(batch);
        return null;
      }
      case 'failed':
        throw a.cap !== undefined ? new TopicCapError(a.cap) : a.mapFileError ? new MapFileError(a.message) : new Error(a.message);
      case 'repaired':
        this.tableOf(0).add(recordsOf(a.json));
        this.removed = a.removed;
        return null;
      case 'done': {
        const built = this.tableOf(0).build();
        const topics = this.removed.length === 0 ? built : built.withMutations((m) => this.removed.forEach((id) => m.delete(id)));
        // A shown order comes only with a tree that needed no repair: the batches hold the map's records.
        const records = a.parts.shown === undefined ? undefined : ([] as Topic[]).concat(...this.batches);
        return loadedMapOf(records === undefined ? { ...a.parts, topics } : { ...a.parts, topics, records });
      }
    }
  }
}

const topicId = (t: Topic): string => t.id;

interface Pending {
  readonly arrival: ArrivingMap;
  readonly resolve: (map: LoadedMap) => void;
  readonly reject: (e: Error) => void;
}

class WorkerReader {
  private next = 1;
  private readonly pending = new Map<number, Pending>();
  /** The bytes of an earlier read, handed back by the worker: the next read's bytes go into them. */
  private spare: Uint8Array | null = null;
  /** The buffer an earlier read's bytes were answered in, lent to the next read; null while lent. */
  private landing: ArrayBuffer | null = null;

  constructor(
    private readonly worker: Worker,
    brokeDown: () => void,
  ) {
    worker.onmessage = (e: MessageEvent<ReadAnswer | BytesBack>) => this.answered(e.data);
    worker.onerror = (e) => {
      // The worker broke down (it ran out of memory): every read under way fails with its reason,
      // and the next read starts another worker.
      e.preventDefault();
      worker.terminate();
      brokeDown();
      const why = new Error(e.message || 'The map could not be read.');
      for (const p of this.pending.values()) p.reject(why);
      this.pending.clear();
    };
  }

  read(data: Uint8Array | string, titlesFound?: (titles: readonly string[]) => void): Promise<LoadedMap> {
    const req = this.next++;
    return new Promise<LoadedMap>((resolve, reject) => {
      this.pending.set(req, { arrival: new ArrivingMap(titlesFound), resolve, reject });
      // The bytes go over in a buffer of their own that is handed over, not cloned: cloning a
      // large map's bytes is a long task of the page and another of the worker, a copy is one
      // pass over memory. The bridge's own buffers cannot be handed over (the engine pins them).
      const own = typeof data === 'string' ? data : this.copied(data);
      // The page, idle while the worker decodes and parses, searches a file in the writer's form
      // for its titles itself: the worker's own search would only delay its parse.
      const search = titlesFound && typeof data !== 'string' ? writtenTitleSearch(data) : null;
      const request: ReadRequest = search ? { req, data: own, titlesHere: true, cap: topicCap() } : { req, data: own, cap: topicCap() };
      this.worker.postMessage(request, typeof own === 'string' ? [] : [own.buffer]);
      if (search) void runInSlices(titleSteps(search, titlesFound!, () => this.pending.has(req)));
    });
  }

  /** Reads what `fetch` answers, lending it the buffer kept from an earlier read (see `readStoredMapFrom`). */
  async readFrom(fetch: (into: ArrayBuffer | undefined) => Promise<Uint8Array | string>, titlesFound?: (titles: readonly string[]) => void): Promise<LoadedMap> {
    const lent = this.landing;
    this.landing = null;
    let data: Uint8Array | string;
    try {
      data = await fetch(lent ?? undefined);
    } catch (e) {
      this.keepLanding(lent);
      throw e;
    }
    try {
      return await this.read(data, titlesFound);
    } finally {
      // Kept once the read is over: the page searches the bytes for titles until then.
      this.keepLanding(typeof data === 'string' ? lent : data.buffer);
    }
  }

  /** Keeps the larger of the buffer to lend and `buffer`. */
  private keepLanding(buffer: ArrayBufferLike | null): void {
    if (buffer instanceof ArrayBuffer && buffer.byteLength > (this.landing?.byteLength ?? 0)) this.landing = buffer;
  }

  /** A copy of the bytes, in the spare buffer when they fit in it. */
  private copied(data: Uint8Array): Uint8Array {
    const spare = this.spare;
    this.spare = null;
    if (spare === null || spare.byteLength < data.length) return data.slice();
    const own = spare.subarray(0, data.length);
    own.set(data);
    return own;
  }

  private answered(a: ReadAnswer | BytesBack): void {
    if (a.kind === 'bytes') {
      // The largest buffer is kept, whole: a map no larger than the largest read so far needs no fresh memory.
      const { buffer } = a.bytes;
      if (buffer instanceof ArrayBuffer && (this.spare === null || this.spare.byteLength < buffer.byteLength)) this.spare = new Uint8Array(buffer);
      return;
    }
    if (a.kind === 'ready') return;
    const p = this.pending.get(a.req);
    if (!p) return;
    let map: LoadedMap | null;
    try {
      map = p.arrival.take(a);
    } catch (e) {
      this.pending.delete(a.req);
      p.reject(e instanceof Error ? e : new Error(String(e)));
      return;
    }
    if (map === null) return;
    this.pending.delete(a.req);
    p.resolve(map);
  }
}

/** Hands on found titles a message's worth at a time, while the read they belong to is under way. */
function* titleSteps(search: Iterator<string[], void>, found: (titles: readonly string[]) => void, underWay: () => boolean): Generator<void, void, undefined> {
  let titles: string[] = [];
  for (let r = search.next(); !r.done && underWay(); r = search.next()) {
    for (const title of r.value) titles.push(title);
    if (titles.length >= TOPICS_PER_MESSAGE) {
      found(titles);
      titles = [];
    }
    yield;
  }
  if (titles.length > 0 && underWay()) found(titles);
}

let started: Promise<WorkerReader | null> | null = null;

/**
 * The page's one reading worker, once it has said it runs; null when none can be started, and the
 * page then reads on its own thread.
 */
function reader(): Promise<WorkerReader | null> {
  return (started ??= new Promise<WorkerReader | null>((resolve) => {
    if (typeof Worker === 'undefined') {
      resolve(null);
      return;
    }
    let worker: Worker;
    try {
      worker = new Worker(new URL('./mapReadWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      resolve(null);
      return;
    }
    worker.onmessage = (e: MessageEvent<ReadAnswer>) => {
      if (e.data.kind === 'ready') resolve(new WorkerReader(worker, () => (started = null)));
    };
    worker.onerror = (e) => {
      e.preventDefault();
      worker.terminate();
      resolve(null);
    };
  }));
}
