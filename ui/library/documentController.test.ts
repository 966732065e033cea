import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DocumentStore, documentFromTree } from '../editor/model';
import { BrowserLibrary } from './browserLibrary';
import { AUTOSAVE_MS, DocumentController, KEPT_MAPS, type ControllerDialogs } from './documentController';
import { LibraryStore } from './libraryStore';
import { readMapFile, writeMapFile } from './mapFile';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const textOf = (content: string | Uint8Array): string => (typeof content === 'string' ? content : new TextDecoder().decode(content));

async function setup(titles: string[] = ['A', 'B']) {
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
  const controller = new DocumentController(store, library, dialogs);
  controller.start();
  const write = lib.write.bind(lib);
  const writes = vi.spyOn(lib, 'write');
  const rootTitle = async (id: string) => {
    const doc = readMapFile(await lib.read(id, '')).doc;
    return doc.nodes.get(doc.rootId)!.title;
  };
  const type = (text: string) => store.dispatch({ type: 'node.setTitle', id: store.doc.rootId, title: text });
  /** Makes every map write take this long. */
  const slowWrites = (ms: number) =>
    writes.mockImplementation(async (...args) => {
      await new Promise((r) => setTimeout(r, ms));
      return write(...args);
    });
  return { lib, library, store, controller, writes, slowWrites, shown, rootTitle, type };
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
    const { controller, store, writes, slowWrites, type, rootTitle } = await setup();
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
    for (const call of writes.mock.calls) expect(readMapFile(textOf(call[2])).doc.nodes.size).toBe(1);
    expect(writes.mock.calls.map((c) => c[0])).toEqual(['map0', 'map0']);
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
