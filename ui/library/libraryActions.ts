// What the library sidebar does to the library: open, rename, pin, move, delete, restore and purge
// maps and folders. Every change goes through the library store, and through the document
// controller where the open map or a kept map is touched; a failure is a toast with a fixed text
// (the error itself goes only to the console), and most successes a toast with Undo.
import { translate, type MessageKey } from '../editor/messages/messages';
import { askDialog, askDialogWithCheck, showToast, type ToastAction } from '../editor/overlays';
import { confirmPurgeOf, currentSettings, setSetting } from '../editor/settings/settings';
import type { DocumentController } from './documentController';
import { lastPart, parentOf, under } from './folderPaths';
import { entryDir } from './libraryIndex';
import type { LibraryStore } from './libraryStore';
import { folderKey, type DragItem, type SidebarState } from './sidebarState';

/** Whether the item may be dropped into the folder: never where it is, nor a folder into itself or below. */
export function canDropInto(item: DragItem, folder: string): boolean {
  if ('map' in item) return folder !== item.dir;
  return folder !== parentOf(item.folder) && !under(folder, item.folder);
}

export class LibraryActions {
  readonly library: LibraryStore;

  constructor(
    readonly controller: DocumentController,
    readonly sidebar: SidebarState,
  ) {
    this.library = controller.library;
  }

  /** Runs the action; a failure is logged, shown as the key's toast and answered as undefined. */
  async guardLibrary<T>(key: MessageKey, action: () => Promise<T>): Promise<T | undefined> {
    try {
      return await action();
    } catch (e) {
      console.error('[library] ', key, e);
      showToast({ message: translate(key) });
      return undefined;
    }
  }

  libraryToast(message: string, undo?: () => unknown, go?: () => unknown): void {
    const actions: ToastAction[] = [];
    if (undo) actions.push({ label: translate('common.undo'), run: () => void undo() });
    if (go) actions.push({ label: translate('lib.go'), run: () => void go() });
    showToast(actions.length > 0 ? { message, actions } : { message });
  }

  /** The folder as named in messages. */
  placeName(folder: string): string {
    return folder === '' ? translate('lib.title') : folder;
  }

  private get openId(): string | null {
    return this.controller.open.getState().id;
  }

  /** The open map lies in the folder or below it. */
  private openMapIn(path: string): boolean {
    const id = this.openId;
    const entry = id === null ? undefined : this.library.entry(id);
    return entry !== undefined && entryDir(entry) !== '' && under(entryDir(entry), path);
  }

  /** A click on a map row. */
  openFromRow(id: string): Promise<boolean> {
    this.sidebar.selectFolder(null);
    return this.controller.openMap(id);
  }

  renameMap(id: string, title: string): Promise<void> {
    return this.guardLibrary('lib.renameFailed', () => this.controller.renameFromLibrary(id, title)).then(() => undefined);
  }

  togglePin(id: string): void {
    this.library.libTogglePin(id).catch((e: unknown) => console.error('[library] ', e));
  }

  async deleteMap(id: string): Promise<void> {
    const c = this.controller;
    const wasOpen = this.openId === id;
    if (wasOpen) {
      await c.saveNow();
      await c.closeOpenMap();
    }
    c.forgetKeptMap(id);
    const trashed = await this.guardLibrary('lib.deleteFailed', async () => {
      await this.library.libTrashMap(id);
      return true;
    });
    if (wasOpen) {
      if (trashed) await c.openLatestMap(id);
      else await c.openMap(id);
    }
    if (!trashed) return;
    this.libraryToast(translate('lib.deleted'), async () => {
      const back = await this.guardLibrary('lib.restoreFailed', async () => {
        await this.library.libRestoreMap(id);
        return true;
      });
      if (back && wasOpen) await c.openMap(id);
    });
  }

  /** Moves a map into a folder; answers whether it moved. */
  async moveMap(id: string, folder: string): Promise<boolean> {
    const entry = this.library.entry(id);
    if (!entry || entryDir(entry) === folder) return false;
    const from = entryDir(entry);
    const isOpen = this.openId === id;
    if (isOpen) await this.controller.saveNow();
    const moved = await this.guardLibrary('lib.moveFailed', () => this.library.libMoveMap(id, folder));
    if (!moved) return false;
    if (folder !== '') this.sidebar.expand(folder);
    const title = this.library.displayTitle(this.library.entry(id));
    this.libraryToast(
      translate('lib.moved', { title, place: this.placeName(folder) }),
      () => this.guardLibrary('lib.moveFailed', () => this.library.libMoveMap(id, from)),
      isOpen ? undefined : () => this.openFromRow(id),
    );
    return true;
  }

  /** Moves a folder into another; answers its new path, or undefined when it failed. */
  async moveFolder(path: string, folder: string): Promise<string | undefined> {
    if (this.openMapIn(path)) await this.controller.saveNow();
    const next = await this.guardLibrary('lib.folderMoveFailed', () => this.library.libMoveFolder(path, folder));
    if (next === undefined || next === path) return next;
    this.followFolder(path, next);
    if (folder !== '') this.sidebar.expand(folder);
    this.libraryToast(translate('lib.moved', { title: lastPart(next), place: this.placeName(folder) }), async () => {
      const back = await this.guardLibrary('lib.folderMoveFailed', () => this.library.libMoveFolder(next, parentOf(path)));
      if (back !== undefined && back !== next) this.followFolder(next, back);
    });
    return next;
  }

