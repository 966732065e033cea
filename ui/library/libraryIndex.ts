// The page's index of the library ("library.json") and its merge with what the disk holds: the disk
// decides which maps exist and where, the index adds titles, creation times, pins and trash times.
import type { JsonValue } from '../editor/model';
import { isPlainObject } from '../platform/plainObject';
import { titleOfMapText } from './mapFile';

export interface IndexedMap {
  readonly id: string;
  readonly title: string;
  readonly createdAt: number;
  readonly editedAt: number;
  /** Folder path under "Maps"; absent at the top level. */
  readonly dir?: string;
  readonly pinned?: true;
  readonly name?: string;
  /** Keys written by other versions survive. */
  readonly [other: string]: JsonValue | undefined;
}

export interface IndexedTrashMap extends IndexedMap {
  readonly deletedAt: number;
}

export interface IndexedTrashFolder {
  readonly token: string;
  readonly path: string;
  readonly deletedAt: number;
  readonly maps: readonly IndexedMap[];
}

export interface LibraryIndex {
  readonly format: 'trellune-library';
  readonly version: 1;
  readonly maps: readonly IndexedMap[];
  readonly trash: readonly IndexedTrashMap[];
  readonly trashFolders: readonly IndexedTrashFolder[];
}

/** One map file as the native listing reports it. */
export interface ListedMap {
  readonly id: string;
  readonly dir: string;
  readonly modified: number;
}

export interface LibraryListing {
  readonly index: string | null;
  readonly folders: readonly string[];
  readonly maps: readonly ListedMap[];
  readonly trash: readonly { readonly id: string; readonly modified: number }[];
  readonly trashFolders: readonly { readonly token: string; readonly modified: number; readonly maps: readonly ListedMap[] }[];
}

export const INDEX_FORMAT = 'trellune-library';

type Obj = Record<string, unknown>;
const isObj: (v: unknown) => v is Obj = isPlainObject;
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The index in a text, or null when there is none usable. */
export function readLibraryIndex(text: string | null): LibraryIndex | null {
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObj(v) || v.format !== INDEX_FORMAT || !Array.isArray(v.maps)) return null;
  const trashFolders: IndexedTrashFolder[] = [];
  for (const f of Array.isArray(v.trashFolders) ? v.trashFolders : []) {
    if (!isObj(f) || typeof f.token !== 'string' || typeof f.path !== 'string' || !Array.isArray(f.maps)) continue;
    trashFolders.push({ ...f, token: f.token, path: f.path, deletedAt: isNum(f.deletedAt) ? f.deletedAt : 0, maps: entries(f.maps) });
  }
  return {
    format: INDEX_FORMAT,
    version: 1,
    maps: entries(v.maps),
    trash: entries(Array.isArray(v.trash) ? v.trash : []) as IndexedTrashMap[],
    trashFolders,
  };
}

/** Entries with a text `id` and `title`; the fields the page relies on get sound types here, once. */
function entries(list: readonly unknown[]): IndexedMap[] {
  const out: IndexedMap[] = [];
  for (const e of list) {
    if (!isObj(e) || typeof e.id !== 'string' || typeof e.title !== 'string') continue;
    const m: Obj = { ...e };
    if (!isNum(m.createdAt)) delete m.createdAt;
    if (!isNum(m.editedAt)) delete m.editedAt;
    if (!isNum(m.deletedAt)) delete m.deletedAt;
    if (typeof m.dir !== 'string' || m.dir === '') delete m.dir;
    if (m.pinned !== true) delete m.pinned;
    if (typeof m.name !== 'string') delete m.name;
    out.push(m as unknown as IndexedMap);
  }
  return out;
}

/** The text of "library.json" for a state. */
export function libraryIndexText(state: {
  readonly maps: readonly IndexedMap[];
  readonly trash: readonly IndexedTrashMap[];
  readonly trashFolders: readonly IndexedTrashFolder[];
}): string {
  const out: Obj = { format: INDEX_FORMAT, version: 1, maps: state.maps, trash: state.trash };
  if (state.trashFolders.length > 0) out.trashFolders = state.trashFolders;
  return JSON.stringify(out, null, 1);
}

/** An entry with `dir` set, or removed for the top level. */
export function withDir<T extends IndexedMap>(entry: T, dir: string): T {
  const { dir: _old, ...rest } = entry;
  return (dir === '' ? rest : { ...rest, dir }) as T;
}

