// The change recorder: a working copy of a document that remembers what an
// operation touched and, when done, yields the next document with forward and
// inverse patch lists sized by the change.
import { sameTopic, jsonEqual } from './document';
import { deriveUnlisted, sameUnlisted } from './unlisted';
import type { ChangeList, PersistentMap, MapWriter } from './persistentMap';
import { runToEnd } from '../../platform/slices';
import { ModelError, type Boundary, type LayoutKind, type MapDocument, type Relationship, type Summary, type Topic } from './types';

/**
 * One recorded change. Keyed patches set (or, without `value`, remove) one
 * record; "topics" sets (or, without `values`, removes) many topics at once;
 * "layout" sets the layout; "document" replaces the whole document.
 * Values are the immutable records themselves, so applying a patch list
 * restores exactly the values that were recorded.
 */
export type Patch =
  | { readonly target: 'nodes'; readonly id: string; readonly value?: Topic }
  | { readonly target: 'topics'; readonly ids: readonly string[]; readonly values?: readonly Topic[] }
  | { readonly target: 'summaries'; readonly id: string; readonly value?: Summary }
  | { readonly target: 'boundaries'; readonly id: string; readonly value?: Boundary }
  | { readonly target: 'relationships'; readonly id: string; readonly value?: Relationship }
  | { readonly target: 'layout'; readonly value: LayoutKind }
  | { readonly target: 'document'; readonly value: MapDocument };

export interface Recorded {
  readonly doc: MapDocument;
  readonly patches: readonly Patch[];
  readonly inverse: readonly Patch[];
}

type TableName = 'nodes' | 'summaries' | 'boundaries' | 'relationships';

interface TableTypes {
  nodes: Topic;
  summaries: Summary;
  boundaries: Boundary;
  relationships: Relationship;
}

/** Applies a patch list in order and returns the resulting document. */
export function applyPatches(doc: MapDocument, patches: readonly Patch[]): MapDocument {
  return patches.length === 0 ? doc : runToEnd(applyPatchesSteps(doc, patches));
}

/** Keyed patches of one table a run applies in one step; a longer run of them is applied in steps. */
const PATCHES_AT_ONCE = 4096;

/** What `applyPatches` does, in steps for a caller that works in slices (a paste of many topics). */
export function* applyPatchesSteps(doc: MapDocument, patches: readonly Patch[]): Generator<void, MapDocument, undefined> {
  if (patches.length === 0) return doc;
  let cur = doc;
  let i = 0;
  while (i < patches.length) {
    const p = patches[i]!;
    if (p.target === 'document') {
      cur = p.value;
      i++;
      continue;
    }
    // A run of keyed patches up to the next whole-document patch, applied in one pass per table.
    let j = i;
    while (j < patches.length && patches[j]!.target !== 'document') j++;
    cur = yield* applyRunSteps(cur, patches, i, j);
    i = j;
  }
  return cur;
}

function* applyRunSteps(doc: MapDocument, patches: readonly Patch[], from: number, to: number): Generator<void, MapDocument, undefined> {
  let layout = doc.layout;
  const touched = new Map<TableName, number>();
  for (let k = from; k < to; k++) {
    const p = patches[k]!;
    if (p.target === 'layout') layout = p.value;
    else if (p.target === 'topics') touched.set('nodes', (touched.get('nodes') ?? 0) + p.ids.length);
    else if (p.target !== 'document') touched.set(p.target, (touched.get(p.target) ?? 0) + 1);
  }
  function* table<N extends TableName>(name: N): Generator<void, PersistentMap<TableTypes[N]>, undefined> {
    const base = doc[name] as PersistentMap<TableTypes[N]>;
    const count = touched.get(name) ?? 0;
    if (count === 0) return base;
    if (count > PATCHES_AT_ONCE) return yield* base.withChangesSteps(changeListOf<TableTypes[N]>(patches, from, to, name, count), count);
    return base.withMutations((m: MapWriter<TableTypes[N]>) => {
      for (const [id, value] of changesOf<TableTypes[N]>(patches, from, to, name)) {
        if (value === undefined) m.delete(id);
        else m.set(id, value);
      }
    });
  }
  const next: MapDocument = {
    id: doc.id,
    rootId: doc.rootId,
    nodes: yield* table('nodes'),
    summaries: yield* table('summaries'),
    boundaries: yield* table('boundaries'),
    relationships: yield* table('relationships'),
    layout,
  };
  if (
    next.nodes === doc.nodes &&
    next.summaries === doc.summaries &&
    next.boundaries === doc.boundaries &&
    next.relationships === doc.relationships &&
    next.layout === doc.layout
  ) {
    return doc;
  }
  const frozen = Object.freeze(next);
  if (next.nodes === doc.nodes) sameUnlisted(doc, frozen);
  else {
    deriveUnlisted(doc, frozen, function* () {
      for (const [id] of changesOf(patches, from, to, 'nodes')) yield id;
    });
  }
  return frozen;
}

