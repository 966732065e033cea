// Persistent string-keyed map: a hashed table of small buckets. Every version
// is immutable; a change copies only the bucket it touches (a few dozen
// entries) and the short array of bucket references, so changing one entry of
// a map with 100,000 entries costs microseconds, while reads stay one hash
// and one native Map lookup. Keys are plain strings: "__proto__" or
// "constructor" are ordinary keys here and never reach an object prototype.

export interface PersistentMap<T> extends ReadonlyMap<string, T> {
  /** A new version with `key` set; the same map when the value is already identical. */
  set(key: string, value: T): PersistentMap<T>;
  /** A new version without `key`; the same map when the key is absent. */
  delete(key: string): PersistentMap<T>;
  /** Applies many changes at once, copying each touched bucket only once. */
  withMutations(fn: (m: MapWriter<T>) => void): PersistentMap<T>;
  /**
   * What `withMutations` gives for the keys of `removed` deleted and then `changes` made (a value
   * sets its key, undefined deletes it), at most `count` of which add a key, in steps for a caller
   * that works in slices: the new version stays private until the last step, so many changes never
   * copy the table more than once. A table that must grow for them is made at its new size first,
   * rather than filled and then rehashed. With a `recorder`, a change to a value the same as the
   * one there is skipped, every other is told to it, and a batch that changes nothing answers this
   * version.
   */
  withChangesSteps(
    changes: Iterable<readonly [string, T | undefined]> | ChangeList<T>,
    count: number,
    removed?: readonly string[],
    recorder?: ChangeRecorder<T>,
  ): Generator<void, PersistentMap<T>, undefined>;
  /**
   * The keys whose value differs between `previous` and this version: set, replaced (by another
   * value, compared by identity) or deleted, each once. Costs the number of buckets plus the
   * entries of the buckets that differ when this version was made from `previous`.
   */
  changedKeys(previous: ReadonlyMap<string, T>): string[];
  /**
   * Visits the entries in iteration order from place `from` (0 to begin), at least `count` of them
   * unless the map ends first, and answers the place to go on from, or -1 once every entry was
   * visited. A version never changes, so a walk goes on from there in a later task, holding no list.
   */
  forEachFrom(from: number, count: number, visit: (value: T, key: string) => void): number;
}

/** Changes as two lists: the value at a key's place sets it; undefined, or no value there, deletes it. */
export interface ChangeList<T> {
  readonly keys: readonly string[];
  readonly values: readonly (T | undefined)[];
}

/** Hears of the changes a batch makes, as it makes them: the diff of a batch costs no second lookup. */
export interface ChangeRecorder<T> {
  /** Whether a new value counts as the one there: such a change is skipped. */
  same(a: T, b: T): boolean;
  /** A change made, with the value it replaces; `listed` when its key came from the batch's `removed`. */
  differs(key: string, before: T | undefined, now: T | undefined, listed: boolean): void;
}

export interface MapWriter<T> {
  get(key: string): T | undefined;
  set(key: string, value: T): void;
  delete(key: string): void;
}

export function emptyMap<T>(): PersistentMap<T> {
  return new BucketMap<T>(new Array<Bucket<T>>(MIN_BUCKETS).fill(undefined), 0);
}

export function mapFromEntries<T>(entries: Iterable<readonly [string, T]>): PersistentMap<T> {
  const list = Array.isArray(entries) ? (entries as readonly (readonly [string, T])[]) : [...entries];
  const buckets = new Array<Bucket<T>>(bucketCount(list.length)).fill(undefined);
  const mask = buckets.length - 1;
  for (const [k, v] of list) (buckets[hashKey(k) & mask] ??= new Map()).set(k, v);
  return filled(buckets);
}

/** The map of records keyed by `keyOf`, built at its final size in one pass (a later record wins a repeated key). */
export function mapOfValues<T>(values: Iterable<T>, keyOf: (value: T) => string): PersistentMap<T> {
  const list = Array.isArray(values) ? (values as readonly T[]) : [...values];
  const builder = new MapBuilder(list.length, keyOf);
  builder.add(list);
  return builder.build();
}

