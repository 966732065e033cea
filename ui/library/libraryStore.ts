// The page's picture of the library. Every change runs through one serial queue and only after the
// native side accepted it; the index is rewritten through a second queue that always writes the
// state current at that moment.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { newId } from '../editor/model';
import { translate } from '../editor/messages/messages';
import { rebase, under } from './folderPaths';
import type { LibraryBridge, MapContent } from './libraryBridge';
import {
  entryDir,
  libraryIndexText,
  readLibraryIndex,
  reconcileMaps,
  reconcileTrashFolders,
  withDir,
  type IndexedMap,
  type IndexedTrashFolder,
  type IndexedTrashMap,
  type ListedMap,
} from './libraryIndex';
import { firstLine, retitleMapText, titleOfMapText } from './mapFile';
import { SerialQueue } from '../platform/serialQueue';

export type { IndexedMap, IndexedTrashFolder, IndexedTrashMap } from './libraryIndex';

export interface LibraryState {
  readonly maps: readonly IndexedMap[];
  readonly folders: readonly string[];
  readonly trash: readonly IndexedTrashMap[];
  readonly trashFolders: readonly IndexedTrashFolder[];
  /** False until the first listing was merged (also set when it failed). */
  readonly loaded: boolean;
}

/** The open map's identifier and its current root title, ahead of the next save. */
export interface LiveTitle {
  readonly id: string | null;
  readonly title: string;
}

const EMPTY: LibraryState = { maps: [], folders: [], trash: [], trashFolders: [], loaded: false };


export class LibraryStore {
  readonly api: StoreApi<LibraryState> = createStore<LibraryState>()(() => EMPTY);
  readonly live: StoreApi<LiveTitle> = createStore<LiveTitle>()(() => ({ id: null, title: '' }));
  private readonly tasks = new SerialQueue();
  private readonly indexWrites = new SerialQueue();
  /**
   * Whether the state holds what the disk and the user's index said. Until a listing was merged the
   * state is empty, and writing it would wipe the user's index.
   */
  private indexKnown = false;

  constructor(readonly bridge: LibraryBridge) {}

  get state(): LibraryState {
    return this.api.getState();
  }

  private set(patch: Partial<LibraryState>): void {
    this.api.setState(patch);
  }

  entry(id: string): IndexedMap | undefined {
    return this.state.maps.find((m) => m.id === id);
  }

  /** Runs work after every earlier queued work settled; its result or failure goes to this caller. */
  runLibraryTask<T>(work: () => Promise<T>): Promise<T> {
    return this.tasks.run(work);
  }

  /**
   * Queued work that changes which maps and folders exist or where. A command can fail after it
   * changed the disk (a restore that moved some maps back, say); the disk is then listed afresh and
   * merged, so that the state shows exactly what is there, and the failure goes on to the caller.
   */
  private runChange<T>(work: () => Promise<T>): Promise<T> {
    return this.runLibraryTask(async () => {
      try {
        return await work();
      } catch (e) {
        if (await this.relist()) void this.writeLibraryIndex().catch(() => undefined);
        throw e;
      }
    });
  }

  /**
   * Merges a fresh listing into the state, which stands in for the index; answers whether the
   * index's content changed by it (false also when listing failed).
   */
  private async relist(): Promise<boolean> {
    let listing;
    try {
      listing = await this.bridge.open();
    } catch {
      return false;
    }
    const s = this.state;
    // Inside the queue already: reads go to the bridge directly.
    const merged = await reconcileMaps(listing, s.maps, s.trash, (id, dir) => this.bridge.read(id, dir));
    const next = {
      maps: merged.maps,
      folders: [...listing.folders],
      trash: merged.trash,
      trashFolders: reconcileTrashFolders(listing.trashFolders, s.trashFolders),
    };
    const indexChanged = libraryIndexText(next) !== libraryIndexText(s);
    if (indexChanged || next.folders.join('\u0000') !== s.folders.join('\u0000')) this.set(next);
    return indexChanged;
  }

  /** Writes the index as the state is when this write's turn comes. */
  writeLibraryIndex(): Promise<void> {
    return this.indexWrites.run(() => this.writeIndexNow());
  }

  private async writeIndexNow(): Promise<void> {
    if (!this.indexKnown) return;
    await this.bridge.writeIndex(libraryIndexText(this.state));
  }

