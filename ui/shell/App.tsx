// The application shell, the page's root: the corner control, the library sidebar, the main area
// with the open map (as a map or as an outline), the side panel, the settings page's layer, the
// overlay hosts and the status row, kept in step with the view store. On mount it starts the boot,
// registers the editor's actions, installs the key dispatch and offers the actions the open map's
// store and the view; the map/outline switch, the settings transition and the side panel's delayed
// emptying live in modules of their own.
import { memo, useEffect, useMemo, useRef, type ReactNode, type Ref } from 'react';
import { flushSync } from 'react-dom';
import { useStore } from 'zustand';
import { editorServices, installEditorActions, provideService, runAction, type ViewService } from '../editor/actions';
import { installFocusGuard, setFocusRoot } from '../editor/focus/focusRoot';
import { extrasService } from '../editor/extras/extrasService';
import { Inspector } from '../editor/inspector/Inspector';
import { Floatbar } from '../editor/panels/Floatbar';
import { createPanels } from '../editor/panels/panels';
import { PresentBar } from '../editor/present/PresentBar';
import { createPresentation, documentFullScreen, type FullScreen } from '../editor/present/presentation';
import { SearchBar } from '../editor/search/SearchBar';
import { createSearchController } from '../editor/search/searchController';
import { installKeyDispatch, pageMenuActions } from '../editor/keymap';
import { InteractiveMap, viewStore, ZoomWidget } from '../editor/map';
import { useTranslate } from '../editor/messages/useTranslate';
import { topicCount, type DocumentStore } from '../editor/model';
import { OutlineView } from '../editor/outline';
import { ContextMenuHost, DialogHost, RowMenuHost, ToastHost } from '../editor/overlays';
import type { DocumentController } from '../library/documentController';
import { ChatPanel } from '../assistant/ChatPanel';
import { KeyDialogHost } from '../assistant/KeyDialog';
import { installClipboard, setSystemClipboardFiles } from '../editor/clipboard/clipboard';
import { LibrarySidebar } from '../library/LibrarySidebar';
import { TourHost } from '../editor/onboarding/Tour';
import { SettingsPage } from '../editor/settings/SettingsPage';
import { AssistantSettings } from '../assistant/AssistantSettings';
import { installSettingsPage } from '../editor/settings/settingsPageControl';
import { insertImageBlob, pickTopicImage } from '../library/topicImages';
import { boot, bootState, currentPage, pasteHost, type Page } from './boot';
import { isDesktop, shellOp } from '../platform/ipc';
import { systemClipboardFiles } from '../platform/desktop';
import { transferService } from './transferService';
import { installEmptyTopicCleanup } from './emptyTopics';
import { provideShellServices, revealNotices } from './shellServices';
import { installTitleBar, nativeChrome, titleBarEnv } from './chrome';
import { CornerControl, LibraryReopen } from './CornerControl';
import { NoticesArea } from './NoticesArea';
import { noticeStore, type NoticeFlags } from '../platform/notices';
import { usePanelPresence } from './panelPresence';
import { useSettingsTransition } from './settingsTransition';
import { StatusBar } from './StatusBar';
import { createViewSwitch } from './viewSwitch';
import { relaunchApp } from './relaunch';
import { AboutSettings, SupportPrompt, UpdateBanner, supportRowSource, updateRowSource } from '../updates';
import './shell.css';

/** An update notice is up or the support prompt shows, and no presentation runs. */
function noticeShowing({ updateNotice, supportPrompt }: NoticeFlags): boolean {
  return (updateNotice || supportPrompt) && !viewStore.getState().presenting;
}

