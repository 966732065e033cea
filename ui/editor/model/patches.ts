// The change recorder: a working copy of a document that remembers what an
// operation touched and, when done, yields the next document with forward and
// inverse patch lists sized by the change.
import { sameTopic, jsonEqual } from './document';
import { deriveUnlisted, sameUnlisted } from './unlisted';
import type { PersistentMap, MapWriter } from './persistentMap';
import { runToEnd } from '../../library/slices';
import { ModelError, type Boundary, type LayoutKind, type MapDocument, type Relationship, type Summary, type Topic } from './types';

/**
 * One recorded change. Keyed patches set (or, without `value`, remove) one
 * record; "layout" sets the layout; "document" replaces the whole document.
 * Values are the immutable records themselves, so applying a patch list
 * restores exactly the values that were recorded.
 */
export type Patch =
  | { readonly target: 'nodes'; readonly id: string; readonly value?: Topic }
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
    else if (p.target !== 'document') touched.set(p.target, (touched.get(p.target) ?? 0) + 1);
  }
  function* table<N extends TableName>(name: N): Generator<void, PersistentMap<TableTypes[N]>, undefined> {
    const base = doc[name] as PersistentMap<TableTypes[N]>;
    const count = touched.get(name) ?? 0;
    if (count === 0) return base;
    if (count > PATCHES_AT_ONCE) {
      return yield* base.withChangesSteps(
        (function* () {
          for (let k = from; k < to; k++) {
            const p = patches[k]!;
            if (p.target === name && 'id' in p) yield [p.id, p.value as TableTypes[N] | undefined] as const;
          }
        })(),
        count,
      );
    }
    return base.withMutations((m: MapWriter<TableTypes[N]>) => {
      for (let k = from; k < to; k++) {
        const p = patches[k]!;
        if (p.target !== name || !('id' in p)) continue;
        if (p.value === undefined) m.delete(p.id);
        else m.set(p.id, p.value as TableTypes[N]);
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
      for (let k = from; k < to; k++) {
        const p = patches[k]!;
        if (p.target === 'nodes') yield p.id;
      }
    });
  }
  return frozen;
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
    return (this.under[table] as PersistentMap<TableTypes[N]>).get(id);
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
    for (const [id, v] of this.under[table] as PersistentMap<TableTypes[N]>) {
      if (!c.has(id)) yield v;
    }
    for (const v of c.values()) if (v !== undefined) yield v;
  }

  /** Replaces the whole document; later changes in the same draft apply on top of it. */
  replaceAll(doc: MapDocument): void {
    this.replacement = doc;
    this.layoutValue = doc.layout;
    for (const m of Object.values(this.changed)) m.clear();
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
    yield* this.diff('nodes', under, patches, inverse, sameTopic);
    yield* this.diff('summaries', under, patches, inverse, jsonEqual);
    yield* this.diff('boundaries', under, patches, inverse, jsonEqual);
    yield* this.diff('relationships', under, patches, inverse, jsonEqual);
    if (this.layoutValue !== under.layout) {
      patches.push({ target: 'layout', value: this.layoutValue });
      inverse.push({ target: 'layout', value: under.layout });
    }
    // The inverse runs the keyed patches first, then brings the old document back.
    inverse.reverse();
    return { doc: yield* applyPatchesSteps(this.base, patches), patches, inverse };
  }

  private *diff<N extends TableName>(
    table: N,
    under: MapDocument,
    patches: Patch[],
    inverse: Patch[],
    same: (a: TableTypes[N], b: TableTypes[N]) => boolean,
  ): Generator<void, void, undefined> {
    const c = this.changed[table] as Map<string, TableTypes[N] | undefined>;
    const base = under[table] as PersistentMap<TableTypes[N]>;
    let n = 0;
    for (const [id, now] of c) {
      if (++n % PATCHES_AT_ONCE === 0) yield;
      const before = base.get(id);
      if (now === before || (now !== undefined && before !== undefined && same(now, before))) continue;
      patches.push(keyed(table, id, now));
      inverse.push(keyed(table, id, before));
    }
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
  const hasDoc = (l: readonly Patch[]) => l.some((p) => p.target === 'document');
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
