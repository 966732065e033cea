// What the map shows of a document: the shown root, the shown topics with their depths, the
// layout engine's view of the document, and the number of topics a collapsed topic hides.
import { shownTopicsSteps, shownTreeOfOrderSteps, type LayoutSource, type ShownOrder, type ShownTree } from '../layout';
import type { Boundary, IdTable, MapDocument, Topic } from '../model';
import { runToEnd } from '../../platform/slices';

/** The focus root when it is a topic of the document, else the document's root. */
export function shownRootOf(doc: MapDocument, focusRootId: string | null): string {
  return focusRootId !== null && doc.nodes.has(focusRootId) ? focusRootId : doc.rootId;
}

/**
 * The shown topics in pre-order from the shown root, each with its depth from there; children of
 * collapsed topics and identifiers that are not topics are left out; a topic met twice is kept once.
 */
export function shownDepths(doc: MapDocument, focusRootId: string | null): Map<string, number> {
  const steps = shownDepthsSteps(doc, focusRootId);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/** What `shownDepths` does, yielding after every few thousand topics, for a caller that works in slices. */
export function* shownDepthsSteps(doc: MapDocument, focusRootId: string | null): Generator<void, Map<string, number>, undefined> {
  const depths = new Map<string, number>();
  const ids: string[] = [shownRootOf(doc, focusRootId)];
  const levels: number[] = [0];
  while (ids.length > 0) {
    const id = ids.pop()!;
    const depth = levels.pop()!;
    const t = doc.nodes.get(id);
    if (!t || depths.has(id)) continue;
    depths.set(id, depth);
    if (depths.size % 2048 === 0) yield;
    if (t.collapsed) continue;
    for (let k = t.childIds.length - 1; k >= 0; k--) {
      ids.push(t.childIds[k]!);
      levels.push(depth + 1);
    }
  }
  return depths;
}

/**
 * What `shownDepths` answers, read from the topics the layout engine gathers for the same document
 * and shown root: the walk that finds the shown topics serves the layout made next as well
 * (`tree`, given to the layout as its shown topics).
 */
export function shownTreeDepths(doc: MapDocument, focusRootId: string | null): TreeDepths {
  return runToEnd(shownTreeDepthsSteps(doc, focusRootId));
}

/**
 * What `shownTreeDepths` does, yielding after every few thousand topics, for a caller that works in
 * slices. A document shown from its root whose reader noted its shown order is not walked.
 */
export function* shownTreeDepthsSteps(doc: MapDocument, focusRootId: string | null): Generator<void, TreeDepths, undefined> {
  const source = layoutSourceOf(doc);
  const read = shownRootOf(doc, focusRootId) === doc.rootId ? ordersRead.get(doc) : undefined;
  if (read !== undefined) {
    // Needed by the document's first walk only: the records and places would only take memory.
    ordersRead.delete(doc);
    const tree = yield* shownTreeOfOrderSteps(source, doc.rootId, read.records, read.order);
    if (tree !== null) return new TreeDepths(doc, focusRootId, tree);
  }
  return new TreeDepths(doc, focusRootId, yield* shownTopicsSteps(source, focusRootId));
}

/** Shown orders found by the readers of documents, with their records in the order of the places. */
const ordersRead = new WeakMap<MapDocument, { readonly records: readonly Topic[]; readonly order: ShownOrder }>();

/**
 * Notes the shown order from its root that the reader of a document found (`records`: the
 * document's topic records in the order of the order's places): its first walk is made of it.
 */
export function noteShownOrder(doc: MapDocument, records: readonly Topic[], order: ShownOrder): void {
  ordersRead.set(doc, { records, order });
}

/** Shown depths as a view of a layout engine's shown tree, in its pre-order. */
export class TreeDepths implements ReadonlyMap<string, number> {
  constructor(
    readonly doc: MapDocument,
    readonly focusRootId: string | null,
    readonly tree: ShownTree<Topic>,
  ) {}

  get [Symbol.toStringTag](): string {
    return 'ShownDepths';
  }

  get size(): number {
    return this.tree.n;
  }

  get(key: string): number | undefined {
    const i = this.tree.index.slotOf(key);
    return i < 0 ? undefined : this.tree.depth[i];
  }

  has(key: string): boolean {
    return this.tree.index.slotOf(key) >= 0;
  }

  forEach(callback: (value: number, key: string, map: ReadonlyMap<string, number>) => void, thisArg?: unknown): void {
    const { ids, depth, n } = this.tree;
    for (let i = 0; i < n; i++) callback.call(thisArg, depth[i]!, ids[i]!, this);
  }

  *entries(): MapIterator<[string, number]> {
    const { ids, depth, n } = this.tree;
    for (let i = 0; i < n; i++) yield [ids[i]!, depth[i]!];
  }

  *keys(): MapIterator<string> {
    const { ids, n } = this.tree;
    for (let i = 0; i < n; i++) yield ids[i]!;
  }

  *values(): MapIterator<number> {
    const { depth, n } = this.tree;
    for (let i = 0; i < n; i++) yield depth[i]!;
  }

  [Symbol.iterator](): MapIterator<[string, number]> {
    return this.entries();
  }
}

/** All descendants of a topic (children, their children …) that are topics of the document. */
export function hiddenCount(doc: MapDocument, id: string): number {
  const seen = new Set<string>([id]);
  const stack = [...(doc.nodes.get(id)?.childIds ?? [])];
  while (stack.length > 0) {
    const cid = stack.pop()!;
    const t = doc.nodes.get(cid);
    if (!t || seen.has(cid)) continue;
    seen.add(cid);
    for (const k of t.childIds) stack.push(k);
  }
  return seen.size - 1;
}

/** What changed between two versions of a document, as far as the map is concerned. */
export interface ShownChanges {
  /** The topics whose records differ (changed, added or removed). */
  readonly changed: readonly string[];
  /**
   * True when the shown topics, their order and depths, the collapsed states, the boundary
   * carriers, the root and the layout kind are all as they were: only the topics' contents changed.
   */
  readonly shapeKept: boolean;
}

/** Compares two versions of a document through the tables they share. */
export function shownChanges(prev: MapDocument, next: MapDocument): ShownChanges {
  const changed = next.nodes.changedKeys(prev.nodes);
  let shapeKept = prev.rootId === next.rootId && prev.layout === next.layout && sameCarriers(prev.boundaries, next.boundaries);
  for (let i = 0; shapeKept && i < changed.length; i++) {
    const id = changed[i]!;
    shapeKept = sameShape(prev.nodes.get(id), next.nodes.get(id));
  }
  return { changed, shapeKept };
}

/** A topic added as a leaf under a shown, expanded topic: the shown topics with it, and where it goes. */
export interface ShownInsertion {
  /** The shown topics and depths of the new version, in pre-order. */
  readonly depths: ReadonlyMap<string, number>;
  /** The added topic and the topic it was added under. */
  readonly id: string;
  readonly parentId: string;
  /** The shown topic just before it in pre-order. */
  readonly after: string;
}

/**
 * When the only change between two versions is a new childless topic inserted among the children
 * of a shown, expanded topic, what `shownDepths` answers for the new version, as `prevDepths` (that
 * of `prev`) with one entry spliced in; else null, and the caller walks the whole tree. Nothing else
 * shown changes: a collapsed topic cannot hide the new one, since every topic on the path to a
 * shown topic is expanded. Costs the depth of the tree, not its size: the topic goes right after
 * its parent, or after the last shown topic of the sibling before it, found down the last children.
 */
export function shownInsertion(
  prev: MapDocument,
  next: MapDocument,
  prevDepths: ReadonlyMap<string, number>,
  diff: ShownChanges,
): ShownInsertion | null {
  if (diff.changed.length !== 2 || prev.rootId !== next.rootId || prev.layout !== next.layout) return null;
  if (!sameCarriers(prev.boundaries, next.boundaries)) return null;
  const [c0, c1] = diff.changed as [string, string];
  const id = prev.nodes.has(c0) ? c1 : c0;
  const parentId = id === c0 ? c1 : c0;
  const added = next.nodes.get(id);
  const was = prev.nodes.get(parentId);
  const parent = next.nodes.get(parentId);
  const depth = prevDepths.get(parentId);
  if (prev.nodes.has(id) || !added || !was || !parent || depth === undefined) return null;
  if (added.parentId !== parentId || added.childIds.length > 0 || parent.collapsed || was.collapsed) return null;
  if (parent.parentId !== was.parentId || parent.childIds.length !== was.childIds.length + 1) return null;
  const k = parent.childIds.indexOf(id);
  if (k < 0 || parent.childIds.lastIndexOf(id) !== k) return null;
  for (let i = 0; i < was.childIds.length; i++) if (was.childIds[i] !== parent.childIds[i < k ? i : i + 1]) return null;
  let after = parentId;
  if (k > 0) {
    // Each step must be shown where the tree puts it (a malformed document may show a topic
    // listed twice elsewhere): then the whole tree is walked instead.
    let d = depth + 1;
    after = parent.childIds[k - 1]!;
    if (prevDepths.get(after) !== d || next.nodes.get(after)?.parentId !== parentId) return null;
    for (let t = next.nodes.get(after)!; !t.collapsed && t.childIds.length > 0; ) {
      const last = t.childIds[t.childIds.length - 1]!;
      const lt = next.nodes.get(last);
      if (!lt || lt.parentId !== after || prevDepths.get(last) !== d + 1) return null;
      after = last;
      t = lt;
      d++;
    }
  }
  return { depths: new InsertedDepths(prevDepths, id, depth + 1, after), id, parentId, after };
}

/**
 * Shown depths with one topic spliced in after another: lookups answer at once from the earlier
 * table, and the table in pre-order is made only when it is walked. A chain of such tables (a
 * topic added after another) is flattened once it grows long, so lookups stay short.
 */
/**
 * A table of shown depths that answers lookups from tables it was made from and makes itself in
 * pre-order (`flat`) only when it is walked.
 */
abstract class LazyDepths implements ReadonlyMap<string, number> {
  abstract get size(): number;
  abstract get(key: string): number | undefined;
  abstract has(key: string): boolean;
  protected abstract flat(): Map<string, number>;

  get [Symbol.toStringTag](): string {
    return 'ShownDepths';
  }

  forEach(callback: (value: number, key: string, map: ReadonlyMap<string, number>) => void, thisArg?: unknown): void {
    for (const [key, value] of this.flat()) callback.call(thisArg, value, key, this);
  }

  entries(): MapIterator<[string, number]> {
    return this.flat().entries();
  }

  keys(): MapIterator<string> {
    return this.flat().keys();
  }

  values(): MapIterator<number> {
    return this.flat().values();
  }

  [Symbol.iterator](): MapIterator<[string, number]> {
    return this.flat().entries();
  }
}

class InsertedDepths extends LazyDepths {
  readonly #base: ReadonlyMap<string, number>;
  readonly #links: number;
  #table: Map<string, number> | null = null;

  constructor(
    base: ReadonlyMap<string, number>,
    readonly id: string,
    readonly depth: number,
    readonly after: string,
  ) {
    super();
    const links = base instanceof InsertedDepths ? base.#links + 1 : 1;
    this.#base = links > 32 ? (base as InsertedDepths).flat() : base;
    this.#links = links > 32 ? 1 : links;
  }

  get size(): number {
    return this.#base.size + 1;
  }

  get(key: string): number | undefined {
    return key === this.id ? this.depth : this.#base.get(key);
  }

  has(key: string): boolean {
    return key === this.id || this.#base.has(key);
  }

  /** The whole table in pre-order: the first plain table of the chain with every splice applied. */
  protected flat(): Map<string, number> {
    if (this.#table) return this.#table;
    // What was spliced right after each topic, the latest splice first (it sits closest).
    const followers = new Map<string, InsertedDepths[]>();
    let root: ReadonlyMap<string, number> = this;
    while (root instanceof InsertedDepths) {
      const list = followers.get(root.after);
      // Walking from the latest splice back, so each earlier one goes after those seen.
      if (list) list.push(root);
      else followers.set(root.after, [root]);
      root = root.#base;
    }
    const table = new Map<string, number>();
    const pending: InsertedDepths[] = [];
    const follow = (key: string): void => {
      const list = followers.get(key);
      if (list) for (let i = list.length - 1; i >= 0; i--) pending.push(list[i]!);
    };
    for (const [key, value] of root) {
      table.set(key, value);
      follow(key);
      while (pending.length > 0) {
        const next = pending.pop()!;
        table.set(next.id, next.depth);
        follow(next.id);
      }
    }
    this.#table = table;
    return table;
  }
}

/** Topics added as leaves under shown, expanded topics, with the contents of others changed: what the map shows then. */
export interface ShownInsertions {
  /** The shown topics and depths of the new version. */
  readonly depths: ReadonlyMap<string, number>;
  /** Each added topic with the topic it was added under. */
  readonly added: readonly { readonly id: string; readonly parentId: string }[];
}

/**
 * When a change (one step of many edits, as the assistant makes) adds childless topics among the
 * children of shown, expanded topics that were there before, removes none and otherwise changes
 * only the contents of topics: the shown topics of the new version, as those of `prev`
 * (`prevDepths`, shown from `focusRootId`) with the added ones, made in pre-order only when walked;
 * else null, and the caller walks the whole tree. Costs the changed topics and their children.
 */
export function shownInsertions(
  prev: MapDocument,
  next: MapDocument,
  prevDepths: ReadonlyMap<string, number>,
  diff: ShownChanges,
  focusRootId: string | null,
): ShownInsertions | null {
  if (prev.rootId !== next.rootId || prev.layout !== next.layout || !sameCarriers(prev.boundaries, next.boundaries)) return null;
  const fresh = new Set<string>();
  for (const id of diff.changed) {
    if (!next.nodes.has(id)) return null;
    if (!prev.nodes.has(id)) fresh.add(id);
  }
  if (fresh.size === 0) return null;
  const added: { id: string; parentId: string }[] = [];
  const depths = new Map<string, number>();
  for (const id of diff.changed) {
    if (fresh.has(id)) continue;
    const was = prev.nodes.get(id)!;
    const now = next.nodes.get(id)!;
    if (sameShape(was, now)) continue;
    // Only children added among the old ones, in their old order, may differ.
    const depth = prevDepths.get(id);
    if (was.parentId !== now.parentId || was.collapsed || now.collapsed || depth === undefined) return null;
    let k = 0;
    for (const c of now.childIds) {
      if (k < was.childIds.length && was.childIds[k] === c) k++;
      else if (fresh.has(c) && !depths.has(c) && next.nodes.get(c)!.parentId === id && next.nodes.get(c)!.childIds.length === 0) {
        depths.set(c, depth + 1);
        added.push({ id: c, parentId: id });
      } else return null;
    }
    if (k !== was.childIds.length) return null;
  }
  if (added.length !== fresh.size) return null;
  return { depths: new AddedDepths(prevDepths, depths, next, focusRootId), added };
}

/**
 * Shown depths with topics added: lookups answer from the earlier table and the added ones, and
 * the table in pre-order is made from the document only when it is walked.
 */
class AddedDepths extends LazyDepths {
  readonly #base: ReadonlyMap<string, number>;
  readonly #added: ReadonlyMap<string, number>;
  readonly #links: number;
  #table: Map<string, number> | null = null;

  constructor(
    base: ReadonlyMap<string, number>,
    added: ReadonlyMap<string, number>,
    private readonly doc: MapDocument,
    private readonly focusRootId: string | null,
  ) {
    super();
    const links = base instanceof AddedDepths ? base.#links + 1 : 1;
    // A long chain of such tables is walked once, so that lookups stay short.
    this.#base = links > 16 ? new Map(base) : base;
    this.#links = links > 16 ? 1 : links;
    this.#added = added;
  }

  get size(): number {
    return this.#base.size + this.#added.size;
  }

  get(key: string): number | undefined {
    return this.#added.get(key) ?? this.#base.get(key);
  }

  has(key: string): boolean {
    return this.#added.has(key) || this.#base.has(key);
  }

  protected flat(): Map<string, number> {
    this.#table ??= shownDepths(this.doc, this.focusRootId);
    return this.#table;
  }
}

function sameShape(a: Topic | undefined, b: Topic | undefined): boolean {
  if (a === undefined || b === undefined) return false;
  if (a.parentId !== b.parentId || a.collapsed !== b.collapsed) return false;
  if (a.childIds === b.childIds) return true;
  if (a.childIds.length !== b.childIds.length) return false;
  for (let i = 0; i < a.childIds.length; i++) if (a.childIds[i] !== b.childIds[i]) return false;
  return true;
}

/** Whether two boundary tables mark the same topics. */
function sameCarriers(a: IdTable<Boundary>, b: IdTable<Boundary>): boolean {
  for (const key of b.changedKeys(a)) {
    const x = a.get(key);
    const y = b.get(key);
    if (x === undefined || y === undefined || x.nodeId !== y.nodeId) return false;
  }
  return true;
}

const carriersOf = new WeakMap<IdTable<Boundary>, Set<string>>();

/** The layout engine's view of a document. */
export function layoutSourceOf(doc: MapDocument): LayoutSource<Topic> {
  let carriers = carriersOf.get(doc.boundaries);
  if (!carriers) {
    carriers = new Set<string>();
    for (const b of doc.boundaries.values()) carriers.add(b.nodeId);
    carriersOf.set(doc.boundaries, carriers);
  }
  const set = carriers;
  return {
    rootId: doc.rootId,
    layout: doc.layout,
    topic: (id) => doc.nodes.get(id),
    hasBoundary: (id) => set.has(id),
    topicCount: doc.nodes.size,
  };
}
