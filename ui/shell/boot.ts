// The page's start-up: the stores of the open map and the library, then the asynchronous boot that
// loads the library, wires the window and the documents the system hands over, and ends with a map
// open.
import { createStore } from 'zustand/vanilla';
import { actionRegistry, runAction, type RunSource, type UnprovidedAction } from '../editor/actions';
import { DocumentStore, createTopic, newDocument, setTopicCap, type EditOp, type Topic, type TopicImage } from '../editor/model';
import { pasteFrom, readPastedMarkdown, type ClipboardHost } from '../editor/clipboard/clipboard';
import { translate } from '../editor/messages/messages';
import { mapRenderer } from '../editor/map/renderer';
import { laidOutSizes } from '../editor/map/topicMeasure';
import type { TopicSize } from '../editor/layout';
import { viewStore } from '../editor/map/viewStore';
import { alertDialog, showLimitNotice } from '../editor/overlays';
import { BrowserLibrary } from '../library/browserLibrary';
import { DocumentController, errorText } from '../library/documentController';
import { fixtureLibrary, fixtureMap, isFixtureName } from '../library/fixtures';
import { Exporter } from '../library/exportFile';
import { toBase64 } from '../library/interchange/bytes';
import { imageRenderer, renderImage, type ImageExportDeps } from '../library/image/imageExport';
import type { ExportKey } from '../library/interchange/formats';
import { installFileDrop } from '../library/fileDrop';
import { ingestImage } from '../library/imageCodec';
import { Importer } from '../library/importFile';
import { LibraryActions } from '../library/libraryActions';
import { nativeLibraryBridge, type LibraryBridge } from '../library/libraryBridge';
import { LibraryStore } from '../library/libraryStore';
import { writeMapFile } from '../library/mapFile';
import { connectAssistant } from '../assistant/connect';
import { applyToolCall, chatStore, loadChatFromFile, sendMessage, setDraft, stopAnswer, type ChatState } from '../assistant/chatStore';
import { assistantSettings, saveProviderKey, type AssistantSettings } from '../assistant/keys';
import type { ProviderId } from '../assistant/providers';
import { SidebarState } from '../library/sidebarState';
import { loadSettings, settingsStore } from '../editor/settings/settings';
import { support, updates } from '../updates';
import { startAppearanceSync } from '../editor/theme/appearanceSync';
import { installAppMenu, rebuildAppMenu } from './appMenu';
import { invoke, isDesktop, shellOp } from '../platform/ipc';
import { startTourWhenReady } from '../editor/onboarding/tourState';
import { onNativeEvent, pageParams, windowLabel } from '../platform/desktop';
import { relaunchApp } from './relaunch';
import { nextTask } from '../platform/slices';

// "connecting" until the boot has ended: the test harness waits for any other status.
export type BootStatus = 'connecting' | 'ready';

export interface Page {
  readonly store: DocumentStore;
  readonly library: LibraryStore;
  readonly controller: DocumentController;
  readonly importer: Importer;
  readonly exporter: Exporter;
  /** What the library sidebar does; its state is the controller's `sidebar`. */
  readonly libraryActions: LibraryActions;
}

/**
 * What a paste needs of the page: the Markdown reader for text, and the map view made ready ahead
 * for the map a large paste gives, as for a map being opened.
 */
export const pasteHost: Pick<ClipboardHost, 'readText' | 'prepareView'> = {
  readText: readPastedMarkdown,
  prepareView: (doc) => {
    const view = viewStore.getState();
    return view.mode === 'map' && view.focusRootId === null ? mapRenderer.prepareAhead(doc, true) : Promise.resolve();
  },
};

export const bootState = createStore<{ status: BootStatus }>()(() => ({ status: 'connecting' }));

let page: Page | null = null;
let booting: Promise<void> | null = null;

/** The stores of the page, made once; a blank document is loaded and no map is open yet. */
export function currentPage(): Page {
  return (page ??= makePage(isDesktop ? nativeLibraryBridge : new BrowserLibrary(storage())));
}