/**
 * Builds the map of records keyed by `keyOf` a batch at a time, at the size given in advance: a
 * large table arriving in parts is made in short steps and is never rehashed. A later record wins
 * a repeated key; more records than announced only make the buckets fuller.
 */
export class MapBuilder<T> {
  private readonly buckets: Bucket<T>[];

  constructor(
    size: number,
    private readonly keyOf: (value: T) => string,
  ) {
    this.buckets = new Array<Bucket<T>>(bucketCount(size)).fill(undefined);
  }

  add(values: readonly T[]): void {
    const { buckets, keyOf } = this;
    const mask = buckets.length - 1;
    for (const v of values) {
      const k = keyOf(v);
      (buckets[hashKey(k) & mask] ??= new Map()).set(k, v);
    }
  }

  /** The map of every record added; the builder is not used afterwards. */
  build(): PersistentMap<T> {
    return filled(this.buckets);
  }
}

/** Whether a value is a map of this module (tables given whole rather than as records). */
export function isPersistentMap(v: unknown): v is PersistentMap<unknown> {
  return v instanceof BucketMap;
}

/** The table size a map of `size` entries grows to, so a map built whole is never rehashed. */
function bucketCount(size: number): number {
  let n = MIN_BUCKETS;
  while (size > n * GROW_AT) n *= 2;
  return n;
}

function filled<T>(buckets: Bucket<T>[]): PersistentMap<T> {
  let size = 0;
  for (const b of buckets) if (b) size += b.size;
  return new BucketMap(buckets, size);
}

type Bucket<T> = Map<string, T> | undefined;

const MIN_BUCKETS = 16;
/** Entries handled between two chances to yield. */
const STEP_ENTRIES = 4096;
/** Changes from which a batch is made a bucket at a time. */
const IN_BUCKET_ORDER_FROM = 1024;
/** Average entries per bucket above which the table doubles (it never shrinks, so undo/redo cannot thrash). */
const GROW_AT = 48;

