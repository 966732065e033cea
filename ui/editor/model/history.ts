// The document store of an open map: document, selection and undo history.
// Steps are kept as patch lists sized by the change; at most 500 are kept.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { newDocument } from './document';
import { DEFAULT_LABELS, runOp, type EditOp } from './ops';
import { applyPatches, joinSteps, type Patch, type Recorded } from './patches';
import { defaultSelection, normSelection, selectionOf, type SelectionWish } from './selection';
import { LimitError } from './limits';
import { ModelError, type MapDocument, type Selection } from './types';
import { findUnlistedSoon } from './unlisted';

export interface HistoryEntry {
  readonly label: string;
  readonly patches: readonly Patch[];
  readonly inverse: readonly Patch[];
  readonly selBefore: Selection;
  readonly selAfter: Selection;
  /** Monotonic time of the step's last change, in milliseconds. */
  readonly at: number;
  readonly coalesceKey?: string;
  readonly awaitingTitle?: true;
  readonly createdId?: string;
}

/** The whole state of a store; replaced, never modified, on every change. */
export interface HistoryState {
  readonly doc: MapDocument;
  readonly entries: readonly HistoryEntry[];
  readonly index: number;
  readonly savedIndex: number;
  readonly selection: Selection;
}

export interface DispatchOptions {
  label?: string;
  select?: SelectionWish;
  coalesceKey?: string;
  joinKey?: string;
  awaitTitle?: boolean;
}

export interface DocumentStoreOptions {
  /** Monotonic clock in milliseconds (default `performance.now`). */
  now?: () => number;
}

export type HistoryListener = (state: HistoryState, previous: HistoryState) => void;
/** Hears of a change refused because it would pass a limit of the map (once per refused step). */
export type RefusalListener = (error: LimitError) => void;

export interface BatchOptions {
  /**
   * Operations the batch refuses for a limit are left out and the others kept. By default such a
   * refusal rolls the whole batch back: a command whose every part cannot apply changes nothing.
   */
  readonly partial?: boolean;
}

export const HISTORY_LIMIT = 500;
/** Keystrokes closer than this merge into one step. */
export const TYPING_MERGE_MS = 600;

interface BatchState {
  readonly label: string;
  readonly patches: Patch[];
  /** Inverse lists of the batch's steps, oldest first; joined newest first on close. */
  readonly inverses: (readonly Patch[])[];
  readonly selBefore: Selection;
  /** The document when the batch opened: what a rolled back batch leaves. */
  readonly docBefore: MapDocument;
  readonly partial: boolean;
  depth: number;
  /** The limit a dispatch of the batch would have passed: the batch is rolled back when it closes. */
  refused: LimitError | null;
}

export class DocumentStore {
  /** The observable store; views read parts of it with `useStore(store.api, selector)`. */
  readonly api: StoreApi<HistoryState>;
  private readonly now: () => number;
  private batchState: BatchState | null = null;
  private lastRefusal: ModelError | null = null;
  private readonly refusalListeners = new Set<RefusalListener>();

  constructor(doc: MapDocument = newDocument(), options: DocumentStoreOptions = {}) {
    this.now = options.now ?? (() => performance.now());
    this.api = createStore<HistoryState>()(() => freshState(doc));
    findUnlistedSoon(this);
  }

  get state(): HistoryState {
    return this.api.getState();
  }
  get doc(): MapDocument {
    return this.state.doc;
  }
  get selection(): Selection {
    return this.state.selection;
  }
  get dirty(): boolean {
    return this.state.index !== this.state.savedIndex;
  }
  get canUndo(): boolean {
    return this.batchState === null && this.state.index > 0;
  }
  get canRedo(): boolean {
    return this.batchState === null && this.state.index < this.state.entries.length;
  }
  get undoLabel(): string | null {
    return this.state.entries[this.state.index - 1]?.label ?? null;
  }
  get redoLabel(): string | null {
    return this.state.entries[this.state.index]?.label ?? null;
  }

  /** Why the latest dispatch was refused; null when it applied. */
  get refusal(): ModelError | null {
    return this.lastRefusal;
  }

