// The row menus of the library sidebar: a map's, a folder's, a Trash item's, the sort menu and the
// "Move to…" list. Built afresh at each opening, so that enabled and checked states are current.
import { translate } from '../editor/messages/messages';
import type { RowMenuItem } from '../editor/overlays';
import { setSetting, SIDEBAR_SORTS, type SidebarSort } from '../editor/settings/settings';
import { depthOf, lastPart } from './folderPaths';
import { canDropInto, type LibraryActions } from './libraryActions';
import { entryDir, type IndexedMap } from './libraryIndex';
import { sortedFolderPaths, type TrashItem } from './librarySort';
import { folderKey, mapKey, type DragItem } from './sidebarState';

/** The top level and every folder, by code points of the path; places the item cannot go are disabled. */
export function moveToItems(actions: LibraryActions, item: DragItem): RowMenuItem[] {
  const place = (folder: string, label: string): RowMenuItem => ({
    label,
    depth: depthOf(folder),
    disabled: !canDropInto(item, folder),
    run: () => void actions.dropInto(item, folder),
  });
  return [place('', translate('lib.title')), ...sortedFolderPaths(actions.library.state.folders).map((f) => place(f, lastPart(f)))];
}

export function mapMenu(actions: LibraryActions, entry: IndexedMap): RowMenuItem[] {
  const id = entry.id;
  return [
    { label: translate('lib.rename'), run: () => actions.sidebar.startRename(mapKey(id)) },
    { label: translate('lib.moveTo'), items: moveToItems(actions, { map: id, dir: entryDir(entry) }) },
    { label: translate(entry.pinned ? 'lib.unpin' : 'lib.pin'), run: () => actions.togglePin(id) },
    { label: translate('common.delete'), run: () => void actions.deleteMap(id) },
  ];
}

export function folderMenu(actions: LibraryActions, path: string): RowMenuItem[] {
  return [
    { label: translate('lib.newFolder'), run: () => void actions.newFolder(path) },
    { label: translate('lib.rename'), run: () => actions.sidebar.startRename(folderKey(path)) },
    { label: translate('lib.moveTo'), items: moveToItems(actions, { folder: path }) },
    { label: translate('common.delete'), run: () => void actions.deleteFolder(path) },
  ];
}

export function trashMenu(actions: LibraryActions, item: TrashItem): RowMenuItem[] {
  return item.kind === 'map'
    ? [
        { label: translate('lib.restore'), run: () => void actions.restoreMap(item.key) },
        { label: translate('common.delete'), run: () => void actions.purgeMap(item.key) },
      ]
    : [
        { label: translate('lib.restore'), run: () => void actions.restoreFolder(item.key) },
        { label: translate('common.delete'), run: () => void actions.purgeFolder(item.key) },
      ];
}

const SORT_LABELS = { edited: 'lib.sortEdited', titleAsc: 'lib.sortTitleAsc', titleDesc: 'lib.sortTitleDesc' } as const;

export function sortMenu(current: SidebarSort): RowMenuItem[] {
  return SIDEBAR_SORTS.map((order) => ({
    label: translate(SORT_LABELS[order]),
    checked: order === current,
    run: () => void setSetting('sidebarSort', order).catch((e: unknown) => console.error('settings', e)),
  }));
}