export function AppShell() {
  const status = useStore(bootState, (s) => s.status);
  // The boot may replace the page's stores (demonstration data); the shell follows the current ones.
  const page = currentPage();
  const { controller, store } = page;
  const openId = useStore(controller.open, (s) => s.id);
  const docOpen = useStore(viewStore, (s) => s.docOpen);
  const shownPage = useStore(viewStore, (s) => s.page);
  const libraryOpen = useStore(viewStore, (s) => s.libraryOpen);
  const searchOpen = useStore(viewStore, (s) => s.searchOpen);
  const presenting = useStore(viewStore, (s) => s.presenting);
  const inspectorOpen = useStore(viewStore, (s) => s.inspectorOpen);
  const chatOpen = useStore(viewStore, (s) => s.chatOpen);
  const notice = useStore(noticeStore, noticeShowing);
  const t = useTranslate();
  const main = useRef<HTMLElement>(null);
  const side = useRef<HTMLElement>(null);
  const layer = useRef<HTMLElement>(null);
  const parts = useMemo(() => ({ main, side, layer }), []);

  useEffect(() => {
    void boot();
    installEditorActions();
    const stopKeys = installKeyDispatch();
    const stopPanels = panels.install();
    const stopSettings = installSettingsPage();
    const stopTitleBar = nativeChrome ? installTitleBar(titleBarEnv(viewStore)) : () => undefined;
    return () => {
      stopTitleBar();
      stopSettings();
      stopPanels();
      stopKeys();
      viewSwitch.dispose();
    };
  }, []);
  useEffect(() => connectPage(page), [page]);

  const mapOpen = openId !== null && docOpen;
  const settings = shownPage === 'settings';
  const panel = usePanelPresence(mapOpen && inspectorOpen, mapOpen && chatOpen);
  const sideOpen = mapOpen && (inspectorOpen || chatOpen);
  const settingsLayer = useSettingsTransition(shownPage, parts);
  return (
    <div
      className="qv-app"
      data-status={status}
      data-presenting={presenting ? '' : undefined}
      data-page={shownPage}
      data-library={libraryOpen ? 'open' : 'closed'}
      data-native={nativeChrome ? '' : undefined}
    >
      <CornerControl />
      <LibrarySidebar actions={page.libraryActions} />
      <LibraryReopen />
      <MainArea ref={main} page={page} openId={mapOpen ? openId : null} settings={settings} presenting={presenting} searchOpen={searchOpen} />
      {mapOpen && presenting ? <PresentBar view={viewStore} presentation={presentation} /> : null}
      <aside ref={side} className="qv-right" data-open={String(sideOpen)} aria-hidden={settings || !sideOpen || undefined} inert={settings || !sideOpen}>
        <div className="qv-right__inner">
          {panel.inspector ? <Inspector store={store} view={viewStore} /> : null}
          {panel.chat ? <ChatPanel store={store} /> : null}
        </div>
      </aside>
      {settingsLayer ? (
        <section ref={layer} className="qv-settingspage qv-ui" aria-label={t('settings.title')} inert={!settings} data-notice={notice ? '' : undefined}>
          <SettingsPage
            sections={
              <>
                <AssistantSettings />
                <AboutSettings update={updateRowSource} support={supportRowSource} revealNotices={isDesktop ? () => void revealNotices() : undefined} />
              </>
            }
          />
        </section>
      ) : null}
      <ToastHost />
      <NoticesArea banner={<UpdateBanner relaunch={() => relaunchApp(controller)} />} />
      <SupportPrompt />
      <ContextMenuHost actions={pageMenuActions} />
      <RowMenuHost />
      <TourHost />
      <DialogHost />
      <KeyDialogHost />
      <div className="qv-statusrow">
        <MapStatus page={page} openId={mapOpen ? openId : null} zoom={mapOpen && !settings} />
      </div>
    </div>
  );
}

interface MainAreaProps {
  readonly ref: Ref<HTMLElement>;
  readonly page: Page;
  /** The open map, when one is open and shown. */
  readonly openId: string | null;
  readonly settings: boolean;
  readonly presenting: boolean;
  readonly searchOpen: boolean;
}

/**
 * The main area with the open map as a map or an outline. A component of its own, so that the
 * map/outline switch, which changes the view at its start and the switching mark at its end,
 * re-renders this area rather than the whole shell in the frames it animates.
 */
function MainArea({ ref, page, openId, settings, presenting, searchOpen }: MainAreaProps) {
  const { store } = page;
  const mode = useStore(viewStore, (s) => s.mode);
  const transitioning = useStore(viewStore, (s) => s.transitioning);
  // The outline exists only while shown. The map view, once shown, waits behind the outline of the
  // same map, hidden and out of reach: building a big map's view anew on every switch back costs
  // hundreds of milliseconds. Another map opened meanwhile drops it; no other view is ever kept.
  // The two views' keys differ: siblings that share a key leave one of them behind in the page.
  const mapKept = useRef<string | null>(null);
  if (openId === null || (mode !== 'map' && mapKept.current !== openId)) mapKept.current = null;
  else if (mode === 'map') mapKept.current = openId;
  return (
    <main ref={ref} className="qv-main" data-transitioning={transitioning ? '' : undefined} aria-hidden={settings || undefined} inert={settings}>
      {openId !== null && !presenting ? <DocFloatbar page={page} openId={openId} /> : null}
      {openId !== null && mapKept.current === openId ? <MapOfMain key={`map ${openId}`} store={store} hidden={mode !== 'map'} /> : null}
      {openId !== null && mode === 'outline' ? <OutlineOfMain key={`outline ${openId}`} store={store} /> : null}
      {openId !== null && searchOpen && !presenting ? <SearchBar view={viewStore} search={search} /> : null}
    </main>
  );
}

/**
 * The status row's texts: the open map's name and its topic count, and the zoom widget while the
 * map shows (`zoom` allows it). A component of its own, so that adding or removing a topic or
 * switching views re-renders the row, not the whole shell.
 */
function MapStatus({ page, openId, zoom }: { page: Page; openId: string | null; zoom: boolean }) {
  const { library, store } = page;
  const mode = useStore(viewStore, (s) => s.mode);
  const end: ReactNode = zoom && mode === 'map' ? <ZoomWidget /> : undefined;
  const count = useStore(store.api, (s) => topicCount(s.doc));
  useStore(library.live);
  useStore(library.api, (s) => s.maps);
  const t = useTranslate();
  const items = openId !== null ? [library.displayTitle(library.entry(openId)), count === 1 ? t('status.topic') : t('status.topics', { n: count })] : [];
  return <StatusBar items={items} end={end} />;
}

