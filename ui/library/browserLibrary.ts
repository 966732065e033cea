// The library outside the desktop shell (development in a plain browser, demonstration fixtures):
// the native library's rules and messages over memory, optionally kept in browser storage under a
// key beginning "qv:lib:". Not part of the desktop product.
import { joinPath, lastPart, parentOf, rebase, under } from './folderPaths';
import { mapContentText, type LibraryBridge, type MapContent, type WriteResult } from './libraryBridge';
import type { LibraryListing, ListedMap } from './libraryIndex';

interface StoredFile {
  dir: string;
  text: string;
  modified: number;
}

interface TrashedFolder {
  modified: number;
  /** Folder paths inside it, relative to it. */
  folders: string[];
  maps: Map<string, StoredFile>;
}

interface Disk {
  index: string | null;
  folders: string[];
  maps: Map<string, StoredFile>;
  trash: Map<string, StoredFile>;
  trashFolders: Map<string, TrashedFolder>;
}

export const BROWSER_LIBRARY_KEY = 'qv:lib:disk';

const MISSING = 'No such file or directory (os error 2)';
const EXISTS = 'File exists (os error 17)';
const ID_RE = /^[A-Za-z0-9_-]{1,64}$/;

const quoted = (s: string): string => JSON.stringify(s);

function fail(message: string): never {
  throw new Error(message);
}

function checkId(id: string): void {
  if (!ID_RE.test(id)) fail(`not a map id: ${quoted(id)}`);
}

function checkName(name: string): void {
  if (name.trim() === '') fail(`${quoted(name)}: is empty`);
  // eslint-disable-next-line no-control-regex
  if (/[/\\\u0000-\u001f\u007f]/.test(name)) fail(`${quoted(name)}: contains / \\ or a control character`);
  if (name.startsWith('.')) fail(`${quoted(name)}: begins with a dot`);
}

export class BrowserLibrary implements LibraryBridge {
  private disk: Disk;
  private lastTime = 0;

  constructor(
    private readonly storage: Storage | null = null,
    private readonly clock: () => number = Date.now,
  ) {
    this.disk = this.load();
  }

  async open(): Promise<LibraryListing> {
    const d = this.disk;
    const listed = (m: Map<string, StoredFile>): ListedMap[] =>
      [...m].map(([id, f]) => ({ id, dir: f.dir, modified: f.modified }));
    return {
      index: d.index,
      folders: [...d.folders],
      maps: listed(d.maps),
      trash: [...d.trash].map(([id, f]) => ({ id, modified: f.modified })),
      trashFolders: [...d.trashFolders].map(([token, f]) => ({ token, modified: f.modified, maps: listed(f.maps) })),
    };
  }

  async read(id: string, dir: string): Promise<string> {
    checkId(id);
    this.folder(dir);
    const f = this.disk.maps.get(id);
    if (!f || f.dir !== dir) fail(MISSING);
    return f.text;
  }

  async write(id: string, dir: string, content: MapContent, create: boolean): Promise<WriteResult> {
    const text = mapContentText(content);
    checkId(id);
    this.folder(dir);
    const here = this.disk.maps.get(id);
    const anywhere = here !== undefined || this.disk.trash.has(id) || [...this.disk.trashFolders.values()].some((f) => f.maps.has(id));
    if (create && anywhere) fail(`map ${id} exists`);
    if (!create && (here ? here.dir !== dir : anywhere)) fail(`map ${id} is in another folder`);
    const modified = this.tick();
    this.disk.maps.set(id, { dir, text, modified });
    this.save();
    return { at: modified };
  }

  async writeIndex(text: string): Promise<void> {
    this.disk.index = text;
    this.save();
  }

  async trash(id: string, dir: string): Promise<void> {
    checkId(id);
    this.folder(dir);
    const f = this.disk.maps.get(id);
    if (!f || f.dir !== dir) fail(MISSING);
    if (this.disk.trash.has(id)) fail(EXISTS);
    this.disk.maps.delete(id);
    this.disk.trash.set(id, { ...f, dir: '' });
    this.save();
  }

  async restore(id: string, dir: string): Promise<void> {
    checkId(id);
    if (this.disk.maps.has(id)) fail(`map ${id} exists`);
    const f = this.disk.trash.get(id);
    if (!f) fail(`map ${id} is not in the Trash`);
    this.createPath(dir);
    this.disk.trash.delete(id);
    this.disk.maps.set(id, { ...f, dir });
    this.save();
  }

  async discard(id: string, dir: string, expected: string): Promise<void> {
    const text = await this.read(id, dir);
    if (text !== expected) fail(`map ${id} changed`);
    this.disk.maps.delete(id);
    this.save();
  }

  async move(id: string, from: string, to: string): Promise<void> {
    checkId(id);
    this.folder(from);
    this.folder(to);
    if (from === to) return;
    const f = this.disk.maps.get(id);
    if (!f || f.dir !== from) fail(`map ${id} is not in ${quoted(from)}`);
    f.dir = to;
    this.save();
  }

  async purge(id: string): Promise<void> {
    checkId(id);
    if (!this.disk.trash.delete(id)) fail(MISSING);
    this.save();
  }

  async emptyTrash(): Promise<void> {
    this.disk.trash.clear();
    this.disk.trashFolders.clear();
    this.save();
  }

  async createFolder(dir: string, name: string): Promise<string> {
    this.folder(dir);
    checkName(name);
    const path = joinPath(dir, this.freeName(dir, name));
    this.disk.folders.push(path);
    this.save();
    return path;
  }