  /** Hears of every change refused for a limit, whatever command made it; answers the undo. */
  onRefusal(listener: RefusalListener): () => void {
    this.refusalListeners.add(listener);
    return () => this.refusalListeners.delete(listener);
  }

  private refused(error: LimitError): void {
    for (const listener of [...this.refusalListeners]) listener(error);
  }

  /**
   * Tells the refusal listeners of a change refused before it reached the store: a paste whose
   * topics were counted past the cap while it was read, say.
   */
  tellRefusal(error: LimitError): void {
    this.lastRefusal = error;
    this.refused(error);
  }

  /** Listeners get the new and the previous state after every change. */
  subscribe(listener: HistoryListener): () => void {
    return this.api.subscribe(listener);
  }

  load(doc: MapDocument): void {
    this.batchState = null;
    this.set(freshState(doc));
    findUnlistedSoon(this);
  }

  snapshot(): HistoryState {
    return this.state;
  }

  restore(state: HistoryState): void {
    this.batchState = null;
    this.set(state);
  }

  markSaved(): void {
    if (this.state.savedIndex !== this.state.index) this.set({ ...this.state, savedIndex: this.state.index });
  }

  normSelection(doc: MapDocument, wanted?: SelectionWish, fallback?: SelectionWish): Selection {
    return normSelection(doc, wanted, fallback);
  }

  /** Applies one operation; false when it raised a model error (nothing changes then). */
  dispatch(op: EditOp, options: DispatchOptions = {}): boolean {
    const s = this.state;
    const batch = this.batchState;
    // A batch that will be rolled back takes nothing more.
    if (batch?.refused) return false;
    let rec: Recorded;
    try {
      rec = runOp(s.doc, op);
    } catch (e) {
      if (!(e instanceof ModelError)) throw e;
      this.lastRefusal = e;
      if (e instanceof LimitError) {
        if (batch === null) this.refused(e);
        else if (!batch.partial) batch.refused = e;
      }
      return false;
    }
    this.take(rec, op, options);
    return true;
  }

  /**
   * Records a change worked out ahead on `base` (by `runOpSteps`, a large paste in slices) as if
   * `op` were dispatched now. False, with nothing changed, when the document is no longer `base` or
   * a batch is open: the caller then dispatches the operation itself.
   */
  commit(base: MapDocument, rec: Recorded, op: EditOp, options: DispatchOptions = {}): boolean {
    if (this.batchState !== null || this.state.doc !== base) return false;
    this.take(rec, op, options);
    return true;
  }

  /** Takes the recorded result of an operation on the current document into the state and the history. */
  private take(rec: Recorded, op: EditOp, options: DispatchOptions): void {
    const s = this.state;
    const batch = this.batchState;
    this.lastRefusal = null;
    const selection = normSelection(rec.doc, options.select, s.selection);
    if (rec.patches.length === 0) {
      if (options.select !== undefined) this.set({ ...s, selection });
      return;
    }
    if (batch) {
      for (const p of rec.patches) batch.patches.push(p);
      batch.inverses.push(rec.inverse);
      this.set({ ...s, doc: rec.doc, selection });
      return;
    }
    const now = this.now();
    const kept = s.entries.slice(0, s.index);
    let saved = s.savedIndex > s.index ? -1 : s.savedIndex;
    const last = kept[kept.length - 1];
    const merge =
      last !== undefined &&
      s.index === s.entries.length &&
      ((options.joinKey !== undefined && options.joinKey === last.coalesceKey) ||
        (options.coalesceKey !== undefined &&
          options.coalesceKey === last.coalesceKey &&
          (last.awaitingTitle === true || (saved !== s.index && now - last.at < TYPING_MERGE_MS))));
    if (merge) {
      const joined = joinSteps(last, rec);
      const { awaitingTitle: _cleared, ...rest } = last;
      kept[kept.length - 1] = { ...rest, patches: joined.patches, inverse: joined.inverse, selAfter: selection, at: now };
      if (saved === kept.length) saved = -1;
    } else {
      const entry: { -readonly [K in keyof HistoryEntry]: HistoryEntry[K] } = {
        label: options.label ?? DEFAULT_LABELS[op.type],
        patches: rec.patches,
        inverse: rec.inverse,
        selBefore: s.selection,
        selAfter: selection,
        at: now,
      };
      if (options.coalesceKey !== undefined) entry.coalesceKey = options.coalesceKey;
      if (options.awaitTitle) {
        entry.awaitingTitle = true;
        if (op.type === 'node.insert') entry.createdId = op.node.id;
      }
      kept.push(entry);
      saved = trimToLimit(kept, saved);
    }
    this.set({ doc: rec.doc, entries: kept, index: kept.length, savedIndex: saved, selection });
  }