function makePage(bridge: LibraryBridge): Page {
  const store = new DocumentStore(newDocument(translate('doc.centralTopic')));
  // Whatever command made it, a change refused for a limit of the map is told, never dropped unseen.
  store.onRefusal((e) => showLimitNotice(e.limit));
  const library = new LibraryStore(bridge);
  // The controller writes the open map's view straight into the page's view store, and the map
  // view's renderer forgets the sizes it measured whenever another map opens.
  const controller = new DocumentController(store, library, undefined, viewStore, mapRenderer, new SidebarState());
  const exporter = new Exporter(controller);
  exporter.images = imageRenderer(imageDeps(store));
  return {
    store,
    library,
    controller,
    importer: new Importer(controller, alertDialog),
    exporter,
    libraryActions: new LibraryActions(controller, controller.sidebar),
  };
}

function imageDeps(store: DocumentStore): ImageExportDeps {
  return { store, view: viewStore, renderer: mapRenderer, runAction: (id) => runAction(id) };
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * The synchronous start, before the shell is first rendered: theme, motion and language follow the
 * stored copy of the settings from the first paint on, and the blank document of the page's store is
 * not open, so nothing edits it before a map is.
 */
export function startPage(): void {
  startAppearanceSync(settingsStore);
  currentPage();
  viewStore.getState().set({ docOpen: false });
}

/** Starts the boot once per page load; later calls answer the same run. */
export function boot(): Promise<void> {
  return (booting ??= runBoot().finally(() => bootState.setState({ status: 'ready' })));
}

/** The longest the first map's open waits for the shell's first frame, should the window paint none. */
const FIRST_FRAME_MS = 1000;

/**
 * Settles in a task after the next frame has been painted (when the frame after it begins): at
 * once on a hidden page, which paints none, and after FIRST_FRAME_MS at most.
 */
function nextFramePainted(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FIRST_FRAME_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        void nextTask().then(resolve);
      }),
    );
  });
}

async function runBoot(): Promise<void> {
  // The shell is in the page now; its first frame is painted before the first map opens. The web
  // view runs the page's tasks ahead of painting, so an open begun at once (a second of work for a
  // large map) would leave the window blank until it ended.
  const shellPainted = nextFramePainted();
  const fixture = isDesktop ? null : pageParams.get('fixture');
  if (isFixtureName(fixture)) page = makePage(await fixtureLibrary(fixture));
  const { library, controller, importer } = currentPage();
  // Automated tests only: the test build of the page, or a web view that WebDriver controls (the
  // application started with --automation, which is what sets `navigator.webdriver`).
  if (import.meta.env.MODE === 'testpage' || navigator.webdriver) exposeTestHandle();

  // The support prompt waits for the boot and its update check to end.
  let startupDone: () => void = () => undefined;
  support.watch(new Promise<void>((resolve) => (startupDone = resolve)));

  // The settings first: their load replaces the stored copy the first paint used.
  let settingsLoaded = false;
  try {
    await loadSettings();
    settingsLoaded = true;
  } catch (e) {
    console.error('settings', e);
  }

  try {
    await library.loadLibrary();
  } catch (e) {
    console.error('library', e);
    await alertDialog(translate('lib.openFailed'), errorText(e));
  }

  controller.start();
  try {
    installFileDrop({
      store: currentPage().store,
      view: viewStore,
      renderer: mapRenderer,
      importPath: (path) => importer.importPath(path),
      importFile: (name, bytes) => importer.importFile(name, bytes),
    });
  } catch (e) {
    console.error('file drop', e);
  }
  wireWindow(controller);
  connectAssistant(currentPage().store, controller);

  let pending: string[] = [];
  if (isDesktop) {
    try {
      await installAppMenu(currentPage().store);
    } catch (e) {
      console.error('menu', e);
    }
    // Subscribe before asking for the queue, so that no document falls between the two.
    onNativeEvent<unknown>('open-file', (payload) => {
      void importAll(importer, paths(payload));
    });
    try {
      pending = paths(await invoke<unknown>('take_pending_open'));
    } catch (e) {
      console.error('open queue', e);
    }
  }
  await shellPainted;
  const demo = isFixtureName(fixture) ? fixtureMap(fixture) : null;
  if (demo) await controller.addAndOpen(writeMapFile(demo), '');
  await importAll(importer, pending);
  const recovery = isDesktop ? recoveryOf(pageParams) : null;
  if (controller.open.getState().id === null) await openAfterStart(controller, recovery);
  if (recovery) tellRecovered(controller, recovery);
  // What the window says, in this language, should the page keep stopping.
  if (isDesktop) void shellOp('window|page_booted', { stoppedText: translate('doc.pageGaveUp') }).catch(() => undefined);
  // Without settings there is no record of the last check, so none runs.
  if (settingsLoaded) void updates.runStartupUpdateCheck().finally(startupDone);
  else startupDone();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  startTourWhenReady({ desktop: isDesktop, windowLabel: windowLabel(), params: pageParams });
}