  /** Lists the disk, merges the index into it and rewrites the index when anything differed. */
  async loadLibrary(): Promise<void> {
    let listing;
    try {
      listing = await this.bridge.open();
    } catch (e) {
      this.set({ loaded: true });
      throw e;
    }
    const index = readLibraryIndex(listing.index);
    const merged = await reconcileMaps(listing, index?.maps ?? [], index?.trash ?? [], (id, dir) =>
      this.runLibraryTask(() => this.readText(id, dir)),
    );
    const trashFolders = reconcileTrashFolders(listing.trashFolders, index?.trashFolders ?? []);
    this.set({ maps: merged.maps, folders: [...listing.folders], trash: merged.trash, trashFolders, loaded: true });
    this.indexKnown = true;
    const foldersDiffer =
      index === null ||
      index.trashFolders.length !== trashFolders.length ||
      trashFolders.some((f, i) => f.token !== index.trashFolders[i]?.token);
    if (
      merged.changed ||
      foldersDiffer ||
      index === null ||
      index.maps.length !== merged.maps.length ||
      index.trash.length !== merged.trash.length
    ) {
      await this.writeLibraryIndex();
    }
  }

  /** A map file's text; a byte-order mark in front is dropped, as decoding an imported file drops it. */
  private async readText(id: string, dir: string): Promise<string> {
    const text = await this.bridge.read(id, dir);
    return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  }

  libReadMap(id: string): Promise<string> {
    return this.runLibraryTask(() => this.readText(id, this.dirOf(id)));
  }

  /**
   * A map file to open: its stored bytes when the library answers them (in the buffer `into` when
   * it is lent and holds them), else its text.
   */
  libReadMapData(id: string, into?: ArrayBuffer): Promise<Uint8Array | string> {
    return this.runLibraryTask<Uint8Array | string>(() => {
      const dir = this.dirOf(id);
      return this.bridge.readBytes ? this.bridge.readBytes(id, dir, into) : this.readText(id, dir);
    });
  }

  /** Creates a map file under a fresh identifier; answers the identifier. */
  /**
   * Adds a new map of the given text. Given as UTF-8 bytes, the text comes with its title (as for
   * `libSaveMap`), so that a large imported map is neither decoded nor parsed here.
   */
  libCreateMap(text: string, dir?: string): Promise<string>;
  libCreateMap(bytes: Uint8Array, dir: string, title: string): Promise<string>;
  async libCreateMap(content: string | Uint8Array, dir = '', knownTitle?: string): Promise<string> {
    const id = await this.runLibraryTask(async () => {
      const id = this.freshId();
      const { at } = await this.bridge.write(id, dir, content, true);
      const title = knownTitle ?? (typeof content === 'string' ? titleOfMapText(content) : '');
      this.set({ maps: [...this.state.maps, withDir({ id, title, createdAt: at, editedAt: at }, dir)] });
      return id;
    });
    await this.writeLibraryIndex();
    return id;
  }

  private freshId(): string {
    const taken = (id: string) =>
      this.state.maps.some((m) => m.id === id) ||
      this.state.trash.some((m) => m.id === id) ||
      this.state.trashFolders.some((f) => f.maps.some((m) => m.id === id));
    let id = newId();
    while (taken(id)) id = newId();
    return id;
  }

  /**
   * Writes the text of an existing map into its current folder. Given as UTF-8 bytes, the text
   * comes with its title (`titleOfMapText` of the text), which spares decoding and parsing it.
   * Answers the identifier of another program's version of the file, kept as a map beside it
   * (`keptVersion`), or null.
   */
  libSaveMap(id: string, text: string): Promise<string | null>;
  libSaveMap(id: string, bytes: Uint8Array | Iterable<Uint8Array>, title: string): Promise<string | null>;
  async libSaveMap(id: string, content: MapContent, knownTitle?: string): Promise<string | null> {
    const saved = await this.runLibraryTask(async () => {
      const before = this.entry(id);
      const { at, kept } = await this.bridge.write(id, this.dirOf(id), content, false);
      const title = knownTitle ?? (typeof content === 'string' ? titleOfMapText(content) : '');
      if (before) this.replaceMap(id, (m) => ({ ...m, editedAt: at, title }));
      const added = kept !== undefined && (await this.keptVersion(kept, before));
      return { kept: added ? kept! : null, retitled: added || (before !== undefined && before.title !== title) };
    });
    if (saved.retitled) await this.writeLibraryIndex();
    return saved.kept;
  }