/**
 * The `count` changes that the patches [from, to) make in one table, as `changesOf` gives them, as
 * two lists; a run whose one patch of the table is of many topics (an undo or redo of a deleted
 * branch) is given by that patch's own lists.
 */
function changeListOf<T>(patches: readonly Patch[], from: number, to: number, name: TableName, count: number): ChangeList<T> {
  const keys = new Array<string>(count);
  const values = new Array<T | undefined>(count);
  let at = 0;
  for (let k = from; k < to; k++) {
    const p = patches[k]!;
    if (p.target === 'topics') {
      if (name !== 'nodes') continue;
      if (p.ids.length === count) return { keys: p.ids, values: (p.values ?? []) as readonly T[] };
      const { ids, values: vs } = p;
      for (let j = 0; j < ids.length; j++, at++) {
        keys[at] = ids[j]!;
        values[at] = vs?.[j] as T | undefined;
      }
    } else if (p.target === name && 'id' in p) {
      keys[at] = p.id;
      values[at++] = p.value as T | undefined;
    }
  }
  return { keys, values };
}

/** The records that the patches [from, to) set (a value) or remove (undefined) in one table, in order. */
function* changesOf<T>(patches: readonly Patch[], from: number, to: number, name: TableName): Generator<readonly [string, T | undefined]> {
  for (let k = from; k < to; k++) {
    const p = patches[k]!;
    if (p.target === 'topics') {
      if (name !== 'nodes') continue;
      const { ids, values } = p;
      for (let j = 0; j < ids.length; j++) yield [ids[j]!, values?.[j] as T | undefined];
    } else if (p.target === name && 'id' in p) yield [p.id, p.value as T | undefined];
  }
}

/**
 * Working copy of a document. Reads see the changes made so far; nothing of
 * the base document is modified, so dropping the draft undoes everything.
 */
export class DocDraft {
  private readonly changed: { [N in TableName]: Map<string, TableTypes[N] | undefined> } = {
    nodes: new Map(),
    summaries: new Map(),
    boundaries: new Map(),
    relationships: new Map(),
  };
  /**
   * Topics removed with a whole branch (`removeBranch`) that the draft had not changed: listed rather
   * than recorded as a change each, since a branch may be half of a large map. A read tells that a
   * topic went with one by the tops of those branches on its line up to the root.
   */
  private branchTops: Set<string> | null = null;
  private branchIds: string[] = [];
  /** The records of `branchIds`, place for place, as the draft read them. */
  private branchTopics: Topic[] = [];
  private layoutValue: LayoutKind;
  private replacement: MapDocument | null = null;

  constructor(readonly base: MapDocument) {
    this.layoutValue = base.layout;
  }

  /** The document the draft reads through: the base, or a replacement set by `replaceAll`. */
  private get under(): MapDocument {
    return this.replacement ?? this.base;
  }

  get rootId(): string {
    return this.under.rootId;
  }

  get layout(): LayoutKind {
    return this.layoutValue;
  }

  set layout(v: LayoutKind) {
    this.layoutValue = v;
  }

  peek<N extends TableName>(table: N, id: string): TableTypes[N] | undefined {
    const c = this.changed[table] as Map<string, TableTypes[N] | undefined>;
    if (c.has(id)) return c.get(id);
    const v = (this.under[table] as PersistentMap<TableTypes[N]>).get(id);
    return v !== undefined && table === 'nodes' && this.branchTops !== null && this.wentWithBranch(v as Topic) ? undefined : v;
  }

  /** Whether a topic the draft has not changed went with a branch removed whole. */
  private wentWithBranch(t: Topic): boolean {
    const tops = this.branchTops!;
    const changed = this.changed.nodes;
    const base = this.under.nodes;
    // A topic put back after its branch went stands for itself, and its line goes on through it.
    for (let x: Topic | undefined = t, steps = 0; x !== undefined && steps <= base.size; steps++) {
      if (tops.has(x.id)) return true;
      if (x.parentId === null) return false;
      x = changed.get(x.parentId) ?? base.get(x.parentId);
    }
    return false;
  }