/**
 * Why the window started this page again, when it did: its web process had ended (a crash, or too
 * little memory), or had ended again and again ("again"), and the map that was open then.
 */
interface Recovery {
  readonly reason: 'crash' | 'memory' | 'again';
  readonly mapId: string | null;
}

function recoveryOf(params: URLSearchParams): Recovery | null {
  const reason = params.get('recover');
  if (reason !== 'crash' && reason !== 'memory' && reason !== 'again') return null;
  return { reason, mapId: params.get('map') };
}

/**
 * The map open at the end of the boot: after a restart the map that was open before as it was last
 * saved, unless the page kept stopping, when that map stays closed; otherwise the latest map.
 */
async function openAfterStart(controller: DocumentController, recovery: Recovery | null): Promise<void> {
  const mapId = recovery?.mapId ?? null;
  if (recovery?.reason === 'again') {
    await controller.openLatestMap(mapId ?? undefined);
    return;
  }
  if (mapId !== null && controller.library.entry(mapId) && (await controller.openMap(mapId))) return;
  await controller.openLatestMap();
}

function tellRecovered(controller: DocumentController, recovery: Recovery): void {
  const { library } = controller;
  if (recovery.reason === 'again') {
    const name = library.displayTitle(recovery.mapId === null ? undefined : library.entry(recovery.mapId));
    void alertDialog(translate('doc.stoppedAgain'), translate('doc.notReopened', { name }));
    return;
  }
  // A dialog rather than a toast: the user may have been away while it happened.
  const id = controller.open.getState().id;
  const name = library.displayTitle(id === null ? undefined : library.entry(id));
  void alertDialog(translate(recovery.reason === 'memory' ? 'doc.recoveredMemory' : 'doc.recoveredCrash'), translate('doc.recoveredText', { name }));
}

/**
 * Keeps the open map's identifier in the page's address, which is what the window starts again
 * should the web process end; the reason of a restart is dropped once it was told.
 */
function followOpenMap(controller: DocumentController): void {
  const sync = (): void => {
    const params = new URLSearchParams(location.search);
    params.delete('recover');
    const id = controller.open.getState().id;
    if (id === null) params.delete('map');
    else params.set('map', id);
    const search = params.toString();
    const next = `${location.pathname}${search === '' ? '' : `?${search}`}`;
    if (next !== `${location.pathname}${location.search}`) history.replaceState(history.state, '', next);
  };
  // Not before a map opens: a page that stops during its boot is started again for the same map.
  controller.open.subscribe((s, prev) => {
    if (s.id !== prev.id) sync();
  });
}

function paths(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : [];
}

async function importAll(importer: Importer, list: readonly string[]): Promise<void> {
  for (const p of list) await importer.importPath(p);
}

