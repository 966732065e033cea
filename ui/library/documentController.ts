// Decides which library map is open and keeps its library copy up to date: opens maps from a small
// cache of recently left maps or from disk, saves 1.5 s after the last change and whenever work
// could be lost, creates new maps and drops new maps that were never touched.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { DocumentStore, newDocument, type HistoryState, type MapDocument } from '../editor/model';
import { translate } from '../editor/messages/messages';
import { startEditing } from '../editor/commands';
import { alertDialog, askDialog, showToast, type DialogRequest, type ToastAction } from '../editor/overlays';
import { entryDir } from './libraryIndex';
import type { LibraryStore } from './libraryStore';
import {
  firstLine,
  MapFileError,
  TopicCapError,
  mapFilePieces,
  readMapFile,
  writeMapFile,
  type ConversationArchive,
  type JsonRecord,
  type LoadedMap,
  type ViewMode,
  type WriteOptions,
  type ZoomHint,
} from './mapFile';
import { readStoredMapFrom, startMapReader } from './mapReader';
import { SidebarState } from './sidebarState';
import { nextTask, piecesInSlices, SLICE_MS, utf8Parts } from '../platform/slices';
import { BODY_PART_BYTES } from '../platform/ipc';
import { SerialQueue } from '../platform/serialQueue';

export interface OpenMapState {
  readonly id: string | null;
  readonly createdAt?: string;
  readonly extraTop: JsonRecord;
  readonly saving: boolean;
  readonly failed: boolean;
}

export interface ViewState {
  readonly docOpen: boolean;
  readonly mode: ViewMode;
  readonly focusRootId: string | null;
  /** The map view's zoom and pan, saved as a hint with the map. */
  readonly zoom?: ZoomHint;
}

/** The sizes of topic boxes measured by the map view; forgotten whenever another map opens. */
export interface MeasuredSizes {
  forgetSizes(): void;
  /**
   * Measures and lays out a document ahead of showing it, in tasks of its own; `unread` when its
   * titles were not handed to `measureTitles` while it was read (a kept map).
   */
  prepareAhead?(doc: MapDocument, unread?: boolean): Promise<void>;
  /** Measures titles of a map being read, ahead of its topics (those deeper than the root's children). */
  measureTitles?(titles: readonly string[]): void;
}

/** Where the controller keeps the view of the open map: the page's view store, or a store of its own. */
export interface ViewSlot {
  getState(): ViewState;
  setState(partial: Partial<ViewState>): void;
}

/** A left map, kept so that coming back restores its undo history and view. */
export interface KeptMap {
  readonly doc: HistoryState;
  /** The stored conversations, carried unchanged until the assistant owns them. */
  readonly ai?: ConversationArchive;
  readonly view: { readonly mode: ViewMode; readonly focusRootId: string | null };
  readonly createdAt?: string;
  readonly extraTop: JsonRecord;
}

export interface ControllerDialogs {
  alert(title: string, message: string): Promise<void>;
  ask(request: DialogRequest<string>): Promise<string>;
  /** A short message about an outcome; the page's toast when not given. */
  toast?(toast: { readonly message: string; readonly actions?: readonly ToastAction[] }): void;
}

export const AUTOSAVE_MS = 1500;
export const KEPT_MAPS = 24;

const CLOSED: OpenMapState = { id: null, extraTop: {}, saving: false, failed: false };
const ROOT_TITLES = new Set(['Central Topic', '中心主题']);

/** A map file text as UTF-8 bytes with the title `titleOfMapText` would find in it. */
export interface EncodedMapText {
  readonly bytes: Uint8Array;
  readonly title: string;
}

export class DocumentController {
  readonly open: StoreApi<OpenMapState> = createStore<OpenMapState>()(() => CLOSED);
  private readonly kept = new Map<string, KeptMap>();
  private ai: ConversationArchive | undefined;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly saves = new SerialQueue();
  private readonly transitions = new SerialQueue();
  /** Grows with every load: work begun for one open map can tell that another map is open now. */
  private session = 0;
  private loading = false;
  private chatChanged = false;
  private dialogShown = false;
  private stopListening: (() => void) | null = null;

  constructor(
    readonly store: DocumentStore,
    readonly library: LibraryStore,
    private readonly dialogs: ControllerDialogs = { alert: alertDialog, ask: askDialog },
    readonly view: ViewSlot = createStore<ViewState>()(() => ({ docOpen: false, mode: 'map', focusRootId: null })),
    private readonly sizes: MeasuredSizes = { forgetSizes: () => undefined },
    /** The library sidebar's state: new maps go to its selected folder. */
    readonly sidebar: SidebarState = new SidebarState(),
  ) {}