  /**
   * Removes the topic `top`, every topic its child lists hold below it, and every topic of `unlisted`
   * (topics their parent does not list) under a removed one.
   */
  removeBranch(top: Topic, unlisted: readonly Topic[]): void {
    const changed = this.changed.nodes;
    const base = this.under.nodes;
    const listed = this.branchIds;
    const listedTopics = this.branchTopics;
    const gone = new Set<string>();
    const stack = [top];
    let left = unlisted;
    // A sound tree lists each topic once; a walk longer than the table would be going round a loop.
    let walked = 0;
    while (stack.length > 0 && walked <= base.size) {
      while (stack.length > 0 && walked++ <= base.size) {
        const t = stack.pop()!;
        if (changed.has(t.id)) changed.set(t.id, undefined);
        else {
          listed.push(t.id);
          listedTopics.push(t);
        }
        if (left.length > 0) gone.add(t.id);
        for (const c of t.childIds) {
          // The branch is not marked gone until it is all listed: its topics are read as they are.
          const child = changed.has(c) ? changed.get(c) : base.get(c);
          if (child) stack.push(child);
        }
      }
      // Few or none: each round takes those whose parent went in the round before.
      const next = left.filter((u) => !gone.has(u.id));
      for (const u of next) if (gone.has(u.parentId!)) stack.push(u);
      left = next;
    }
    (this.branchTops ??= new Set()).add(top.id);
  }

  /** The topic, or the model error "no node {id}". */
  topic(id: string): Topic {
    const t = this.peek('nodes', id);
    if (!t) throw new ModelError(`no node ${id}`);
    return t;
  }

  hasTopic(id: string): boolean {
    return this.peek('nodes', id) !== undefined;
  }

  put<N extends TableName>(table: N, value: TableTypes[N]): void {
    (this.changed[table] as Map<string, TableTypes[N] | undefined>).set(value.id, value);
  }

  remove(table: TableName, id: string): void {
    this.changed[table].set(id, undefined);
  }

  /** Every current record of a table (base entries overlaid with the changes). */
  *records<N extends TableName>(table: N): Generator<TableTypes[N]> {
    const c = this.changed[table] as Map<string, TableTypes[N] | undefined>;
    const branches = table === 'nodes' && this.branchTops !== null;
    for (const [id, v] of this.under[table] as PersistentMap<TableTypes[N]>) {
      if (!c.has(id) && !(branches && this.wentWithBranch(v as Topic))) yield v;
    }
    for (const v of c.values()) if (v !== undefined) yield v;
  }

  /** Replaces the whole document; later changes in the same draft apply on top of it. */
  replaceAll(doc: MapDocument): void {
    this.replacement = doc;
    this.layoutValue = doc.layout;
    for (const m of Object.values(this.changed)) m.clear();
    this.branchTops = null;
    this.branchIds = [];
    this.branchTopics = [];
  }

  /** The next document and the patches that lead to it and back. */
  finish(): Recorded {
    return runToEnd(this.finishSteps());
  }

  /** What `finish` does, in steps for a caller that works in slices. */
  *finishSteps(): Generator<void, Recorded, undefined> {
    const patches: Patch[] = [];
    const inverse: Patch[] = [];
    const under = this.under;
    if (this.replacement !== null && this.replacement !== this.base) {
      patches.push({ target: 'document', value: this.replacement });
      inverse.push({ target: 'document', value: this.base });
    }
    // Each table's next version is made in the pass that finds what changed in it.
    const nodes = yield* this.commitSteps('nodes', under, patches, inverse, sameTopic);
    const summaries = yield* this.commitSteps('summaries', under, patches, inverse, jsonEqual);
    const boundaries = yield* this.commitSteps('boundaries', under, patches, inverse, jsonEqual);
    const relationships = yield* this.commitSteps('relationships', under, patches, inverse, jsonEqual);
    const layout = this.layoutValue;
    if (layout !== under.layout) {
      patches.push({ target: 'layout', value: layout });
      inverse.push({ target: 'layout', value: under.layout });
    }
    // The inverse runs the keyed patches first, then brings the old document back.
    inverse.reverse();
    if (nodes === under.nodes && summaries === under.summaries && boundaries === under.boundaries && relationships === under.relationships && layout === under.layout) {
      return { doc: under, patches, inverse };
    }
    const doc: MapDocument = Object.freeze({ id: under.id, rootId: under.rootId, nodes, summaries, boundaries, relationships, layout });
    if (nodes === under.nodes) sameUnlisted(under, doc);
    else {
      deriveUnlisted(under, doc, function* () {
        for (const [id] of changesOf(patches, 0, patches.length, 'nodes')) yield id;
      });
    }
    return { doc, patches, inverse };
  }