  /**
   * Takes in the map the native side made of another program's version of a map (inside the
   * queue): listed afresh with its own title, and named after the map it was the version of, so
   * that the two are told apart. Answers whether it is in the library now.
   */
  private async keptVersion(kept: string, of: IndexedMap | undefined): Promise<boolean> {
    await this.relist();
    if (!this.entry(kept)) return false;
    const name = translate('doc.otherVersion', { name: this.displayTitle(of) });
    this.replaceMap(kept, (m) => ({ ...m, name }));
    return true;
  }

  libClearName(id: string): Promise<void> {
    const e = this.entry(id);
    if (!e || e.name === undefined) return Promise.resolve();
    this.replaceMap(id, ({ name: _n, ...rest }) => rest);
    return this.writeLibraryIndex();
  }

  /** Retitles a map's file; answers the identifier of another program's version kept beside it, or null. */
  async libRenameMap(id: string, title: string): Promise<string | null> {
    const kept = await this.runLibraryTask(async () => {
      const e = this.requireMap(id);
      const text = retitleMapText(await this.readText(id, entryDir(e)), title);
      const written = await this.bridge.write(id, entryDir(e), text, false);
      this.replaceMap(id, ({ name: _n, ...rest }) => ({ ...rest, title: firstLine(title), editedAt: written.at }));
      return written.kept !== undefined && (await this.keptVersion(written.kept, e)) ? written.kept : null;
    });
    await this.writeLibraryIndex();
    return kept;
  }

  libTogglePin(id: string): Promise<void> {
    this.replaceMap(id, ({ pinned, ...rest }) => (pinned ? rest : { ...rest, pinned: true }));
    return this.writeLibraryIndex();
  }

  async libTrashMap(id: string): Promise<void> {
    await this.runChange(async () => {
      const e = this.entry(id);
      if (!e) return;
      await this.bridge.trash(id, entryDir(e));
      const s = this.state;
      this.set({
        maps: s.maps.filter((m) => m.id !== id),
        trash: [...s.trash.filter((m) => m.id !== id), { ...e, deletedAt: Date.now() }],
      });
    });
    await this.writeLibraryIndex();
  }

  async libDiscardMap(id: string, expected: string): Promise<void> {
    await this.runChange(async () => {
      const e = this.requireMap(id);
      await this.bridge.discard(id, entryDir(e), expected);
      this.set({ maps: this.state.maps.filter((m) => m.id !== id) });
    });
    await this.writeLibraryIndex();
  }

  async libRestoreMap(id: string): Promise<void> {
    await this.runChange(async () => {
      const e = this.state.trash.find((m) => m.id === id);
      if (!e) return;
      const dir = entryDir(e);
      await this.bridge.restore(id, dir);
      const { deletedAt: _d, ...rest } = e;
      const folders = [...this.state.folders];
      const parts = dir === '' ? [] : dir.split('/');
      for (let i = 1; i <= parts.length; i++) {
        const p = parts.slice(0, i).join('/');
        if (!folders.includes(p)) folders.push(p);
      }
      this.set({ trash: this.state.trash.filter((m) => m.id !== id), maps: [...this.state.maps, rest], folders });
    });
    await this.writeLibraryIndex();
  }

  /** Moves a map into another folder; answers whether it moved. */
  async libMoveMap(id: string, to: string): Promise<boolean> {
    const moved = await this.runChange(async () => {
      const e = this.entry(id);
      if (!e) throw new Error(`No such map: ${id}`);
      if (entryDir(e) === to) return false;
      await this.bridge.move(id, entryDir(e), to);
      this.replaceMap(id, (m) => withDir(m, to));
      return true;
    });
    if (moved) await this.writeLibraryIndex();
    return moved;
  }

  libCreateFolder(parent: string, name: string): Promise<string> {
    return this.runChange(async () => {
      const path = await this.bridge.createFolder(parent, name.normalize('NFC'));
      this.set({ folders: [...this.state.folders, path] });
      return path;
    });
  }

  libRenameFolder(path: string, name: string): Promise<string> {
    return this.changeFolderPath(path, () => this.bridge.renameFolder(path, name.normalize('NFC')));
  }

  libMoveFolder(path: string, to: string): Promise<string> {
    return this.changeFolderPath(path, () => this.bridge.moveFolder(path, to));
  }