  /** Follows the document store: title changes reach the library, and every change schedules a save. */
  start(): void {
    if (this.stopListening) return;
    startMapReader();
    this.stopListening = this.store.subscribe((s, prev) => {
      // A step of several operations changes the document first, while its step is not recorded and
      // the history still looks clean, and records the step afterwards without changing the
      // document again: the history's position counts as a change too, or that step is never saved.
      const changed = s.doc !== prev.doc || s.savedIndex !== prev.savedIndex || s.index !== prev.index;
      if (this.loading || !changed) return;
      const id = this.open.getState().id;
      if (id !== null) {
        const title = s.doc.nodes.get(s.doc.rootId)?.title ?? '';
        if (title !== (prev.doc.nodes.get(prev.doc.rootId)?.title ?? '')) {
          this.library.live.setState({ id, title });
          void this.library.libClearName(id).catch(() => undefined);
        }
      }
      this.scheduleSave();
    });
  }

  stop(): void {
    this.stopListening?.();
    this.stopListening = null;
    this.cancelTimer();
  }

  get dirty(): boolean {
    return this.open.getState().id !== null && (this.store.dirty || this.chatChanged);
  }

  // -------------------------------------------------------------------------------------------
  // Opening, leaving, creating. These run one at a time, so one map's work never meets another's.

  private serial<T>(work: () => Promise<T>): Promise<T> {
    return this.transitions.run(work);
  }

  openMap(id: string): Promise<boolean> {
    return this.serial(() => this.openNow(id));
  }

  newMap(folder?: string): Promise<string | null> {
    this.sidebar.closeSearch();
    this.sidebar.setTrashOpen(false);
    return this.serial(() => this.newNow(folder ?? this.targetFolder(this.open.getState().id)));
  }