export function entryDir(entry: IndexedMap): string {
  return entry.dir ?? '';
}

export interface ReconciledMaps {
  readonly maps: IndexedMap[];
  readonly trash: IndexedTrashMap[];
  readonly changed: boolean;
}

/**
 * Merges the listing's maps and Trash with the index's entries. Maps that the index does not know
 * are titled from their files, read through `readText` (a failed read counts as an empty text).
 */
export async function reconcileMaps(
  listing: Pick<LibraryListing, 'maps' | 'trash'>,
  indexMaps: readonly IndexedMap[],
  indexTrash: readonly IndexedTrashMap[],
  readText: (id: string, dir: string) => Promise<string>,
): Promise<ReconciledMaps> {
  const byId = new Map(indexMaps.map((m) => [m.id, m] as const));
  const trashById = new Map(indexTrash.map((m) => [m.id, m] as const));
  let changed = false;
  const maps: IndexedMap[] = [];
  for (const l of listing.maps) {
    const dir = l.dir ?? '';
    const known = byId.get(l.id) ?? trashById.get(l.id);
    if (known) {
      if (!byId.has(l.id)) changed = true;
      const { deletedAt: _d, ...rest } = known as IndexedTrashMap;
      maps.push(withDir({ ...rest, createdAt: rest.createdAt ?? l.modified, editedAt: l.modified }, dir));
      continue;
    }
    const text = await readText(l.id, dir).catch(() => '');
    maps.push(withDir({ id: l.id, title: titleOfMapText(text), createdAt: l.modified, editedAt: l.modified }, dir));
    changed = true;
  }
  const trash: IndexedTrashMap[] = [];
  for (const l of listing.trash) {
    const inTrash = trashById.get(l.id);
    const known = inTrash ?? byId.get(l.id);
    if (!inTrash) changed = true;
    if (known) {
      trash.push({
        ...known,
        createdAt: known.createdAt ?? l.modified,
        editedAt: known.editedAt ?? l.modified,
        deletedAt: (known as Partial<IndexedTrashMap>).deletedAt ?? l.modified,
      });
    } else {
      trash.push({ id: l.id, title: '', createdAt: l.modified, editedAt: l.modified, deletedAt: l.modified });
    }
  }
  return { maps, trash, changed };
}

/** One record per trashed folder of the listing: the index's, else one named by its token. */
export function reconcileTrashFolders(
  listed: LibraryListing['trashFolders'],
  indexFolders: readonly IndexedTrashFolder[],
): IndexedTrashFolder[] {
  const byToken = new Map(indexFolders.map((f) => [f.token, f] as const));
  return listed.map(
    (f) =>
      byToken.get(f.token) ?? {
        token: f.token,
        path: f.token,
        deletedAt: f.modified,
        maps: f.maps.map((m) =>
          withDir({ id: m.id, title: '', createdAt: m.modified, editedAt: m.modified }, m.dir ? `${f.token}/${m.dir}` : f.token),
        ),
      },
  );
}

/** Checks the native listing once where it enters the page. */
export function parseListing(v: unknown): LibraryListing {
  const fail = (what: string): never => {
    throw new Error(`unexpected library listing: ${what}`);
  };
  if (!isObj(v)) return fail('not an object');
  const listed = (list: unknown, what: string): ListedMap[] => {
    if (!Array.isArray(list)) return fail(what);
    return list.map((m) => {
      if (!isObj(m) || typeof m.id !== 'string' || !isNum(m.modified)) return fail(what);
      return { id: m.id, dir: typeof m.dir === 'string' ? m.dir : '', modified: m.modified };
    });
  };
  if (v.index !== null && typeof v.index !== 'string') fail('index');
  if (!Array.isArray(v.folders) || !v.folders.every((f) => typeof f === 'string')) fail('folders');
  if (!Array.isArray(v.trashFolders)) fail('trashFolders');
  return {
    index: v.index as string | null,
    folders: v.folders as string[],
    maps: listed(v.maps, 'maps'),
    trash: listed(v.trash, 'trash').map(({ id, modified }) => ({ id, modified })),
    trashFolders: (v.trashFolders as unknown[]).map((f) => {
      if (!isObj(f) || typeof f.token !== 'string' || !isNum(f.modified)) return fail('trashFolders');
      return { token: f.token, modified: f.modified, maps: listed(f.maps, 'trashFolders') };
    }),
  };
}