  /**
   * The table's next version, with a patch and its inverse for each record that differs; the topics
   * of removed branches (`removeBranch`) go in one patch each way rather than two records per topic.
   */
  private *commitSteps<N extends TableName>(
    table: N,
    under: MapDocument,
    patches: Patch[],
    inverse: Patch[],
    same: (a: TableTypes[N], b: TableTypes[N]) => boolean,
  ): Generator<void, PersistentMap<TableTypes[N]>, undefined> {
    const c = this.changed[table] as Map<string, TableTypes[N] | undefined>;
    const base = under[table] as PersistentMap<TableTypes[N]>;
    const removed = table === 'nodes' ? this.branchIds : [];
    if (c.size === 0 && removed.length === 0) return base;
    let adds = 0;
    for (const v of c.values()) if (v !== undefined) adds++;
    let listedChanges = 0;
    const at = patches.length;
    const next = yield* base.withChangesSteps(c, adds, removed, {
      same,
      differs: (id, before, now, listed) => {
        if (listed) listedChanges++;
        else {
          patches.push(keyed(table, id, now));
          inverse.push(keyed(table, id, before));
        }
      },
    });
    if (listedChanges > 0) {
      // Every listed topic was there as the draft read it, so the lists are the patch's own, but for
      // a topic listed twice (a malformed map's child list naming it twice), removed once.
      let ids = removed;
      let values = this.branchTopics;
      if (listedChanges !== removed.length) {
        const seen = new Set<string>();
        ids = [];
        values = [];
        for (let k = 0; k < removed.length; k++) {
          if (seen.has(removed[k]!)) continue;
          seen.add(removed[k]!);
          ids.push(removed[k]!);
          values.push(this.branchTopics[k]!);
        }
      }
      // The branches' topics go first (a topic put back after its branch went is set again after them).
      patches.splice(at, 0, { target: 'topics', ids });
      inverse.splice(at, 0, { target: 'topics', ids, values });
    }
    return next;
  }
}

function keyed<N extends TableName>(table: N, id: string, value: TableTypes[N] | undefined): Patch {
  return (value === undefined ? { target: table, id } : { target: table, id, value }) as Patch;
}

/** Runs `change` on a working copy of `doc`. A thrown error leaves nothing changed. */
export function record(doc: MapDocument, change: (draft: DocDraft) => void): Recorded {
  const draft = new DocDraft(doc);
  change(draft);
  return draft.finish();
}

/** What `record` does, for a change made in steps, in steps. */
export function* recordSteps(doc: MapDocument, change: (draft: DocDraft) => Generator<void, void, undefined>): Generator<void, Recorded, undefined> {
  const draft = new DocDraft(doc);
  yield* change(draft);
  return yield* draft.finishSteps();
}

/**
 * Concatenates the patches of two consecutive steps (the later inverse first)
 * and drops keyed patches that a later one of the same record makes
 * redundant, so that a step merged from many keystrokes stays small.
 */
export function joinSteps(
  first: { patches: readonly Patch[]; inverse: readonly Patch[] },
  second: { patches: readonly Patch[]; inverse: readonly Patch[] },
): { patches: Patch[]; inverse: Patch[] } {
  // Whole documents and runs of topics are kept as they are, in order.
  const hasDoc = (l: readonly Patch[]) => l.some((p) => p.target === 'document' || p.target === 'topics');
  if (hasDoc(first.patches) || hasDoc(second.patches)) {
    return { patches: [...first.patches, ...second.patches], inverse: [...second.inverse, ...first.inverse] };
  }
  const key = (p: Patch) => ('id' in p ? `${p.target}\u0000${p.id}` : p.target);
  // Forward: the later value of a record replaces the earlier one in place.
  const patches = first.patches.slice();
  const at = new Map<string, number>();
  patches.forEach((p, i) => at.set(key(p), i));
  for (const p of second.patches) {
    const i = at.get(key(p));
    if (i === undefined) {
      at.set(key(p), patches.length);
      patches.push(p);
    } else patches[i] = p;
  }
  // Inverse: the first step's inverse runs last, so it already restores the records it names.
  const firstKeys = new Set(first.inverse.map(key));
  const inverse = [...second.inverse.filter((p) => !firstKeys.has(key(p))), ...first.inverse];
  return { patches, inverse };
}