/** Title, loss of focus and closing: the window's part in keeping work safe. */
function wireWindow(controller: DocumentController): void {
  const { library } = controller;
  let lastTitle = '';
  const syncTitle = (): void => {
    const title = controller.windowTitle();
    if (title === lastTitle) return;
    lastTitle = title;
    document.title = title;
    if (isDesktop) void shellOp('window|set_title', { title }).catch(() => undefined);
  };
  controller.open.subscribe(syncTitle);
  library.api.subscribe(syncTitle);
  library.live.subscribe(syncTitle);
  syncTitle();

  window.addEventListener('blur', () => {
    if (controller.dirty) void controller.saveNow();
  });
  if (isDesktop) {
    followOpenMap(controller);
    let closing = false;
    onNativeEvent('relaunch-requested', () => {
      relaunchApp(controller).catch((e: unknown) => console.error('[updater] relaunch failed', e));
    });
    onNativeEvent('qv:quit', () => {
      // Acknowledged at once, before any dialog: the window closes without the page only when a
      // request goes unanswered, so a close the user cancelled here is asked about again next time.
      void shellOp('window|quit_received').catch(() => undefined);
      if (closing) return;
      closing = true;
      void controller.prepareClose().then(
        (ok) => (ok ? shellOp('window|close') : undefined),
        () => undefined,
      ).finally(() => {
        closing = false;
      });
    });
  } else {
    window.addEventListener('beforeunload', (e) => {
      if (!controller.dirty) return;
      void controller.saveNow(true);
      e.preventDefault();
    });
  }
}

/** A read-only view of the open map for automated tests; edits go through the document store. */
export interface TestHandle {
  readonly docId: string | null;
  readonly title: string;
  readonly dirty: boolean;
  readonly saving: boolean;
  readonly rootId: string;
  readonly mapIds: readonly string[];
  /** The children of a topic of the open map, in order (none for an unknown id). */
  childIds(id: string): readonly string[];
  /** The open map's topics as plain records. */
  topics(): readonly Topic[];
  dispatch(op: EditOp): boolean;
  /** Runs the operations as one undoable step, the way the editing commands change topics. */
  batch(label: string, ops: readonly EditOp[]): boolean;
  /** Opens a library map as the library would; for tests and benchmarks. */
  openMap(id: string): Promise<boolean>;
  saveNow(): Promise<boolean>;
  /** Runs an action as a button would. */
  runAction(id: string): boolean;
  /** The action that ran last and where from (a key, the menu, a button). */
  lastRun(): { id: string; source: RunSource } | null;
  /** Rebuilds the window's menu whole, page and native side; for the benchmark. */
  rebuildMenu(): Promise<void>;
  /** Selects the topics with these titles, as clicks would, without aiming at the screen. */
  selectTitles(titles: readonly string[]): void;
  /** The actions that cannot run now because a service they need is not provided. */
  unprovidedActions(): UnprovidedAction[];
  /** The assistant as its panel drives it: keys, sending and the chat's state. */
  readonly assistant: {
    saveKey(provider: ProviderId, key: string, baseUrl: string, models: { id: string; label: string }[]): Promise<void>;
    send(text: string): Promise<void>;
    stop(): void;
    state(): ChatState;
    settings(): AssistantSettings | null;
    /** Puts a saved conversation in place, as opening a map that holds it would. */
    load(archive: unknown): void;
    /** Runs the model's change request on the open map as a turn would; whether it applied. */
    apply(request: unknown): boolean;
  };
  /**
   * Pastes as a paste event with this payload JSON (or none) and plain text would, into the open map
   * at its selection; answers whether anything was pasted. For tests and benchmarks.
   */
  paste(json: string | null, text: string): Promise<boolean>;
  /** Sets the most topics a map may hold (null: the application's own cap), so tests show it on small maps. */
  setTopicCap(n: number | null): void;
  /** Imports a file's bytes as the import from the open panel would; for tests and benchmarks. */
  importFile(name: string, bytes: Uint8Array): Promise<string | null>;
  /**
   * The exported file in a format as the export writes it after the save panel, in base64;
   * `fallbackOnly` rasterises an image with the fallback renderer alone (for benchmarks).
   */
  exportFile(key: ExportKey, fallbackOnly?: boolean): Promise<string>;
  /** Makes a file into a topic image as a drop or the image action would; for benchmarks. */
  ingestImage(blob: Blob): Promise<TopicImage>;
  /** The boxes of titles shown alone at a depth as the page measures them and as the title worker does. */
  titleSizes(titles: readonly string[], depth: number): Promise<{ page: TopicSize[]; worker: readonly TopicSize[] | null } | null>;
  /** The boxes that titles shown alone take on the page at a depth, laid out in the map; null while no map is shown. */
  titleBoxes(titles: readonly string[], depth: number): TopicSize[] | null;
  /** Forgets every measured size and lays the map out again, as fonts arriving do. */
  clearSizes(): void;
}