  /** A drop, or a choice in "Move to…". */
  async dropInto(item: DragItem, folder: string): Promise<void> {
    if (!canDropInto(item, folder)) return;
    if ('map' in item) await this.moveMap(item.map, folder);
    else await this.moveFolder(item.folder, folder);
  }

  /** The sidebar follows a folder that changed its path. */
  private followFolder(from: string, to: string): void {
    this.sidebar.followFolder(from, to);
    const selected = this.sidebar.selectedFolder;
    if (selected !== null && under(selected, from)) this.sidebar.selectFolder(to + selected.slice(from.length));
  }

  async newFolder(parent: string): Promise<void> {
    const path = await this.guardLibrary('lib.folderCreateFailed', () =>
      this.library.libCreateFolder(parent, translate('lib.untitledFolder')),
    );
    if (path === undefined) return;
    if (parent !== '') this.sidebar.expand(parent);
    this.sidebar.startRename(folderKey(path));
  }

  async renameFolder(path: string, name: string): Promise<void> {
    const next = await this.guardLibrary('lib.folderRenameFailed', () => this.library.libRenameFolder(path, name));
    if (next !== undefined && next !== path) this.followFolder(path, next);
  }

  /** Moves a folder with everything in it to the Trash; answers whether it went. */
  async deleteFolder(path: string): Promise<boolean> {
    const c = this.controller;
    const openId = this.openId;
    const inside = this.openMapIn(path);
    if (inside) {
      await c.saveNow();
      await c.closeOpenMap();
    }
    for (const m of this.library.state.maps) if (entryDir(m) !== '' && under(entryDir(m), path)) c.forgetKeptMap(m.id);
    const token = await this.guardLibrary('lib.folderDeleteFailed', () => this.library.libTrashFolder(path));
    if (inside && openId !== null) {
      if (token !== undefined) await c.openLatestMap(openId);
      else await c.openMap(openId);
    }
    if (token === undefined) return false;
    const selected = this.sidebar.selectedFolder;
    if (selected !== null && under(selected, path)) this.sidebar.selectFolder(null);
    this.libraryToast(translate('lib.deleted'), async () => {
      const restored = await this.guardLibrary('lib.restoreFailed', () => this.library.libRestoreFolder(token));
      if (restored === undefined) return;
      if (parentOf(restored) !== '') this.sidebar.expand(parentOf(restored));
      if (inside && openId !== null) await c.openMap(openId);
    });
    return true;
  }

  async restoreMap(id: string): Promise<void> {
    await this.guardLibrary('lib.restoreFailed', () => this.library.libRestoreMap(id));
  }

  async restoreFolder(token: string): Promise<void> {
    const restored = await this.guardLibrary('lib.restoreFailed', () => this.library.libRestoreFolder(token));
    if (restored !== undefined && parentOf(restored) !== '') this.sidebar.expand(parentOf(restored));
  }

  /** Asks before a permanent deletion unless the user turned the question off; answers whether to go on. */
  async confirmPurge(title: string): Promise<boolean> {
    if (!confirmPurgeOf(currentSettings())) return true;
    const answer = await askDialogWithCheck({
      title,
      message: translate('lib.purgeText'),
      check: translate('lib.dontWarn'),
      buttons: [
        { label: translate('common.cancel'), value: 'cancel' },
        { label: translate('common.delete'), value: 'delete', primary: true },
      ],
      cancelValue: 'cancel',
    });
    if (answer.value !== 'delete') return false;
    if (answer.checked) setSetting('confirmPurge', false).catch((e: unknown) => console.error('settings', e));
    return true;
  }

  async purgeMap(id: string): Promise<void> {
    if (!(await this.confirmPurge(translate('lib.purgeMapTitle')))) return;
    const done = await this.guardLibrary('lib.purgeFailed', async () => {
      await this.library.libPurgeMap(id);
      return true;
    });
    if (done) this.controller.forgetKeptMap(id);
  }

  async purgeFolder(token: string): Promise<void> {
    if (!(await this.confirmPurge(translate('lib.purgeFolderTitle')))) return;
    const ids = await this.guardLibrary('lib.purgeFailed', () => this.library.libPurgeFolder(token));
    for (const id of ids ?? []) this.controller.forgetKeptMap(id);
  }

  /** Always asks, whatever the purge setting says. */
  async emptyTrash(): Promise<void> {
    const answer = await askDialog({
      title: translate('lib.emptyTitle'),
      message: translate('lib.purgeText'),
      buttons: [
        { label: translate('common.cancel'), value: 'cancel' },
        { label: translate('lib.empty'), value: 'empty', primary: true },
      ],
      cancelValue: 'cancel',
    });
    if (answer !== 'empty') return;
    const ids = await this.guardLibrary('lib.emptyFailed', () => this.library.libEmptyTrash());
    for (const id of ids ?? []) this.controller.forgetKeptMap(id);
  }
}