  /**
   * Inside a batch, takes over the one step recorded by `scratch`, a store made over this store's
   * document `base` (a plan tried on a scratch copy), as if its operations were dispatched here
   * again: the document, patches and inverse it recorded become part of the batch, and listeners
   * hear of it once. False, with nothing changed, outside a batch, when the document is no longer
   * `base`, or when the scratch store did not record exactly one step.
   */
  replay(base: MapDocument, scratch: DocumentStore): boolean {
    const batch = this.batchState;
    const s = this.state;
    const step = scratch.state.entries[0];
    if (!batch || s.doc !== base || step === undefined || scratch.state.entries.length !== 1 || scratch.state.index !== 1) return false;
    for (const p of step.patches) batch.patches.push(p);
    batch.inverses.push(step.inverse);
    this.set({ ...s, doc: scratch.doc, selection: normSelection(scratch.doc, undefined, s.selection) });
    return true;
  }

  /**
   * Runs `fn` with every operation it dispatches grouped into one step. When one of them is refused
   * for a limit, the whole step is rolled back and recorded nowhere (unless `options.partial`).
   */
  batch<R>(label: string, fn: () => R, select?: SelectionWish, options: BatchOptions = {}): R {
    const open = this.batchState;
    if (open) {
      open.depth++;
      try {
        return fn();
      } finally {
        open.depth--;
      }
    }
    const b: BatchState = { label, patches: [], inverses: [], selBefore: this.state.selection, docBefore: this.state.doc, partial: options.partial === true, depth: 0, refused: null };
    this.batchState = b;
    let result: R;
    try {
      result = fn();
    } catch (e) {
      if (this.batchState === b) {
        this.batchState = null;
        if (b.inverses.length > 0) {
          this.set({ ...this.state, doc: applyPatches(this.state.doc, joinInverses(b)), selection: b.selBefore });
        }
      }
      throw e;
    }
    // A `load` or `restore` inside the function closed the batch: there is nothing to record.
    if (this.batchState !== b) return result;
    this.batchState = null;
    if (b.refused) {
      if (b.inverses.length > 0) this.set({ ...this.state, doc: b.docBefore, selection: b.selBefore });
      this.lastRefusal = b.refused;
      this.refused(b.refused);
      return result;
    }
    const s = this.state;
    const selection = normSelection(s.doc, select, s.selection);
    if (b.patches.length === 0) {
      if (select !== undefined) this.set({ ...s, selection });
      return result;
    }
    const kept = s.entries.slice(0, s.index);
    let saved = s.savedIndex > s.index ? -1 : s.savedIndex;
    kept.push({
      label,
      patches: b.patches,
      inverse: joinInverses(b),
      selBefore: b.selBefore,
      selAfter: selection,
      at: this.now(),
    });
    saved = trimToLimit(kept, saved);
    this.set({ doc: s.doc, entries: kept, index: kept.length, savedIndex: saved, selection });
    return result;
  }

  undo(): boolean {
    if (!this.canUndo) return false;
    const s = this.state;
    const entry = s.entries[s.index - 1]!;
    const doc = applyPatches(s.doc, entry.inverse);
    this.set({ ...s, doc, index: s.index - 1, selection: endEditing(normSelection(doc, entry.selBefore)) });
    return true;
  }

  redo(): boolean {
    if (!this.canRedo) return false;
    const s = this.state;
    const entry = s.entries[s.index]!;
    const doc = applyPatches(s.doc, entry.patches);
    this.set({ ...s, doc, index: s.index + 1, selection: endEditing(normSelection(doc, entry.selAfter)) });
    return true;
  }