  private async changeFolderPath(path: string, work: () => Promise<string>): Promise<string> {
    const next = await this.runChange(async () => {
      const next = await work();
      if (next !== path) {
        const s = this.state;
        this.set({
          folders: s.folders.map((f) => (under(f, path) ? rebase(f, path, next) : f)),
          maps: s.maps.map((m) => (under(entryDir(m), path) ? withDir(m, rebase(entryDir(m), path, next)) : m)),
        });
      }
      return next;
    });
    if (next !== path) await this.writeLibraryIndex();
    return next;
  }

  async libTrashFolder(path: string): Promise<string> {
    const token = await this.runChange(async () => {
      const token = await this.bridge.trashFolder(path);
      const s = this.state;
      const inside = (m: IndexedMap) => entryDir(m) !== '' && under(entryDir(m), path);
      const record: IndexedTrashFolder = { token, path, deletedAt: Date.now(), maps: s.maps.filter(inside) };
      this.set({
        folders: s.folders.filter((f) => !under(f, path)),
        maps: s.maps.filter((m) => !inside(m)),
        trashFolders: [...s.trashFolders.filter((f) => f.token !== token), record],
      });
      return token;
    });
    await this.writeLibraryIndex();
    return token;
  }

  async libRestoreFolder(token: string): Promise<string> {
    const path = await this.runChange(async () => {
      const record = this.state.trashFolders.find((f) => f.token === token);
      if (!record) throw new Error(`${JSON.stringify(token)} is not in the Trash`);
      const restored = await this.bridge.restoreFolder(token, record.path);
      const listing = await this.bridge.open();
      const known = [
        ...this.state.maps,
        ...record.maps.map((m) => (under(entryDir(m), record.path) ? withDir(m, rebase(entryDir(m), record.path, restored)) : m)),
      ];
      const merged = await reconcileMaps({ maps: listing.maps, trash: [] }, known, [], (id, dir) => this.readText(id, dir));
      this.set({
        maps: merged.maps,
        folders: [...listing.folders],
        trashFolders: this.state.trashFolders.filter((f) => f.token !== token),
      });
      return restored;
    });
    await this.writeLibraryIndex();
    return path;
  }

  async libPurgeMap(id: string): Promise<void> {
    await this.runChange(async () => {
      await this.bridge.purge(id);
      this.set({ trash: this.state.trash.filter((m) => m.id !== id) });
    });
    await this.writeLibraryIndex();
  }

  /** Deletes a trashed folder for good; answers the identifiers of the maps it held. */
  async libPurgeFolder(token: string): Promise<string[]> {
    const ids = await this.runChange(async () => {
      await this.bridge.purgeFolder(token);
      const record = this.state.trashFolders.find((f) => f.token === token);
      this.set({ trashFolders: this.state.trashFolders.filter((f) => f.token !== token) });
      return record?.maps.map((m) => m.id) ?? [];
    });
    await this.writeLibraryIndex();
    return ids;
  }

  /** Empties the Trash; answers the identifiers of every map that was in it. */
  async libEmptyTrash(): Promise<string[]> {
    const ids = await this.runChange(async () => {
      await this.bridge.emptyTrash();
      const s = this.state;
      const ids = [...s.trash.map((m) => m.id), ...s.trashFolders.flatMap((f) => f.maps.map((m) => m.id))];
      this.set({ trash: [], trashFolders: [] });
      return ids;
    });
    await this.writeLibraryIndex();
    return ids;
  }

  /** The title shown for a map. */
  displayTitle(entry: IndexedMap | undefined): string {
    if (!entry) return translate('doc.untitled');
    if (entry.name !== undefined && entry.name.trim() !== '') return entry.name.trim();
    const live = this.live.getState();
    const title = firstLine(live.id === entry.id ? live.title : entry.title);
    return title !== '' ? title : translate('doc.untitled');
  }

  /** The map's folder; the top level when the map is unknown. */
  private dirOf(id: string): string {
    const e = this.entry(id);
    return e ? entryDir(e) : '';
  }

  private requireMap(id: string): IndexedMap {
    const e = this.entry(id);
    if (!e) throw new Error(`No such map: ${id}`);
    return e;
  }

  private replaceMap(id: string, fn: (m: IndexedMap) => IndexedMap): void {
    this.set({ maps: this.state.maps.map((m) => (m.id === id ? fn(m) : m)) });
  }
}

export type { ListedMap };
