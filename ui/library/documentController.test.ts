import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { DocumentStore, documentFromTree } from '../editor/model';
import { BrowserLibrary } from './browserLibrary';
import { takeCaretRequest } from '../editor/commands';
import { AUTOSAVE_MS, DocumentController, KEPT_MAPS, type ControllerDialogs, type ViewSlot, type ViewState } from './documentController';
import { LibraryStore } from './libraryStore';
import { mapContentText } from './libraryBridge';
import { readMapFile, writeMapFile } from './mapFile';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});


async function setup(titles: string[] = ['A', 'B'], view?: ViewSlot) {
  const lib = new BrowserLibrary();
  let n = 0;
  for (const t of titles) await lib.write(`map${n++}`, '', writeMapFile(documentFromTree({ title: t })), true);
  const library = new LibraryStore(lib);
  await library.loadLibrary();
  const shown: string[] = [];
  const dialogs: ControllerDialogs = {
    alert: async (title, message) => void shown.push(`${title}: ${message}`),
    ask: async (r) => (shown.push(r.title), r.cancelValue),
  };
  const store = new DocumentStore();
  const sizes = { forgetSizes: vi.fn() };
  const controller = new DocumentController(store, library, dialogs, view, sizes);
  controller.start();
  const write = lib.write.bind(lib);
  const writes = vi.spyOn(lib, 'write');
  const rootTitle = async (id: string) => {
    const doc = readMapFile(await lib.read(id, '')).doc;
    return doc.nodes.get(doc.rootId)!.title;
  };
  const type = (text: string) => store.dispatch({ type: 'node.setTitle', id: store.doc.rootId, title: text });
  /** The maps written slowly and their texts, as they were handed over. */
  const slowlyWritten: { id: string; text: string }[] = [];
  /** Makes every map write take this long. */
  const slowWrites = (ms: number) =>
    writes.mockImplementation(async (id, dir, content, create) => {
      // Bytes in parts are read once, as the native bridge reads them, when the write is called.
      const text = mapContentText(content);
      slowlyWritten.push({ id, text });
      await new Promise((r) => setTimeout(r, ms));
      return write(id, dir, text, create);
    });
  return { lib, library, store, controller, writes, slowWrites, slowlyWritten, shown, rootTitle, type, sizes };
}

describe('autosave', () => {
  test('continuous typing saves once, 1.5 s after the last change', async () => {
    const { controller, writes, type, rootTitle } = await setup();
    await controller.openMap('map0');
    for (let i = 1; i <= 10; i++) {
      type(`A${i}`);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(writes).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1000);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(await rootTitle('map0')).toBe('A10');
    expect(controller.dirty).toBe(false);
  });

  test('a change during a save leads to one more save 1.5 s after that save ended', async () => {
    const { controller, writes, slowWrites, type, rootTitle } = await setup();
    slowWrites(400);
    await controller.openMap('map0');
    type('first');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS + 100);
    type('second');
    await vi.advanceTimersByTimeAsync(400);
    expect(await rootTitle('map0')).toBe('first');
    expect(controller.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS + 400);
    expect(writes).toHaveBeenCalledTimes(2);
    expect(await rootTitle('map0')).toBe('second');
    expect(controller.dirty).toBe(false);
  });

  test('a change made as one step of several operations is saved like any other', async () => {
    const { controller, store, writes, rootTitle } = await setup();
    await controller.openMap('map0');
    const rootId = store.doc.rootId;
    // A clean history: the step's operations change the document while no step is recorded yet.
    store.batch('Rename', () => {
      store.dispatch({ type: 'node.setTitle', id: rootId, title: 'Batched' });
      store.dispatch({ type: 'node.patch', id: rootId, patch: { priority: 2 } });
    });
    expect(controller.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(await rootTitle('map0')).toBe('Batched');
    expect(controller.dirty).toBe(false);
  });

  test('a failing save shows its dialog once until a save succeeds', async () => {
    const { controller, writes, type, shown } = await setup();
    await controller.openMap('map0');
    writes.mockRejectedValue(new Error('No space left on device (os error 28)'));
    for (const t of ['x', 'y']) {
      type(t);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    }
    expect(shown).toEqual(['Couldn’t save “x”: No space left on device (os error 28)']);
    expect(controller.open.getState().failed).toBe(true);
    writes.mockRestore();
    type('z');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(controller.open.getState().failed).toBe(false);
    vi.spyOn(controller.library.bridge, 'write').mockRejectedValue(new Error('gone'));
    type('w');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(shown).toHaveLength(2);
  });
});

describe('saving a large map', () => {
  test('the save written in pieces is the map file text, and the library learns the new title', async () => {
    const { lib, library, controller, type } = await setup([]);
    const children = Array.from({ length: 700 }, (_, i) => ({ title: `Topic ${i} ünï 😀` }));
    await lib.write('big', '', writeMapFile(documentFromTree({ title: 'Big', children })), true);
    await library.loadLibrary();
    await controller.openMap('big');
    type('Bigger\nsecond line');
    expect(await controller.saveNow()).toBe(true);
    expect(await lib.read('big', '')).toBe(controller.mapFileText(Date.now()));
    expect(library.entry('big')!.title).toBe('Bigger');
    expect(controller.dirty).toBe(false);
  });
});

