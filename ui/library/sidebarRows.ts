// The rows the library sidebar shows, as one flat list: the tree of expanded folders, the search
// results or the Trash. The sidebar draws only the rows near its viewport, so the list is plain
// data; a library of 10,000 maps in 500 folders is grouped by folder once per change of the store,
// and a folder's contents are sorted only while it is shown.
import type { SidebarSort } from '../editor/settings/settings';
import { lastPart, parentOf } from './folderPaths';
import { entryDir, type IndexedMap } from './libraryIndex';
import {
  folderView,
  searchableTitle,
  searchMaps,
  searchQuery,
  trashItems,
  type FolderView,
  type SortableLibrary,
  type TitleOf,
  type TrashItem,
} from './librarySort';

export type SidebarRow =
  | { readonly kind: 'folder'; readonly key: string; readonly path: string; readonly depth: number; readonly expanded: boolean }
  | { readonly kind: 'map'; readonly key: string; readonly entry: IndexedMap; readonly depth: number }
  | { readonly kind: 'trash'; readonly key: string; readonly item: TrashItem };

/**
 * The library grouped by folder: a folder's direct sub-folders and maps without a pass over all of
 * them. Sorted lists and folded titles are kept while what they depend on stays: `sortKey` stands
 * for what the order depends on besides the entries (the displayed titles, for the title orders),
 * `titleKey` for what the displayed titles depend on (the open map's live title, the language).
 */
export class LibraryTree {
  private readonly maps = new Map<string, IndexedMap[]>();
  private readonly folders = new Map<string, string[]>();
  private readonly views = new Map<string, FolderView>();
  private sortedAll: IndexedMap[] | null = null;
  private sortKey = '';
  private readonly searchable = new Map<IndexedMap, string>();
  private titleKey = '';

  constructor(readonly state: SortableLibrary) {
    for (const m of state.maps) push(this.maps, entryDir(m), m);
    for (const f of state.folders) if (f !== '') push(this.folders, parentOf(f), f);
  }

  /** The sorted contents of a folder. */
  view(folder: string, order: SidebarSort, titleOf: TitleOf, sortKey: string): FolderView {
    this.keepSorted(order, sortKey);
    let v = this.views.get(folder);
    if (!v) {
      const part = { maps: this.maps.get(folder) ?? [], folders: this.folders.get(folder) ?? [], trash: [], trashFolders: [] };
      v = folderView(part, folder, order, titleOf);
      this.views.set(folder, v);
    }
    return v;
  }

  /** Every map in the order of the folder lists; a search keeps this order by filtering it. */
  sortedMaps(order: SidebarSort, titleOf: TitleOf, sortKey: string): readonly IndexedMap[] {
    this.keepSorted(order, sortKey);
    return (this.sortedAll ??= searchMaps(this.state.maps, '', order, titleOf));
  }

  /** The map's displayed title as the search reads it. */
  searchableTitle(entry: IndexedMap, titleOf: TitleOf, titleKey: string): string {
    if (titleKey !== this.titleKey) {
      this.titleKey = titleKey;
      this.searchable.clear();
    }
    let t = this.searchable.get(entry);
    if (t === undefined) this.searchable.set(entry, (t = searchableTitle(titleOf(entry))));
    return t;
  }

  private keepSorted(order: SidebarSort, sortKey: string): void {
    const key = `${order}\u0000${sortKey}`;
    if (key === this.sortKey) return;
    this.sortKey = key;
    this.views.clear();
    this.sortedAll = null;
  }
}

function push<T>(groups: Map<string, T[]>, key: string, value: T): void {
  const list = groups.get(key);
  if (list) list.push(value);
  else groups.set(key, [value]);
}

export interface RowsInput {
  readonly tree: LibraryTree;
  readonly order: SidebarSort;
  readonly titleOf: TitleOf;
  /** See `LibraryTree`. */
  readonly sortKey: string;
  readonly titleKey: string;
}

/** The tree from the top level: each level's folders first, then its maps; expanded folders open. */
export function treeRows({ tree, order, titleOf, sortKey }: RowsInput, expanded: ReadonlySet<string>): SidebarRow[] {
  const rows: SidebarRow[] = [];
  const levelRows = (folder: string, depth: number): SidebarRow[] => {
    const v = tree.view(folder, order, titleOf, sortKey);
    const out: SidebarRow[] = [];
    for (const path of v.folders) out.push({ kind: 'folder', key: `folder:${path}`, path, depth, expanded: expanded.has(path) });
    for (const entry of v.maps) out.push({ kind: 'map', key: `map:${entry.id}`, entry, depth });
    return out;
  };
  // The rows still to come at each open level, the innermost last, each list reversed to pop from.
  const pending: SidebarRow[][] = [levelRows('', 0).reverse()];
  while (pending.length > 0) {
    const level = pending[pending.length - 1]!;
    const row = level.pop();
    if (!row) {
      pending.pop();
      continue;
    }
    rows.push(row);
    if (row.kind === 'folder' && row.expanded) pending.push(levelRows(row.path, row.depth + 1).reverse());
  }
  return rows;
}

/** The maps whose displayed title holds the query, as rows, in the order of the folder lists. */
export function searchRows({ tree, order, titleOf, sortKey, titleKey }: RowsInput, query: string): SidebarRow[] {
  const sorted = tree.sortedMaps(order, titleOf, sortKey);
  const q = searchQuery(query);
  // A sorted list filtered stays sorted; the folded titles are kept between keystrokes.
  const hits = q === '' ? sorted : sorted.filter((m) => tree.searchableTitle(m, titleOf, titleKey).includes(q));
  return hits.map((entry) => ({ kind: 'map', key: `map:${entry.id}`, entry, depth: 0 }));
}

export function trashRows(state: SortableLibrary): SidebarRow[] {
  return trashItems(state).map((item) => ({ kind: 'trash', key: `trash:${item.kind}:${item.key}`, item }));
}

/** The name a trash row shows: the map's displayed title, or the folder's own name. */
export function trashItemName(item: TrashItem, titleOf: TitleOf): string {
  return item.kind === 'map' ? titleOf(item.map) : lastPart(item.folder.path);
}