  async renameFolder(path: string, name: string): Promise<string> {
    if (path === '') fail('the root has no name');
    this.folder(path);
    checkName(name);
    const free = this.freeName(parentOf(path), name, path);
    if (free === lastPart(path)) return path;
    const next = joinPath(parentOf(path), free);
    this.rebaseAll(path, next);
    this.save();
    return next;
  }

  async moveFolder(path: string, to: string): Promise<string> {
    if (path === '') fail('the root cannot move');
    const lp = path.toLowerCase();
    const lt = to.toLowerCase();
    if (lt === lp || lt.startsWith(`${lp}/`)) fail(`${quoted(to)} is ${quoted(path)} or inside it`);
    this.folder(path);
    this.folder(to);
    if (parentOf(path) === to) return path;
    const next = joinPath(to, this.freeName(to, lastPart(path)));
    this.rebaseAll(path, next);
    this.save();
    return next;
  }

  async trashFolder(path: string): Promise<string> {
    if (path === '') fail('the root cannot be deleted');
    this.folder(path);
    let token = lastPart(path);
    for (let n = 2; [...this.disk.trashFolders.keys()].some((k) => k.toLowerCase() === token.toLowerCase()); n++) {
      token = `${lastPart(path)} ${n}`;
    }
    const folders = this.disk.folders.filter((f) => under(f, path) && f !== path).map((f) => f.slice(path.length + 1));
    const maps = new Map<string, StoredFile>();
    for (const [id, f] of this.disk.maps) {
      if (!under(f.dir, path)) continue;
      maps.set(id, { ...f, dir: f.dir === path ? '' : f.dir.slice(path.length + 1) });
      this.disk.maps.delete(id);
    }
    this.disk.folders = this.disk.folders.filter((f) => !under(f, path));
    this.disk.trashFolders.set(token, { modified: this.tick(), folders, maps });
    this.save();
    return token;
  }

  async restoreFolder(token: string, path: string): Promise<string> {
    checkName(token);
    if (path === '') fail('not a folder');
    path.split('/').forEach(checkName);
    const t = this.disk.trashFolders.get(token);
    if (!t) fail(`${quoted(token)} is not in the Trash`);
    this.createPath(parentOf(path));
    const next = joinPath(parentOf(path), this.freeName(parentOf(path), lastPart(path)));
    this.disk.folders.push(next, ...t.folders.map((f) => joinPath(next, f)));
    for (const [id, f] of t.maps) this.disk.maps.set(id, { ...f, dir: f.dir === '' ? next : joinPath(next, f.dir) });
    this.disk.trashFolders.delete(token);
    this.save();
    return next;
  }

  async purgeFolder(token: string): Promise<void> {
    checkName(token);
    if (!this.disk.trashFolders.delete(token)) fail(`${quoted(token)} is not in the Trash`);
    this.save();
  }

  // -------------------------------------------------------------------------------------------

  private folder(dir: string): void {
    if (dir !== '' && !this.disk.folders.includes(dir)) fail(`no folder ${quoted(dir)}`);
  }

  private createPath(dir: string): void {
    if (dir === '') return;
    const parts = dir.split('/');
    for (let i = 1; i <= parts.length; i++) {
      const p = parts.slice(0, i).join('/');
      if (!this.disk.folders.includes(p)) this.disk.folders.push(p);
    }
  }

  /** The name, or "{name} {n}" from 2, free among the folder's entries (compared ignoring case). */
  private freeName(dir: string, name: string, except?: string): string {
    const taken = new Set(
      this.disk.folders.filter((f) => parentOf(f) === dir && f !== except).map((f) => lastPart(f).toLowerCase()),
    );
    let free = name;
    for (let n = 2; taken.has(free.toLowerCase()); n++) free = `${name} ${n}`;
    return free;
  }

  private rebaseAll(from: string, to: string): void {
    this.disk.folders = this.disk.folders.map((f) => (under(f, from) ? rebase(f, from, to) : f));
    for (const f of this.disk.maps.values()) if (under(f.dir, from)) f.dir = rebase(f.dir, from, to);
  }

  private tick(): number {
    this.lastTime = Math.max(this.clock(), this.lastTime + 1);
    return this.lastTime;
  }

  private load(): Disk {
    const empty: Disk = { index: null, folders: [], maps: new Map(), trash: new Map(), trashFolders: new Map() };
    const text = this.storage?.getItem(BROWSER_LIBRARY_KEY);
    if (!text) return empty;
    try {
      const v = JSON.parse(text) as {
        index: string | null;
        folders: string[];
        maps: [string, StoredFile][];
        trash: [string, StoredFile][];
        trashFolders: [string, { modified: number; folders: string[]; maps: [string, StoredFile][] }][];
      };
      return {
        index: v.index,
        folders: v.folders,
        maps: new Map(v.maps),
        trash: new Map(v.trash),
        trashFolders: new Map(v.trashFolders.map(([k, f]) => [k, { ...f, maps: new Map(f.maps) }])),
      };
    } catch {
      return empty;
    }
  }

  private save(): void {
    if (!this.storage) return;
    const d = this.disk;
    this.storage.setItem(
      BROWSER_LIBRARY_KEY,
      JSON.stringify({
        index: d.index,
        folders: d.folders,
        maps: [...d.maps],
        trash: [...d.trash],
        trashFolders: [...d.trashFolders].map(([k, f]) => [k, { ...f, maps: [...f.maps] }]),
      }),
    );
  }
}
