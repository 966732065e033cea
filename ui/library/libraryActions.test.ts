import { afterEach, describe, expect, test, vi } from 'vitest';
import { DocumentStore } from '../editor/model';
import { dialogStore, toastStore } from '../editor/overlays';
import { settingsStore } from '../editor/settings/settings';
import { DocumentController } from './documentController';
import { canDropInto, LibraryActions } from './libraryActions';
import { LibraryStore } from './libraryStore';
import { moveToItems } from './sidebarMenus';
import type { DragItem } from './sidebarState';
import { libraryOnDisk } from './testLibrary';

afterEach(() => {
  vi.restoreAllMocks();
  settingsStore.setState({ settings: { theme: 'system', locale: 'system', reducedMotion: 'system' } });
  toastStore.setState({ toast: null });
});

async function setup(files: [id: string, dir: string, title: string][], folders: string[] = []) {
  const lib = await libraryOnDisk(files, folders);
  const library = new LibraryStore(lib);
  await library.loadLibrary();
  const controller = new DocumentController(new DocumentStore(), library);
  controller.start();
  const actions = new LibraryActions(controller, controller.sidebar);
  const openId = () => controller.open.getState().id;
  return { lib, library, controller, actions, sidebar: controller.sidebar, openId };
}

/** Answers the dialog that is open, or the next one to open. */
async function answer(value: string, checked = false): Promise<string> {
  await vi.waitFor(() => expect(dialogStore.getState().open).not.toBeNull());
  const open = dialogStore.getState().open!;
  open.answer(value, checked);
  return open.request.title;
}

const toast = () => toastStore.getState().toast;
const runToast = (label: string) => toast()!.actions!.find((a) => a.label === label)!.run();

describe('where items may go', () => {
  const map: DragItem = { map: 'm', dir: 'a' };
  const folder: DragItem = { folder: 'a/b' };
  test.each([
    [map, 'a', false],
    [map, '', true],
    [map, 'a/b', true],
    [folder, 'a', false], // its parent
    [folder, 'a/b', false], // itself
    [folder, 'a/b/c', false], // inside it
    [folder, 'a/bc', true], // a name that only starts the same
    [folder, '', true],
  ])('%o into %j: %s', (item, into, allowed) => {
    expect(canDropInto(item, into)).toBe(allowed);
  });

  test('"Move to…" lists every place by path and disables those a folder cannot go to', async () => {
    const { actions } = await setup([], ['b', 'b/in', 'a', 'b/in/deep', 'a/x']);
    const items = moveToItems(actions, { folder: 'b/in' });
    expect(items.map((i) => [i.label, i.depth, i.disabled])).toEqual([
      ['Maps', 0, false],
      ['a', 1, false],
      ['x', 2, false],
      ['b', 1, true],
      ['in', 2, true],
      ['deep', 3, true],
    ]);
  });
});