function hashKey(key: string): number {
  // FNV-1a, 32 bits
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

class BucketMap<T> implements PersistentMap<T> {
  constructor(
    // Buckets are never modified once this version exists.
    private readonly buckets: readonly Bucket<T>[],
    readonly size: number,
  ) {}

  get [Symbol.toStringTag](): string {
    return 'PersistentMap';
  }

  private bucketOf(key: string): Bucket<T> {
    return this.buckets[hashKey(key) & (this.buckets.length - 1)];
  }

  get(key: string): T | undefined {
    return this.bucketOf(key)?.get(key);
  }

  has(key: string): boolean {
    return this.bucketOf(key)?.has(key) ?? false;
  }

  set(key: string, value: T): PersistentMap<T> {
    const b = this.bucketOf(key);
    if (b !== undefined && b.has(key) && b.get(key) === value) return this;
    return this.withMutations((m) => m.set(key, value));
  }

  delete(key: string): PersistentMap<T> {
    if (!this.has(key)) return this;
    return this.withMutations((m) => m.delete(key));
  }

  withMutations(fn: (m: MapWriter<T>) => void): PersistentMap<T> {
    let buckets: Bucket<T>[] | null = null; // copied on the first change
    const owned = new Set<number>();
    let size = this.size;
    const mask = this.buckets.length - 1;
    const own = (i: number): Map<string, T> => {
      buckets ??= this.buckets.slice();
      let b = buckets[i];
      if (!owned.has(i)) {
        b = new Map(b);
        buckets[i] = b;
        owned.add(i);
      }
      return b!;
    };
    fn({
      get: (key) => (buckets ?? this.buckets)[hashKey(key) & mask]?.get(key),
      set: (key, value) => {
        const i = hashKey(key) & mask;
        const cur = (buckets ?? this.buckets)[i];
        if (cur !== undefined && cur.has(key)) {
          if (cur.get(key) === value) return;
        } else size++;
        own(i).set(key, value);
      },
      delete: (key) => {
        const i = hashKey(key) & mask;
        const cur = (buckets ?? this.buckets)[i];
        if (cur === undefined || !cur.has(key)) return;
        size--;
        const b = own(i);
        b.delete(key);
        if (b.size === 0) {
          buckets![i] = undefined;
          owned.delete(i);
        }
      },
    });
    // The writer's closures assign `buckets`; read it back through a typed alias.
    const changed = buckets as Bucket<T>[] | null;
    if (changed === null) return this;
    return size > changed.length * GROW_AT ? rehash(changed, size) : new BucketMap(changed, size);
  }

  *withChangesSteps(
    changes: Iterable<readonly [string, T | undefined]> | ChangeList<T>,
    count: number,
    removed: readonly string[] = [],
    recorder?: ChangeRecorder<T>,
  ): Generator<void, PersistentMap<T>, undefined> {
    // Sized for every change adding a key: a table never shrinks, so this is the size it would reach.
    const n = Math.max(this.buckets.length, bucketCount(this.size + count));
    let buckets: Bucket<T>[];
    // 1 for a bucket this version owns (copied or made for it), 0 for one it shares.
    let owned: Uint8Array;
    if (n === this.buckets.length) {
      buckets = this.buckets.slice();
      owned = new Uint8Array(n);
    } else {
      // Every bucket of the grown table is this change's own.
      buckets = new Array<Bucket<T>>(n).fill(undefined);
      const mask = n - 1;
      let moved = 0;
      for (const b of this.buckets) {
        if (!b) continue;
        for (const [k, v] of b) (buckets[hashKey(k) & mask] ??= new Map()).set(k, v);
        if ((moved += b.size) >= STEP_ENTRIES) {
          moved = 0;
          yield;
        }
      }
      owned = new Uint8Array(n).fill(1);
    }
    const mask = n - 1;
    let size = this.size;
    let made = false;
    const change = (i: number, key: string, value: T | undefined, listed: boolean): void => {
      let b = buckets[i];
      if (recorder !== undefined) {
        // The bucket holds the value as the changes so far left it.
        const before = b?.get(key);
        if (value === before || (value !== undefined && before !== undefined && recorder.same(value, before))) return;
        recorder.differs(key, before, value, listed);
      }
      made = true;
      if (owned[i] === 0) {
        buckets[i] = b = new Map(b);
        owned[i] = 1;
      }
      if (value === undefined) {
        if (b !== undefined && b.delete(key)) size--;
      } else {
        if (b === undefined) buckets[i] = b = new Map();
        if (!b.has(key)) size++;
        b.set(key, value);
      }
    };
    // The removed keys come first, then the changes: place k of the whole run.
    const { keys, values } = changeListOf(changes);
    const listed = removed.length;
    const total = listed + keys.length;
    const keyAt = (k: number): string => (k < listed ? removed[k]! : keys[k - listed]!);
    let done = 0;
    if (total < IN_BUCKET_ORDER_FROM) {
      for (let k = 0; k < total; k++) {
        const key = keyAt(k);
        change(hashKey(key) & mask, key, k < listed ? undefined : values[k - listed], k < listed);
        if (++done % STEP_ENTRIES === 0) yield;
      }
    } else {
      // Many changes are made a bucket at a time: each bucket is copied once and changed while it is
      // in the cache, rather than visited at random once per key. The changes of one key keep their
      // order (a key always falls in the same bucket), so the result is the same.
      const bucketOf = new Int32Array(total);
      const starts = new Int32Array(n + 1);
      for (let k = 0; k < total; k++) {
        const i = hashKey(keyAt(k)) & mask;
        bucketOf[k] = i;
        starts[i + 1]!++;
        if (++done % STEP_ENTRIES === 0) yield;
      }
      for (let i = 0; i < n; i++) starts[i + 1]! += starts[i]!;
      const order = new Int32Array(total);
      for (let k = 0; k < total; k++) order[starts[bucketOf[k]!]!++] = k;
      for (let j = 0; j < total; j++) {
        const k = order[j]!;
        change(bucketOf[k]!, keyAt(k), k < listed ? undefined : values[k - listed], k < listed);
        if (++done % STEP_ENTRIES === 0) yield;
      }
    }
    if (recorder !== undefined && !made) return this;
    for (let i = 0; i < n; i++) if (buckets[i]?.size === 0) buckets[i] = undefined;
    return new BucketMap(buckets, size);
  }

  changedKeys(previous: ReadonlyMap<string, T>): string[] {
    const out: string[] = [];
    if (previous === this) return out;
    if (previous instanceof BucketMap && previous.buckets.length === this.buckets.length) {
      // Versions made from one another share every bucket they did not touch.
      const mine = this.buckets;
      const theirs = (previous as BucketMap<T>).buckets;
      for (let i = 0; i < mine.length; i++) {
        const a = theirs[i];
        const b = mine[i];
        if (a !== b) diffInto(out, a ?? EMPTY, b ?? EMPTY);
      }
      return out;
    }
    diffInto(out, previous, this);
    return out;
  }

  forEachFrom(from: number, count: number, visit: (value: T, key: string) => void): number {
    const buckets = this.buckets;
    let i = from;
    for (let seen = 0; i < buckets.length && seen < count; i++) {
      const b = buckets[i];
      if (b === undefined) continue;
      for (const [k, v] of b) visit(v, k);
      seen += b.size;
    }
    return i < buckets.length ? i : -1;
  }

  forEach(cb: (value: T, key: string, map: ReadonlyMap<string, T>) => void): void {
    for (const b of this.buckets) if (b) for (const [k, v] of b) cb(v, k, this);
  }

  *entries(): MapIterator<[string, T]> {
    for (const b of this.buckets) if (b) yield* b;
  }

  *keys(): MapIterator<string> {
    for (const b of this.buckets) if (b) yield* b.keys();
  }

  *values(): MapIterator<T> {
    for (const b of this.buckets) if (b) yield* b.values();
  }

  [Symbol.iterator](): MapIterator<[string, T]> {
    return this.entries();
  }
}

const EMPTY: ReadonlyMap<string, never> = new Map<string, never>();

/** The changes as two lists: taken as they are when given so, else read once from the iterable. */
function changeListOf<T>(changes: Iterable<readonly [string, T | undefined]> | ChangeList<T>): ChangeList<T> {
  if (!isIterable(changes)) return changes;
  const keys: string[] = [];
  const values: (T | undefined)[] = [];
  for (const [k, v] of changes) {
    keys.push(k);
    values.push(v);
  }
  return { keys, values };
}

function isIterable<T>(changes: Iterable<readonly [string, T | undefined]> | ChangeList<T>): changes is Iterable<readonly [string, T | undefined]> {
  return typeof (changes as Partial<Iterable<unknown>>)[Symbol.iterator] === 'function';
}

/** Appends the keys whose value differs between `a` and `b`. */
function diffInto<T>(out: string[], a: ReadonlyMap<string, T>, b: ReadonlyMap<string, T>): void {
  for (const [k, v] of b) if (a.get(k) !== v || (v === undefined && !a.has(k))) out.push(k);
  for (const k of a.keys()) if (!b.has(k)) out.push(k);
}

function rehash<T>(old: readonly Bucket<T>[], size: number): BucketMap<T> {
  const n = Math.max(old.length, bucketCount(size));
  const buckets = new Array<Bucket<T>>(n).fill(undefined);
  const mask = n - 1;
  for (const b of old) {
    if (!b) continue;
    for (const [k, v] of b) {
      const i = hashKey(k) & mask;
      (buckets[i] ??= new Map()).set(k, v);
    }
  }
  return new BucketMap(buckets, size);
}