  /** Removes an empty, unreferenced topic; drops the step that created it when that is the last step. */
  removeEmptyTopic(id: string): boolean {
    const s = this.state;
    const t = s.doc.nodes.get(id);
    if (this.batchState !== null || !t || t.parentId === null || !isEmptyUnreferenced(s.doc, id)) return false;
    const left = s.selection.ids.filter((x) => x !== id);
    const after: Selection =
      left.length > 0
        ? { ...s.selection, ids: left, editingId: s.selection.editingId === id ? null : s.selection.editingId }
        : selectionOf([t.parentId]);
    const last = s.entries[s.entries.length - 1];
    if (last && s.index === s.entries.length && last.createdId === id) {
      const doc = applyPatches(s.doc, last.inverse);
      if (!doc.nodes.has(id)) {
        this.set({
          doc,
          entries: s.entries.slice(0, -1),
          index: s.index - 1,
          savedIndex: s.savedIndex === s.index ? -1 : s.savedIndex,
          selection: normSelection(doc, after, defaultSelection(doc)),
        });
        return true;
      }
    }
    const options: DispatchOptions = { label: 'Delete Topic', select: after };
    if (last?.coalesceKey === `title:${id}`) options.joinKey = last.coalesceKey;
    return this.dispatch({ type: 'node.delete', id }, options);
  }

  select(ids: readonly string[], opts: { anchorId?: string | null; editingId?: string | null } = {}): void {
    const doc = this.doc;
    const kept = ids.filter((id) => doc.nodes.has(id));
    this.setSelection({
      ids: kept,
      anchorId: opts.anchorId !== undefined ? opts.anchorId : (kept[0] ?? null),
      editingId: opts.editingId ?? null,
      extraId: null,
    });
  }

  selectExtra(id: string): void {
    this.setSelection({ ids: [], anchorId: null, editingId: null, extraId: id });
  }

  setEditing(id: string | null): void {
    if (id === null) {
      if (this.selection.editingId !== null) this.setSelection({ ...this.selection, editingId: null });
      return;
    }
    this.setSelection({ ids: [id], anchorId: id, editingId: id, extraId: null });
  }

  private setSelection(selection: Selection): void {
    this.set({ ...this.state, selection });
  }

  private set(next: HistoryState): void {
    this.api.setState(Object.freeze(next), true);
  }
}

export function createDocumentStore(doc?: MapDocument, options?: DocumentStoreOptions): DocumentStore {
  return new DocumentStore(doc, options);
}

function freshState(doc: MapDocument): HistoryState {
  return Object.freeze({ doc, entries: [], index: 0, savedIndex: 0, selection: defaultSelection(doc) });
}

function endEditing(sel: Selection): Selection {
  return sel.editingId === null ? sel : { ...sel, editingId: null };
}

/** Drops the oldest entries beyond the limit; returns the shifted saved position. */
function trimToLimit(entries: HistoryEntry[], saved: number): number {
  const extra = entries.length - HISTORY_LIMIT;
  if (extra <= 0) return saved;
  entries.splice(0, extra);
  const shifted = saved - extra;
  return shifted < 0 ? -1 : shifted;
}

function joinInverses(b: BatchState): Patch[] {
  const out: Patch[] = [];
  for (let i = b.inverses.length - 1; i >= 0; i--) for (const p of b.inverses[i]!) out.push(p);
  return out;
}

function isEmptyUnreferenced(doc: MapDocument, id: string): boolean {
  const t = doc.nodes.get(id);
  if (!t) return false;
  if (t.title.trim() !== '' || t.childIds.length > 0 || (t.notes !== undefined && t.notes.trim() !== '')) return false;
  if (t.tags.length > 0 || t.href !== undefined || t.image !== undefined || t.task !== undefined || t.priority !== undefined) {
    return false;
  }
  for (const r of doc.relationships.values()) if (r.fromId === id || r.toId === id) return false;
  for (const s of doc.summaries.values()) if (s.fromId === id || s.toId === id) return false;
  for (const b of doc.boundaries.values()) if (b.nodeId === id) return false;
  return true;
}