function exposeTestHandle(): void {
  const handle: TestHandle = {
    get docId() {
      return currentPage().controller.open.getState().id;
    },
    get title() {
      const doc = currentPage().store.doc;
      return doc.nodes.get(doc.rootId)?.title ?? '';
    },
    get dirty() {
      return currentPage().controller.dirty;
    },
    get saving() {
      return currentPage().controller.open.getState().saving;
    },
    get rootId() {
      return currentPage().store.doc.rootId;
    },
    get mapIds() {
      return currentPage().library.state.maps.map((m) => m.id);
    },
    childIds: (id) => currentPage().store.doc.nodes.get(id)?.childIds ?? [],
    topics: () => [...currentPage().store.doc.nodes.values()],
    dispatch: (op) => currentPage().store.dispatch(op),
    batch: (label, ops) => {
      const { store } = currentPage();
      const before = store.doc;
      store.batch(label, () => {
        for (const op of ops) store.dispatch(op);
      });
      return store.doc !== before;
    },
    openMap: (id) => currentPage().controller.openMap(id),
    saveNow: () => currentPage().controller.saveNow(),
    runAction: (id) => runAction(id),
    lastRun: () => {
      const last = actionRegistry.lastRun();
      return last && { id: last.id, source: last.source };
    },
    rebuildMenu: () => rebuildAppMenu(),
    selectTitles: (titles) => {
      const { store } = currentPage();
      const ids = titles.map((t) => [...store.doc.nodes.values()].find((n) => n.title === t)?.id).filter((id): id is string => id !== undefined);
      store.select(ids, { anchorId: ids.at(-1) ?? null });
    },
    unprovidedActions: () => actionRegistry.unprovided(),
    assistant: Object.freeze({
      saveKey: (provider: ProviderId, key: string, baseUrl: string, models: { id: string; label: string }[]) =>
        saveProviderKey(provider, key, baseUrl, models),
      send: (text: string) => {
        setDraft(text);
        return sendMessage();
      },
      stop: () => stopAnswer(),
      state: () => chatStore.getState(),
      settings: () => assistantSettings() ?? null,
      load: (archive: unknown) => loadChatFromFile(archive),
      apply: (request: unknown) => applyToolCall(request),
    }),
    paste: (json, text) => pasteFrom(currentPage().store, json, text, pasteHost),
    setTopicCap: (n) => setTopicCap(n),
    importFile: (name, bytes) => currentPage().importer.importFile(name, bytes),
    exportFile: async (key, fallbackOnly = false) => {
      const page = currentPage();
      const image = fallbackOnly && (key === 'png' || key === 'pdf');
      const out = image ? await renderImage(imageDeps(page.store), key, true) : await page.exporter.renderExport(key);
      return toBase64(typeof out === 'string' ? new TextEncoder().encode(out) : out);
    },
    ingestImage: (blob) => ingestImage(blob),
    titleSizes: (titles, depth) => mapRenderer.titleSizesBothWays(titles, depth),
    clearSizes: () => {
      mapRenderer.clearSizes();
      mapRenderer.requestRelayout();
    },
    titleBoxes: (titles, depth) => {
      const host = mapRenderer.nodesLayer;
      return host && laidOutSizes(host, titles.map((title) => createTopic({ id: 'probe', title })), depth);
    },
  };
  Object.defineProperty(window, '__qvTest', { value: Object.freeze(handle), configurable: false, writable: false });
}