/**
 * The toolbar with the open map's name and the edited mark; re-renders on those alone. The mark
 * shows only while steps that are not saved follow a save that failed: an edit waiting for the
 * autosave is no news to the user.
 */
const DocFloatbar = memo(function DocFloatbar({ page, openId }: { page: Page; openId: string }) {
  const { controller, library, store } = page;
  useStore(library.live);
  useStore(library.api, (s) => s.maps);
  const unsaved = useStore(store.api, (s) => s.index !== s.savedIndex);
  const failed = useStore(controller.open, (s) => s.failed);
  return <Floatbar view={viewStore} store={store} name={library.displayTitle(library.entry(openId))} edited={unsaved && failed} />;
});

/** The views re-render on their own stores and props alone, not with each switching mark. */
const MapOfMain = memo(InteractiveMap);
const OutlineOfMain = memo(OutlineView);

/** The page's side panels: every opening and closing goes through their width rules. */
const panels = createPanels(viewStore);

/** The map/outline switch of the page, on the open map's store. */
const viewSwitch = createViewSwitch({
  view: viewStore,
  store: () => currentPage().store,
  renderNow: (change) => flushSync(change),
  main: () => document.querySelector<HTMLElement>('.qv-main'),
});

/** The window's full screen: asked of the native window in the application, else the document's. */
const windowFullScreen: FullScreen = isDesktop
  ? {
      async enter() {
        const was = (await shellOp<boolean>('window|is_fullscreen').catch(() => false)) === true;
        if (!was) await shellOp('window|set_fullscreen', { value: true }).catch(() => undefined);
        return was;
      },
      async leave() {
        await shellOp('window|set_fullscreen', { value: false }).catch(() => undefined);
      },
    }
  : documentFullScreen;

/** The page's presentation; its state lives in the view store. */
const presentation = createPresentation(viewStore, windowFullScreen);

/** The page's one search controller; its state lives in the view store. */
const search = createSearchController(viewStore);

/** The shell of today is the application's root component. */
export const App = AppShell;

/**
 * Ties a page's stores to the editor (the document controller writes the view store itself): the
 * actions get the store, the view, the file, transfer, link and help services and the clipboard,
 * and empty new topics are cleaned up. Returns the undo.
 */
function connectPage(page: Page): () => void {
  const { controller, store } = page;
  const stopOpen = controller.open.subscribe((s, prev) => {
    // A map opened anew is fitted once, and its search starts empty and closed.
    if (s.id !== prev.id) viewStore.getState().set({ hasFitted: false, searchOpen: false, query: '', hitIds: [], hitIndex: 0 });
  });
  const withdrawSearch = provideService('search', search);
  const withdrawExtras = provideService('extras', extrasService(store, viewStore));
  const withdrawPresentation = provideService('presentation', presentation);
  const withdrawInspector = provideService('inspector', { open: (field) => panels.setRight({ inspector: true }, { inspectorFocus: field }) });
  const stopFocusGuard = installFocusGuard(store, viewStore);
  const withdrawStore = provideService('store', store);
  const withdrawView = provideService('view', viewService(controller, store));
  const withdrawShell = provideShellServices(controller);
  const stopCleanup = installEmptyTopicCleanup(store, () => viewStore.getState().focusRootId);
  const withdrawTransfer = provideService('transfer', transferService(page));
  setSystemClipboardFiles(isDesktop ? systemClipboardFiles : null);
  const stopClipboard = installClipboard({
    store: () => store,
    docShown: () => viewStore.getState().docOpen && viewStore.getState().page === 'doc',
    focusRootId: () => viewStore.getState().focusRootId,
    ...pasteHost,
    insertImageBlob: (topicId, file) => void insertImageBlob(store, file, topicId),
  });
  const withdrawMedia = provideService('media', { pickImage: (topicId) => void pickTopicImage(store, topicId) });
  return () => {
    withdrawMedia();
    stopClipboard();
    withdrawTransfer();
    stopCleanup();
    withdrawShell();
    withdrawView();
    withdrawStore();
    stopFocusGuard();
    withdrawInspector();
    withdrawPresentation();
    withdrawExtras();
    withdrawSearch();
    stopOpen();
  };
}

function viewService(controller: DocumentController, store: DocumentStore): ViewService {
  const view = () => viewStore.getState();
  return {
    docOpen: () => view().docOpen,
    settingsShowing: () => view().page === 'settings',
    mode: () => view().mode,
    // The selection and the editing state stay in the store, so both views show them.
    setMode: (mode) => viewSwitch.switchView(mode),
    switching: () => view().transitioning,
    focusRootId: () => view().focusRootId,
    setFocusRoot: (id) => setFocusRoot(store, viewStore, editorServices, id),
    panelOpen: (panel) => (panel === 'inspector' ? view().inspectorOpen : panel === 'chat' ? view().chatOpen : view().libraryOpen),
    togglePanel: (panel) => {
      if (panel === 'inspector') panels.toggleInspector();
      else if (panel === 'chat') panels.toggleChat();
      else panels.toggleLibrary();
    },
  };
}