  openLatestMap(exceptId?: string): Promise<void> {
    return this.serial(async () => {
      const others = this.library.state.maps
        .filter((m) => m.id !== exceptId)
        .sort((a, b) => b.editedAt - a.editedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
      for (const m of others) if (await this.openNow(m.id)) return;
      await this.newNow(this.targetFolder(null));
    });
  }

  /** Creates a library map from a map text and opens it; answers its identifier. */
  /** Adds a map to the library and opens it; the text may come as UTF-8 bytes with its title. */
  addAndOpen(text: string | EncodedMapText, folder: string): Promise<string> {
    return this.serial(async () => {
      const id = typeof text === 'string' ? await this.library.libCreateMap(text, folder) : await this.library.libCreateMap(text.bytes, folder, text.title);
      await this.openNow(id);
      return id;
    });
  }

  closeOpenMap(): Promise<void> {
    return this.serial(async () => {
      this.cancelTimer();
      await this.saves.settled();
      this.load(newDocument(translate('doc.centralTopic')), CLOSED, undefined, 'map', false);
    });
  }

  private async openNow(id: string): Promise<boolean> {
    if (this.open.getState().id === id) return true;
    // Read before leaving: a map that cannot be read leaves the open one as it is.
    const kept = this.kept.get(id);
    let loaded: LoadedMap | null = null;
    if (!kept) {
      // Sizes measured for the map left behind would only take memory, map after map; the new
      // map's titles are measured while it is read.
      this.sizes.forgetSizes();
      try {
        loaded = await readStoredMapFrom(
          (into) => this.library.libReadMapData(id, into),
          (titles) => this.sizes.measureTitles?.(titles),
        );
      } catch (e) {
        // A map too large to hold stays in the library as it is; only its opening is refused.
        const why = e instanceof TopicCapError ? translate('limit.openTopics', { cap: e.cap.toLocaleString('en') }) : e instanceof MapFileError ? e.message : errorText(e);
        void this.dialogs.alert(translate('doc.openFailed', { name: this.library.displayTitle(this.library.entry(id)) }), why);
        return false;
      }
    }
    // The file's reading and the new map's first view are tasks of their own: one long task would
    // hold the page still for both.
    if (loaded) await nextTask();
    if (!(await this.leaveNow())) return false;
    this.store.setEditing(null);
    if (kept) {
      // Laid out ahead as a map read from disk is: its sizes went with the map left before it,
      // and measuring a large map's every title in the task that shows it would hold the page.
      const ahead = kept.view.mode === 'map' && kept.view.focusRootId === null && this.sizes.prepareAhead !== undefined;
      if (ahead) {
        this.sizes.forgetSizes();
        await this.sizes.prepareAhead!(kept.doc.doc, true);
      }
      this.loading = true;
      try {
        this.store.restore(kept.doc);
      } finally {
        this.loading = false;
      }
      this.ai = kept.ai;
      const state: OpenMapState = { id, extraTop: kept.extraTop, saving: false, failed: false };
      this.enter(kept.createdAt === undefined ? state : { ...state, createdAt: kept.createdAt }, kept.view.mode, kept.view.focusRootId, true, !ahead);
      return true;
    }
    const map = loaded!;
    // The new map is measured and laid out now, in tasks of its own, rather than in the task that shows it.
    if ((map.hints.mode ?? 'map') === 'map') await this.sizes.prepareAhead?.(map.doc);
    const state: OpenMapState = { id, extraTop: map.extraTop, saving: false, failed: false };
    this.load(map.doc, map.createdAt === undefined ? state : { ...state, createdAt: map.createdAt }, map.ai, map.hints.mode ?? 'map', true, false);
    return true;
  }

  private load(doc: MapDocument, state: OpenMapState, ai: ConversationArchive | undefined, mode: ViewMode, docOpen: boolean, clearSizes = true): void {
    this.loading = true;
    try {
      this.store.load(doc);
    } finally {
      this.loading = false;
    }
    this.ai = ai;
    this.enter(state, mode, null, docOpen, clearSizes);
  }

  private enter(state: OpenMapState, mode: ViewMode, focusRootId: string | null, docOpen = true, clearSizes = true): void {
    // Another map open: the folder chosen for new maps is given up.
    if (state.id !== null && state.id !== this.open.getState().id) this.sidebar.selectFolder(null);
    this.session++;
    this.cancelTimer();
    this.chatChanged = false;
    this.dialogShown = false;
    this.open.setState(state, true);
    const doc = this.store.doc;
    this.library.live.setState({ id: state.id, title: doc.nodes.get(doc.rootId)?.title ?? '' });
    // Sizes measured for the map left behind would only take memory, map after map.
    if (clearSizes) this.sizes.forgetSizes();
    this.view.setState({ docOpen, mode, focusRootId });
    // A kept map may come back with unsaved changes: the autosave tries again.
    this.scheduleSave();
  }

  /** Saves and puts the open map aside; false when the user chose to stay. */
  private async leaveNow(): Promise<boolean> {
    const id = this.open.getState().id;
    if (id === null) return true;
    this.store.setEditing(null);
    let saved = await this.saveBeforeAsking();
    // Changes made while the save ran are saved too before the map goes.
    for (let i = 0; saved && this.dirty && i < 3; i++) saved = await this.saveBeforeAsking();
    if (saved && !this.dirty) {
      if (await this.discardIfUntouched(id)) {
        this.open.setState(CLOSED, true);
        this.view.setState({ docOpen: false });
        return true;
      }
    } else {
      const choice = await this.dialogs.ask({
        title: translate('doc.saveFailed', { name: this.library.displayTitle(this.library.entry(id)) }),
        message: translate('doc.leaveText'),
        buttons: [
          { label: translate('doc.leaveAnyway'), value: 'leave' },
          { label: translate('common.cancel'), value: 'cancel', primary: true },
        ],
        cancelValue: 'cancel',
      });
      if (choice !== 'leave') return false;
    }
    this.keepLeftMap(id);
    return true;
  }

  private keepLeftMap(id: string): void {
    const s = this.open.getState();
    const v = this.view.getState();
    const entry: KeptMap = {
      doc: this.store.snapshot(),
      view: { mode: v.mode, focusRootId: v.focusRootId },
      extraTop: s.extraTop,
      ...(this.ai !== undefined ? { ai: this.ai } : {}),
      ...(s.createdAt !== undefined ? { createdAt: s.createdAt } : {}),
    };
    this.kept.delete(id);
    this.kept.set(id, entry);
    for (const oldest of this.kept.keys()) {
      if (this.kept.size <= KEPT_MAPS) break;
      this.kept.delete(oldest);
    }
  }

  /** The window's title: the open map's displayed title, or the product name. */
  windowTitle(): string {
    const id = this.open.getState().id;
    return id === null ? 'Trellune' : this.library.displayTitle(this.library.entry(id));
  }

  /** The identifiers of the kept maps, the least recently left first. */
  keptIds(): string[] {
    return [...this.kept.keys()];
  }

  forgetKeptMap(id: string): void {
    this.kept.delete(id);
  }

  /** Deletes the open map's file when it is a new map nobody touched and other maps exist. */
  private async discardIfUntouched(id: string): Promise<boolean> {
    if (!isUntouched(this.store.doc) || this.ai !== undefined) return false;
    if (!this.library.state.maps.some((m) => m.id !== id)) return false;
    try {
      const text = await this.library.libReadMap(id);
      const file = readMapFile(text);
      if (!isUntouched(file.doc) || file.ai !== undefined || file.aiDropped || Object.keys(file.extraTop).length > 0) return false;
      if (!isUntouched(this.store.doc) || this.open.getState().id !== id) return false;
      await this.library.libDiscardMap(id, text);
      this.kept.delete(id);
      return true;
    } catch {
      return false;
    }
  }

  private async newNow(folder: string): Promise<string | null> {
    const cur = this.open.getState().id;
    if (cur !== null && isUntouched(this.store.doc) && this.ai === undefined) {
      const entry = this.library.entry(cur);
      if (entry && entryDir(entry) === folder) {
        this.sidebar.selectFolder(null);
        this.editRootTitle();
        return cur;
      }
    }
    if (!(await this.leaveNow())) return null;
    let id: string;
    try {
      id = await this.library.libCreateMap(writeMapFile(newDocument(translate('doc.centralTopic'))), folder);
    } catch (e) {
      void this.dialogs.alert(translate('doc.createFailed'), errorText(e));
      return null;
    }
    if (await this.openNow(id)) this.editRootTitle();
    return id;
  }

  /** A new map's title is selected whole, so that the first words typed replace it. */
  private editRootTitle(): void {
    startEditing(this.store, this.store.doc.rootId, 'all');
  }

  /**
   * New and imported maps go to the folder selected in the sidebar while it exists, else to the
   * folder of the given map (the top level when it has none).
   */
  targetFolder(mapId: string | null): string {
    const selected = this.sidebar.selectedFolder;
    if (selected !== null && (selected === '' || this.library.state.folders.includes(selected))) return selected;
    const entry = mapId === null ? undefined : this.library.entry(mapId);
    return entry ? entryDir(entry) : '';
  }

  async renameFromLibrary(id: string, title: string): Promise<void> {
    const t = title.trim();
    if (t === '' || !this.library.entry(id)) return;
    if (this.open.getState().id === id) {
      this.store.setEditing(null);
      const root = this.store.doc.nodes.get(this.store.doc.rootId);
      if (root && root.title !== t) this.store.dispatch({ type: 'node.setTitle', id: root.id, title: t });
      await this.library.libClearName(id);
      return;
    }
    this.tellKept(id, await this.library.libRenameMap(id, t));
    const kept = this.kept.get(id);
    if (kept) {
      const wasSaved = kept.doc.index === kept.doc.savedIndex;
      // Replay the rename on the kept history in a store of its own, then keep the result.
      const side = new DocumentStore(kept.doc.doc);
      side.restore(kept.doc);
      side.dispatch({ type: 'node.setTitle', id: kept.doc.doc.rootId, title: t });
      if (wasSaved) side.markSaved();
      this.kept.set(id, { ...kept, doc: side.snapshot() });
    }
  }

  // -------------------------------------------------------------------------------------------
  // Saving

  /** The open map as a map file text. */
  mapFileText(now: number = Date.now()): string {
    return writeMapFile(this.store.doc, this.fileOptions(now));
  }

  /** What the map file holds besides the document, as it is now. */
  private fileOptions(now: number): WriteOptions {
    const s = this.open.getState();
    const { mode, zoom } = this.view.getState();
    return {
      hints: zoom === undefined ? { mode } : { mode, zoom: { x: zoom.x, y: zoom.y, k: zoom.k } },
      extraTop: s.extraTop,
      now,
      ...(s.createdAt !== undefined ? { createdAt: s.createdAt } : {}),
      ...(this.ai !== undefined ? { ai: this.ai } : {}),
    };
  }

  scheduleSave(): void {
    this.cancelTimer();
    if (!this.dirty) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveOpenMap();
    }, AUTOSAVE_MS);
  }

  markChatChanged(): void {
    this.chatChanged = true;
    this.scheduleSave();
  }

  /** The open map's stored conversation, as read from its file or last set. */
  chatArchive(): ConversationArchive | undefined {
    return this.ai;
  }

  /** Replaces the open map's conversation; written with the next save. */
  setChatArchive(archive: ConversationArchive | undefined): void {
    this.ai = archive;
    this.markChatChanged();
  }

  /**
   * Saves at once; true when everything is saved. `inOneTask` writes without pausing, for a page
   * that is about to unload and may not run another task.
   */
  saveNow(inOneTask = false): Promise<boolean> {
    this.cancelTimer();
    return this.saveOpenMap(inOneTask ? Infinity : SLICE_MS);
  }

  /**
   * Saves at once before leaving or closing, which ask the user themselves when it fails: the
   * failure is not also reported on its own.
   */
  private saveBeforeAsking(): Promise<boolean> {
    this.cancelTimer();
    return this.saveOpenMap(SLICE_MS, false);
  }

  /** One save at a time: each waits for the one before and then saves whatever is current. */
  private saveOpenMap(sliceMs = SLICE_MS, report = true): Promise<boolean> {
    return this.saves.run(() => this.saveOnce(sliceMs, report));
  }

  private async saveOnce(sliceMs: number, report: boolean): Promise<boolean> {
    // Everything about this save is taken in one step: the map, its content and its history.
    const id = this.open.getState().id;
    if (id === null || !this.dirty) return true;
    const session = this.session;
    const taken = this.store.state;
    const chatTaken = this.chatChanged;
    const now = Date.now();
    const doc = taken.doc;
    const options = this.fileOptions(now);
    const createdAt = options.createdAt ?? new Date(now).toISOString();
    this.open.setState({ saving: true });
    try {
      // Written in slices so that a large map does not stall the page; the taken version is immutable,
      // so it cannot change in between. The whole text is made (and checked) before any of it goes;
      // its bytes are encoded a part at a time as the bridge sends them.
      const pieces = await piecesInSlices(mapFilePieces(doc, options), sliceMs);
      this.tellKept(id, await this.library.libSaveMap(id, utf8Parts(pieces, BODY_PART_BYTES), firstLine(doc.nodes.get(doc.rootId)?.title ?? '')));
    } catch (e) {
      if (this.session === session) {
        this.open.setState({ failed: true, saving: false });
        if (report && !this.dialogShown) {
          this.dialogShown = true;
          void this.dialogs.alert(
            translate('doc.saveFailed', { name: this.library.displayTitle(this.library.entry(id)) }),
            errorText(e),
          );
        }
      }
      return false;
    }
    if (this.session !== session) return true;
    if (chatTaken) this.chatChanged = false;
    const cur = this.store.state;
    if (cur.doc === taken.doc && cur.index === taken.index && cur.entries === taken.entries) this.store.markSaved();
    else this.scheduleSave();
    this.dialogShown = false;
    this.open.setState({ createdAt, failed: false, saving: false });
    return true;
  }

  /** Says that a save kept another program's version of map `id` as the map `kept`, which can be opened from the toast. */
  private tellKept(id: string, kept: string | null): void {
    if (kept === null) return;
    const toast = this.dialogs.toast ?? showToast;
    toast({
      message: translate('doc.keptOther', { name: this.library.displayTitle(this.library.entry(id)) }),
      actions: [{ label: translate('doc.openOther'), run: () => void this.openMap(kept) }],
    });
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Before the window closes: saves; answers whether it may close. */
  prepareClose(): Promise<boolean> {
    return this.serial(async () => {
      const id = this.open.getState().id;
      this.store.setEditing(null);
      let saved = await this.saveBeforeAsking();
      for (let i = 0; saved && this.dirty && i < 3; i++) saved = await this.saveBeforeAsking();
      if (saved) {
        if (id !== null && (await this.discardIfUntouched(id))) this.open.setState(CLOSED, true);
        return true;
      }
      const choice = await this.dialogs.ask({
        title: translate('doc.saveFailed', { name: this.library.displayTitle(id === null ? undefined : this.library.entry(id)) }),
        message: translate('doc.closeText'),
        buttons: [
          { label: translate('doc.closeAnyway'), value: 'close' },
          { label: translate('common.cancel'), value: 'cancel', primary: true },
        ],
        cancelValue: 'cancel',
      });
      return choice === 'close';
    });
  }
}

/** A new map nobody touched: the root alone, with no content beyond the default title. */
export function isUntouched(doc: MapDocument): boolean {
  if (doc.nodes.size !== 1 || doc.summaries.size > 0 || doc.boundaries.size > 0 || doc.relationships.size > 0) return false;
  const root = doc.nodes.get(doc.rootId);
  if (!root) return false;
  if ((root.notes ?? '').trim() !== '' || root.tags.length > 0) return false;
  if (root.href !== undefined || root.image !== undefined || root.task !== undefined || root.priority !== undefined) return false;
  if (root.extra !== undefined && Object.keys(root.extra).length > 0) return false;
  const title = root.title.trim();
  return title === '' || ROOT_TITLES.has(title);
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : JSON.stringify(e);
}
