import { describe, expect, test, vi } from 'vitest';
import { BrowserLibrary } from './browserLibrary';
import { libraryIndexText, readLibraryIndex, type IndexedMap } from './libraryIndex';
import { LibraryStore } from './libraryStore';
import { readMapFile, titleOfMapText } from './mapFile';
import { libraryOnDisk, mapText } from './testLibrary';

const disk = libraryOnDisk;

async function storedIndex(lib: BrowserLibrary) {
  return readLibraryIndex((await lib.open()).index);
}

const entry = (id: string, title: string, more: Partial<IndexedMap> = {}): IndexedMap => ({ id, title, createdAt: 1, editedAt: 1, ...more });

describe('loading the library', () => {
  test('without an index, every map is titled from its file and an index is written', async () => {
    const lib = await disk([['m1', '', 'One'], ['m2', 'a', 'Two'], ['m3', 'a', 'Three']], ['a']);
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    const maps = store.state.maps;
    expect(maps.map((m) => [m.id, m.title, m.dir])).toEqual([['m1', 'One', undefined], ['m2', 'Two', 'a'], ['m3', 'Three', 'a']]);
    for (const m of maps) expect(m.createdAt).toBe(m.editedAt);
    expect(store.state.loaded).toBe(true);
    expect((await storedIndex(lib))?.maps.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
  });

  test('a map moved outside the program follows the disk and keeps title and pin; nothing else changed, no index write', async () => {
    const lib = await disk([['m1', 'b', 'Disk title']], ['a', 'b']);
    await lib.writeIndex(libraryIndexText({ maps: [entry('m1', 'Kept title', { dir: 'a', pinned: true })], trash: [], trashFolders: [] }));
    const write = vi.spyOn(lib, 'writeIndex');
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    expect(store.state.maps).toEqual([expect.objectContaining({ id: 'm1', title: 'Kept title', dir: 'b', pinned: true })]);
    expect(write).not.toHaveBeenCalled();
  });

  test('a map the index had in the Trash but found in Maps comes back and the index is rewritten', async () => {
    const lib = await disk([['m1', '', 'One']]);
    await lib.writeIndex(libraryIndexText({ maps: [], trash: [{ ...entry('m1', 'One'), deletedAt: 5 }], trashFolders: [] }));
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    expect(store.state.maps[0]).not.toHaveProperty('deletedAt');
    expect(store.state.trash).toEqual([]);
    expect((await storedIndex(lib))?.maps.map((m) => m.id)).toEqual(['m1']);
  });

  test('a trashed folder unknown to the index shows under its token, its maps with the token as folder', async () => {
    const lib = await disk([['m1', 'x', 'One'], ['m2', 'x/y', 'Two']], ['x', 'x/y']);
    const token = await lib.trashFolder('x');
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    const [record] = store.state.trashFolders;
    expect(record).toMatchObject({ token, path: token });
    expect(record!.maps.map((m) => [m.id, m.dir, m.title])).toEqual([['m1', token, ''], ['m2', `${token}/y`, '']]);
  });

  test('when the listing fails the user index is never rewritten from the empty state', async () => {
    const lib = await disk([['m1', '', 'One']]);
    const index = libraryIndexText({ maps: [entry('m1', 'One', { pinned: true })], trash: [], trashFolders: [] });
    await lib.writeIndex(index);
    vi.spyOn(lib, 'open').mockRejectedValueOnce(new Error('Permission denied (os error 13)'));
    const store = new LibraryStore(lib);
    await expect(store.loadLibrary()).rejects.toThrow('Permission denied (os error 13)');
    expect(store.state.loaded).toBe(true);
    const id = await store.libCreateMap(mapText('New'));
    await store.libTogglePin(id);
    expect((await lib.open()).index).toBe(index);
    // Once a listing succeeds, the index is written again, with everything the disk holds.
    await store.loadLibrary();
    expect((await storedIndex(lib))?.maps.map((m) => m.id).sort()).toEqual([id, 'm1'].sort());
  });

  test('an unreadable index is replaced by the merged listing', async () => {
    const lib = await disk([['m1', '', 'One']]);
    await lib.writeIndex('{"format":"something else"}');
    await new LibraryStore(lib).loadLibrary();
    expect((await storedIndex(lib))?.maps.map((m) => m.title)).toEqual(['One']);
  });
});

test('a map file beginning with a byte-order mark is titled, opened and renamed like any other', async () => {
  const lib = await disk([]);
  await lib.write('m1', '', `\ufeff${mapText('Marked')}`, true);
  const store = new LibraryStore(lib);
  await store.loadLibrary();
  expect(store.entry('m1')?.title).toBe('Marked');
  expect(readMapFile(await store.libReadMap('m1')).doc.nodes.size).toBe(1);
  await store.libRenameMap('m1', 'Renamed');
  expect(titleOfMapText(await lib.read('m1', ''))).toBe('Renamed');
});

describe('changes', () => {
  async function loaded(files: [string, string, string][] = [['m1', '', 'One']], folders: string[] = []) {
    const lib = await disk(files, folders);
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    const write = vi.spyOn(lib, 'writeIndex');
    return { lib, store, write };
  }

  test('saving without a title change writes the map but not the index; a new title writes both', async () => {
    const { lib, store, write } = await loaded();
    await store.libSaveMap('m1', mapText('One'));
    expect(write).not.toHaveBeenCalled();
    const renamed = mapText('Renamed');
    await store.libSaveMap('m1', renamed);
    expect(write).toHaveBeenCalledTimes(1);
    expect(store.entry('m1')!.title).toBe('Renamed');
    expect(await lib.read('m1', '')).toBe(renamed);
  });

  test('folders: creating never writes the index, renaming to the same name neither; a rename re-bases maps', async () => {
    const { store, write } = await loaded([['m1', 'w/x', 'One']], ['w', 'w/x']);
    expect(await store.libCreateFolder('', 'n')).toBe('n');
    expect(await store.libRenameFolder('w', 'w')).toBe('w');
    expect(write).not.toHaveBeenCalled();
    expect(await store.libRenameFolder('w', 'Work')).toBe('Work');
    expect(store.state.folders).toEqual(['Work', 'Work/x', 'n']);
    expect(store.entry('m1')!.dir).toBe('Work/x');
    expect(write).toHaveBeenCalledTimes(1);
  });

  test('a failed change leaves state and index alone and does not stop the queue', async () => {
    const { store, write } = await loaded();
    await expect(store.libMoveMap('m1', 'nowhere')).rejects.toThrow('no folder "nowhere"');
    await expect(store.libMoveMap('zz', '')).rejects.toThrow('No such map: zz');
    expect(store.entry('m1')!.dir).toBeUndefined();
    expect(write).not.toHaveBeenCalled();
    await store.libTrashMap('m1');
    expect(store.state.trash.map((m) => m.id)).toEqual(['m1']);
  });

  test('queued changes run one at a time, and each index write stores the state current when it runs', async () => {
    const { lib, store } = await loaded();
    const order: string[] = [];
    const write = lib.write.bind(lib);
    vi.spyOn(lib, 'write').mockImplementation(async (id, dir, text, create) => {
      order.push(`start ${id}`);
      await new Promise((r) => setTimeout(r, 5));
      order.push(`end ${id}`);
      return write(id, dir, text, create);
    });
    const [a, b] = await Promise.all([store.libCreateMap(mapText('A')), store.libCreateMap(mapText('B'))]);
    expect(order).toEqual([`start ${a}`, `end ${a}`, `start ${b}`, `end ${b}`]);
    const index = await storedIndex(lib);
    expect(index?.maps.map((m) => m.title)).toEqual(['One', 'A', 'B']);
  });

  test('trash, restore, empty: entries move between the lists and the Trash answers what it held', async () => {
    const { store } = await loaded([['m1', 'a/b', 'One'], ['m2', '', 'Two']], ['a', 'a/b']);
    await store.libTrashMap('m1');
    await store.libTrashFolder('a');
    expect(store.state.folders).toEqual([]);
    await store.libRestoreMap('m1');
    expect(store.entry('m1')!.dir).toBe('a/b');
    expect(store.state.folders).toEqual(['a', 'a/b']);
    await store.libTrashMap('m2');
    expect((await store.libEmptyTrash()).sort()).toEqual(['m2']);
  });

  test('a trashed folder comes back with its maps, titles and the path the disk answered', async () => {
    const { store } = await loaded([['m1', 'a', 'One']], ['a']);
    const token = await store.libTrashFolder('a');
    expect(store.state.maps).toEqual([]);
    expect(await store.libRestoreFolder(token)).toBe('a');
    expect(store.state.maps).toEqual([expect.objectContaining({ id: 'm1', title: 'One', dir: 'a' })]);
    await expect(store.libRestoreFolder('zz')).rejects.toThrow('"zz" is not in the Trash');
  });
});

describe('a command that fails after changing the disk', () => {
  // Each command does part of its work on the disk and then fails, as a real one can halfway.
  const halfway: [string, (lib: BrowserLibrary) => void, (s: LibraryStore) => Promise<unknown>][] = [
    [
      'emptying the Trash removed one map',
      (lib) => {
        lib.emptyTrash = async () => {
          await lib.purge('t1');
          throw new Error('Permission denied (os error 13)');
        };
      },
      (s) => s.libEmptyTrash(),
    ],
    [
      'restoring a folder moved it back under another name',
      (lib) => {
        const restore = lib.restoreFolder.bind(lib);
        lib.restoreFolder = async (token, path) => {
          await restore(token, path);
          throw new Error('Input/output error (os error 5)');
        };
      },
      (s) => s.libRestoreFolder(s.state.trashFolders[0]!.token),
    ],
  ];
  test.each(halfway)('%s: the state shows what is on disk and the error goes on', async (_name, breakIt, run) => {
    const lib = await disk([['m1', '', 'One'], ['t1', '', 'Gone'], ['t2', '', 'Also gone'], ['f1', 'f', 'In folder']], ['f']);
    const store = new LibraryStore(lib);
    await store.loadLibrary();
    await store.libTrashMap('t1');
    await store.libTrashMap('t2');
    await store.libTrashFolder('f');
    breakIt(lib);
    await expect(run(store)).rejects.toThrow(/os error/);
    const listing = await lib.open();
    const ids = (list: readonly { id: string }[]) => list.map((m) => m.id).sort();
    expect(ids(store.state.maps)).toEqual(ids(listing.maps));
    expect(ids(store.state.trash)).toEqual(ids(listing.trash));
    expect(store.state.folders).toEqual(listing.folders);
    expect(store.state.trashFolders.map((f) => f.token)).toEqual(listing.trashFolders.map((f) => f.token));
    // Titles survive the fresh merge, and the index follows.
    expect(store.state.maps.find((m) => m.id === 'f1')?.title ?? 'In folder').toBe('In folder');
    await vi.waitFor(async () => expect(ids((await storedIndex(lib))!.maps)).toEqual(ids(listing.maps)));
  });
});
