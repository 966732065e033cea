// How the library is shown: the sort orders of maps, folders and the Trash, and the title search.
// The store keeps its lists unsorted; views sort at the moment they show them. Displayed titles
// depend on the open map's live title, so the caller passes the function that gives them.
import type { SidebarSort } from '../editor/settings/settings';
import { entryDir, type IndexedMap, type IndexedTrashFolder, type IndexedTrashMap } from './libraryIndex';

/** The displayed title of a map entry (`LibraryStore.displayTitle`). */
export type TitleOf = (entry: IndexedMap) => string;

/** One row of the Trash: a trashed map or a trashed folder. */
export type TrashItem =
  | { readonly kind: 'map'; readonly key: string; readonly deletedAt: number; readonly map: IndexedTrashMap }
  | { readonly kind: 'folder'; readonly key: string; readonly deletedAt: number; readonly folder: IndexedTrashFolder };

export interface FolderView {
  /** Paths of the folders directly inside the folder. */
  readonly folders: readonly string[];
  readonly maps: readonly IndexedMap[];
}

/** What `folderView` and `trashItems` read of the library state. */
export interface SortableLibrary {
  readonly maps: readonly IndexedMap[];
  readonly folders: readonly string[];
  readonly trash: readonly IndexedTrashMap[];
  readonly trashFolders: readonly IndexedTrashFolder[];
}

/** Compares by code point, so that characters outside the basic plane sort after every other one. */
export function codePointCompare(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x === y) continue;
    // Surrogates (U+D800–U+DFFF) stand for code points above U+FFFF, which come after U+E000–U+FFFF.
    const sx = x >= 0xd800 && x <= 0xdfff;
    const sy = y >= 0xd800 && y <= 0xdfff;
    if (sx !== sy) return sx ? 1 : -1;
    return x - y;
  }
  return a.length - b.length;
}

let collator: Intl.Collator | null = null;

/** Chinese in pinyin order, numbers by value, letter case and accents ignored; equal texts by code point. */
export function titleCompare(a: string, b: string): number {
  collator ??= new Intl.Collator('zh-Hans-CN-u-co-pinyin', { numeric: true, sensitivity: 'base' });
  return collator.compare(a, b) || codePointCompare(a, b);
}

export function mapComparator(order: SidebarSort, titleOf: TitleOf): (a: IndexedMap, b: IndexedMap) => number {
  const byOrder =
    order === 'titleAsc'
      ? (a: IndexedMap, b: IndexedMap) => titleCompare(titleOf(a), titleOf(b))
      : order === 'titleDesc'
        ? (a: IndexedMap, b: IndexedMap) => titleCompare(titleOf(b), titleOf(a))
        : (a: IndexedMap, b: IndexedMap) => b.editedAt - a.editedAt;
  return (a, b) => {
    const pin = Number(b.pinned === true) - Number(a.pinned === true);
    return pin || byOrder(a, b) || codePointCompare(a.id, b.id);
  };
}

/** Sorts with each displayed title computed once, not once per comparison. */
function sortMaps(maps: readonly IndexedMap[], order: SidebarSort, titleOf: TitleOf): IndexedMap[] {
  const titles = new Map<IndexedMap, string>();
  const cached: TitleOf = (m) => {
    let t = titles.get(m);
    if (t === undefined) titles.set(m, (t = titleOf(m)));
    return t;
  };
  return [...maps].sort(mapComparator(order, cached));
}

const lastComponent = (path: string): string => path.slice(path.lastIndexOf('/') + 1);
const parentOf = (path: string): string => {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
};

/** The folders and maps directly inside `folder` ("" for the top level), sorted for showing. */
export function folderView(state: SortableLibrary, folder: string, order: SidebarSort, titleOf: TitleOf): FolderView {
  const sign = order === 'titleDesc' ? -1 : 1;
  const folders = state.folders
    .filter((p) => p !== '' && parentOf(p) === folder)
    .sort((a, b) => sign * titleCompare(lastComponent(a), lastComponent(b)) || codePointCompare(a, b));
  const maps = sortMaps(
    state.maps.filter((m) => entryDir(m) === folder),
    order,
    titleOf,
  );
  return { folders, maps };
}

/** Trashed maps and folders in one list, the most recently trashed first. */
export function trashItems(state: SortableLibrary): TrashItem[] {
  const items: TrashItem[] = [
    ...state.trash.map((map): TrashItem => ({ kind: 'map', key: map.id, deletedAt: map.deletedAt, map })),
    ...state.trashFolders.map((folder): TrashItem => ({ kind: 'folder', key: folder.token, deletedAt: folder.deletedAt, folder })),
  ];
  return items.sort((a, b) => b.deletedAt - a.deletedAt || codePointCompare(a.key, b.key));
}

/** Folder paths as a "Move to" menu lists them. */
export function sortedFolderPaths(folders: readonly string[]): string[] {
  return [...folders].sort(codePointCompare);
}

const inRange = (c: number, lo: number, hi: number): boolean => c >= lo && c <= hi;

/** Folds letter case, fullwidth Latin letters and digits, so that a search ignores them. */
export function searchFold(text: string): string {
  if (/^[\x00-\x7f]*$/.test(text)) return text.toLowerCase();
  let out = '';
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0;
    if (inRange(c, 0x41, 0x5a)) out += String.fromCharCode(c + 0x20);
    else if (inRange(c, 0xff21, 0xff3a)) out += String.fromCharCode(c - 0xff21 + 0x61);
    else if (inRange(c, 0xff41, 0xff5a)) out += String.fromCharCode(c - 0xff41 + 0x61);
    else if (inRange(c, 0xff10, 0xff19)) out += String.fromCharCode(c - 0xff10 + 0x30);
    else if (inRange(c, 0xc0, 0x24f) || inRange(c, 0x370, 0x3ff) || inRange(c, 0x400, 0x4ff)) {
      const lower = ch.toLowerCase();
      out += [...lower].length === 1 ? lower : ch;
    } else out += ch;
  }
  return out;
}

/** The query as titles are matched against it; the empty text matches every title. */
export function searchQuery(query: string): string {
  return searchFold(query.normalize('NFC').trim());
}

/** A displayed title as a search looks into it. */
export function searchableTitle(title: string): string {
  return searchFold(title.normalize('NFC'));
}

/** The maps whose displayed title contains the query, sorted like the folder lists. */
export function searchMaps(maps: readonly IndexedMap[], query: string, order: SidebarSort, titleOf: TitleOf): IndexedMap[] {
  const q = searchQuery(query);
  const hits = q === '' ? maps : maps.filter((m) => searchableTitle(titleOf(m)).includes(q));
  return sortMaps(hits, order, titleOf);
}
