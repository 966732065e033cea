// The small stores of the library sidebar: the search, the expanded and the selected folder, the
// Trash view, the row being renamed and the row being dragged. One set per page; the document
// controller reads the selected folder (new maps go there) and closes the search and the Trash.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { parentOf, rebase, under } from './folderPaths';

/** What a row drag carries. */
export type DragItem = { readonly map: string; readonly dir: string } | { readonly folder: string };

export interface LibrarySearch {
  readonly open: boolean;
  readonly query: string;
}
export interface ExpandedFolders {
  readonly open: ReadonlySet<string>;
}
export interface SelectedFolder {
  readonly folder: string | null;
}
export interface TrashView {
  readonly open: boolean;
}
/** "map:" and a map identifier, or "folder:" and a folder path. */
export interface RenameTarget {
  readonly key: string | null;
}
export interface RowDrag {
  readonly drag: DragItem | null;
  /** The folder under the pointer where a drop is allowed ("" for the top level), or null. */
  readonly target: string | null;
}

export const mapKey = (id: string): string => `map:${id}`;
export const folderKey = (path: string): string => `folder:${path}`;

export class SidebarState {
  readonly search: StoreApi<LibrarySearch> = createStore<LibrarySearch>()(() => ({ open: false, query: '' }));
  readonly expanded: StoreApi<ExpandedFolders> = createStore<ExpandedFolders>()(() => ({ open: new Set<string>() }));
  readonly selected: StoreApi<SelectedFolder> = createStore<SelectedFolder>()(() => ({ folder: null }));
  readonly trash: StoreApi<TrashView> = createStore<TrashView>()(() => ({ open: false }));
  readonly rename: StoreApi<RenameTarget> = createStore<RenameTarget>()(() => ({ key: null }));
  readonly drag: StoreApi<RowDrag> = createStore<RowDrag>()(() => ({ drag: null, target: null }));

  openSearch(): void {
    this.search.setState({ open: true });
  }

  /** Closing also empties the query. */
  closeSearch(): void {
    this.search.setState({ open: false, query: '' });
  }

  setQuery(query: string): void {
    this.search.setState({ query });
  }

  toggleFolder(path: string): void {
    const open = new Set(this.expanded.getState().open);
    if (!open.delete(path)) open.add(path);
    this.expanded.setState({ open });
  }

  /** Expands the folder and every folder above it; the top level is always open. */
  expand(path: string): void {
    const cur = this.expanded.getState().open;
    const open = new Set(cur);
    for (let p = path; p !== ''; p = parentOf(p)) open.add(p);
    if (open.size !== cur.size) this.expanded.setState({ open });
  }

  /** After a folder was renamed or moved: expanded paths at or under `from` now lie under `to`. */
  followFolder(from: string, to: string): void {
    const cur = this.expanded.getState().open;
    if (![...cur].some((p) => under(p, from))) return;
    this.expanded.setState({ open: new Set([...cur].map((p) => (under(p, from) ? rebase(p, from, to) : p))) });
  }

  resetExpanded(): void {
    this.expanded.setState({ open: new Set() });
  }

  selectFolder(folder: string | null): void {
    if (this.selected.getState().folder !== folder) this.selected.setState({ folder });
  }

  get selectedFolder(): string | null {
    return this.selected.getState().folder;
  }

  setTrashOpen(open: boolean): void {
    if (this.trash.getState().open !== open) this.trash.setState({ open });
  }

  startRename(key: string | null): void {
    this.rename.setState({ key });
  }
}