describe('deleting and restoring', () => {
  test('deleting the open map opens the latest other one; Undo brings it back and opens it', async () => {
    const { library, controller, actions, openId, lib } = await setup([['old', '', 'Old'], ['new', '', 'New'], ['cur', '', 'Current']]);
    await controller.openMap('cur');
    await actions.deleteMap('cur');
    expect(library.state.trash.map((m) => m.id)).toEqual(['cur']);
    expect(openId()).toBe('new');
    expect(toast()?.message).toBe('Deleted');
    runToast('Undo');
    await vi.waitFor(() => expect(openId()).toBe('cur'));
    expect((await lib.open()).maps.map((m) => m.id)).toContain('cur');
    expect(library.state.trash).toEqual([]);
  });

  test('a failed delete shows its toast, logs the error and reopens the map', async () => {
    const { lib, controller, actions, openId, library } = await setup([['a', '', 'A'], ['b', '', 'B']]);
    await controller.openMap('a');
    vi.spyOn(lib, 'trash').mockRejectedValue(new Error('Read-only file system (os error 30)'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await actions.deleteMap('a');
    expect(toast()?.message).toBe('Couldn’t delete the map');
    expect(log).toHaveBeenCalledWith('[library] ', 'lib.deleteFailed', expect.any(Error));
    expect(openId()).toBe('a');
    expect(library.state.maps.map((m) => m.id)).toEqual(['a', 'b']);
  });

  test('emptying the Trash always asks, even with the purge question turned off', async () => {
    const { library, actions } = await setup([['a', '', 'A'], ['b', '', 'B']]);
    await library.libTrashMap('a');
    settingsStore.setState({ settings: { ...settingsStore.getState().settings, confirmPurge: false } });
    const cancelled = actions.emptyTrash();
    expect(await answer('cancel')).toBe('Empty the Trash?');
    await cancelled;
    expect(library.state.trash).toHaveLength(1);
    const emptied = actions.emptyTrash();
    await answer('empty');
    await emptied;
    expect(library.state.trash).toEqual([]);
  });

  test('"Don’t show this warning again" turns the purge question off for the next time', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { library, actions } = await setup([['a', '', 'A'], ['b', '', 'B'], ['c', '', 'C']]);
    await library.libTrashMap('a');
    await library.libTrashMap('b');
    const first = actions.purgeMap('a');
    expect(await answer('delete', true)).toBe('Permanently delete this map?');
    await first;
    expect(settingsStore.getState().settings.confirmPurge).toBe(false);
    await actions.purgeMap('b');
    expect(dialogStore.getState().open).toBeNull();
    expect(library.state.trash).toEqual([]);
  });

  test('deleting the folder that holds the open map trashes it all; Undo restores the folder and reopens the map', async () => {
    const { library, controller, actions, openId, sidebar } = await setup([['top', '', 'Top'], ['in', 'f/g', 'Inside']], ['f', 'f/g']);
    await controller.openMap('in');
    sidebar.selectFolder('f/g');
    expect(await actions.deleteFolder('f')).toBe(true);
    expect(openId()).toBe('top');
    expect(sidebar.selectedFolder).toBeNull();
    expect(library.state.folders).toEqual([]);
    runToast('Undo');
    await vi.waitFor(() => expect(openId()).toBe('in'));
    expect([...library.state.folders].sort()).toEqual(['f', 'f/g']);
    expect(library.entry('in')?.title).toBe('Inside');
  });
});

describe('moving and renaming', () => {
  test('a moved map shows where it went, with Go and an Undo that moves it back', async () => {
    const { library, actions, openId, sidebar } = await setup([['a', '', 'Plan'], ['b', '', 'Other']], ['x', 'x/y']);
    await actions.controller.openMap('b');
    expect(await actions.moveMap('a', 'x/y')).toBe(true);
    expect(sidebar.expanded.getState().open).toEqual(new Set(['x', 'x/y']));
    expect(toast()?.message).toBe('Moved “Plan” to x/y');
    expect(toast()?.actions?.map((a) => a.label)).toEqual(['Undo', 'Go']);
    runToast('Undo');
    await vi.waitFor(() => expect(library.entry('a')?.dir).toBeUndefined());
    expect(await actions.moveMap('a', '')).toBe(false);
    await actions.moveMap('a', 'x');
    runToast('Go');
    await vi.waitFor(() => expect(openId()).toBe('a'));
  });

  test('a folder renamed to a taken name gets a unique one, and what was expanded or selected follows', async () => {
    const { library, actions, sidebar } = await setup([['m', 'old/sub', 'M']], ['old', 'old/sub', 'Taken']);
    sidebar.expand('old/sub');
    sidebar.selectFolder('old/sub');
    await actions.renameFolder('old', 'taken');
    expect(library.state.folders).toContain('taken 2/sub');
    expect(sidebar.expanded.getState().open).toEqual(new Set(['taken 2', 'taken 2/sub']));
    expect(sidebar.selectedFolder).toBe('taken 2/sub');
    expect(library.entry('m')?.dir).toBe('taken 2/sub');
  });

  test('a failed move changes nothing and shows its toast', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { library, actions } = await setup([['a', '', 'A']]);
    expect(await actions.moveMap('a', 'missing')).toBe(false);
    expect(toast()?.message).toBe('Couldn’t move the map');
    expect(library.entry('a')?.dir).toBeUndefined();
  });

  test('a new folder is created as "Untitled folder" inside its parent and named in place', async () => {
    const { library, actions, sidebar } = await setup([], ['p']);
    await actions.newFolder('p');
    expect(library.state.folders).toEqual(['p', 'p/Untitled folder']);
    expect(sidebar.expanded.getState().open.has('p')).toBe(true);
    expect(sidebar.rename.getState().key).toBe('folder:p/Untitled folder');
  });
});

describe('the selected folder', () => {
  test('a new map goes into the selected folder; opening another map clears the selection', async () => {
    const { library, controller, sidebar, openId } = await setup([['a', '', 'A'], ['b', '', 'B']], ['f']);
    await controller.openMap('a');
    sidebar.selectFolder('f');
    sidebar.openSearch();
    sidebar.setQuery('q');
    const id = await controller.newMap();
    expect(library.entry(id!)?.dir).toBe('f');
    expect(sidebar.search.getState()).toEqual({ open: false, query: '' });
    sidebar.selectFolder('f');
    await controller.openMap('b');
    expect(openId()).toBe('b');
    expect(sidebar.selectedFolder).toBeNull();
  });
});