describe('switching maps', () => {
  test('leaving a map while its save runs writes each map only with its own content', async () => {
    const { controller, store, slowWrites, slowlyWritten, type, rootTitle } = await setup();
    slowWrites(300);
    await controller.openMap('map0');
    type('A edited');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS + 50); // the save of map0 is running
    type('A edited again');
    const opening = controller.openMap('map1');
    await vi.advanceTimersByTimeAsync(2000);
    expect(await opening).toBe(true);
    expect(controller.open.getState().id).toBe('map1');
    expect(store.doc.nodes.get(store.doc.rootId)!.title).toBe('B');
    expect(await rootTitle('map0')).toBe('A edited again');
    expect(await rootTitle('map1')).toBe('B');
    for (const { text } of slowlyWritten) expect(readMapFile(text).doc.nodes.size).toBe(1);
    expect(slowlyWritten.map((w) => w.id)).toEqual(['map0', 'map0']);
  });

  test('a kept map comes back with its undo history; the 25th map left pushes out the oldest', async () => {
    const titles = Array.from({ length: KEPT_MAPS + 2 }, (_, i) => `M${i}`);
    const { controller, store, type } = await setup(titles);
    await controller.openMap('map0');
    type('M0 edited');
    for (let i = 1; i < titles.length; i++) await controller.openMap(`map${i}`);
    expect(controller.keptIds()).toHaveLength(KEPT_MAPS);
    expect(controller.keptIds()).not.toContain('map0');
    await controller.openMap('map0');
    expect(store.canUndo).toBe(false);
    expect(store.doc.nodes.get(store.doc.rootId)!.title).toBe('M0 edited');
    type('again');
    await controller.openMap('map5');
    await controller.openMap('map0');
    expect(store.undo()).toBe(true);
    expect(store.doc.nodes.get(store.doc.rootId)!.title).toBe('M0 edited');
  });

  test('a map that cannot be read keeps the open one and says why', async () => {
    const { lib, controller, shown } = await setup();
    await lib.write('bad', '', '{"format":"trellune","version":9}', true);
    await controller.library.loadLibrary();
    await controller.openMap('map0');
    expect(await controller.openMap('bad')).toBe(false);
    expect(controller.open.getState().id).toBe('map0');
    expect(shown).toEqual(['Couldn’t open “Untitled”: This file was made by a newer Trellune (format v9). Update the app to open it.']);
  });
});

describe('the view of the open map', () => {
  test('the saved hints carry the view mode and the zoom', async () => {
    const view = createStore<ViewState>()(() => ({ docOpen: false, mode: 'map', focusRootId: null, zoom: { x: 12, y: -3.5, k: 0.8 } }));
    const { controller, lib, type } = await setup(['A'], view);
    await controller.openMap('map0');
    type('Zoomed');
    expect(await controller.saveNow()).toBe(true);
    expect(readMapFile(await lib.read('map0', '')).hints).toEqual({ mode: 'map', zoom: { x: 12, y: -3.5, k: 0.8 } });
  });

  test('the measured topic sizes are forgotten whenever another map opens', async () => {
    const { controller, sizes } = await setup(['A', 'B']);
    await controller.openMap('map0');
    expect(sizes.forgetSizes).toHaveBeenCalledTimes(1);
    await controller.openMap('map1');
    await controller.openMap('map0');
    expect(sizes.forgetSizes).toHaveBeenCalledTimes(3);
  });
});

describe('new maps', () => {
  test('an untouched new map is deleted when left, unless it is the only map', async () => {
    const { controller, library } = await setup(['A']);
    const id = (await controller.newMap())!;
    expect(await controller.newMap()).toBe(id);
    await controller.openMap('map0');
    expect(library.state.maps.map((m) => m.id)).toEqual(['map0']);

    const alone = await setup([]);
    await alone.controller.openLatestMap();
    const only = alone.controller.open.getState().id!;
    expect(await alone.controller.prepareClose()).toBe(true);
    expect(alone.library.state.maps.map((m) => m.id)).toEqual([only]);
  });

  test('a new map opens with its whole root title selected for editing', async () => {
    const { controller, store } = await setup(['A']);
    takeCaretRequest();
    await controller.newMap();
    expect(store.selection.editingId).toBe(store.doc.rootId);
    expect(takeCaretRequest().caret).toBe('all');
    // Asked again on the same untouched map: the same map, its title selected again.
    await controller.newMap();
    expect(takeCaretRequest().caret).toBe('all');
  });

  test('after a failed save a new map asks once whether to leave; Cancel keeps everything', async () => {
    const { controller, library, store, writes, type, shown } = await setup(['A']);
    await controller.openMap('map0');
    writes.mockRejectedValue(new Error('No space left on device (os error 28)'));
    type('Unsaved');
    expect(await controller.newMap()).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual(['Couldn’t save “Unsaved”']);
    expect(controller.open.getState().id).toBe('map0');
    expect(store.doc.nodes.get(store.doc.rootId)!.title).toBe('Unsaved');
    expect(controller.dirty).toBe(true);
    expect(library.state.maps.map((m) => m.id)).toEqual(['map0']);
  });

  test('the latest edited map opens first; an empty library gets a new map', async () => {
    const { controller, library } = await setup(['Old', 'New']);
    await controller.openLatestMap();
    expect(controller.open.getState().id).toBe('map1');
    const empty = await setup([]);
    await empty.controller.openLatestMap();
    expect(empty.library.state.maps).toHaveLength(1);
    expect(empty.controller.windowTitle()).toBe('Central Topic');
    expect(library.state.maps).toHaveLength(2);
  });
});
