// The application shell: the library sidebar, the main area with the open map (as a map or as an
// outline), the status row with the map's title, its topic count and the zoom widget, and the
// overlay hosts. On mount it starts the boot, registers the editor's actions, installs the key
// dispatch and offers the actions the open map's store and the view.
import { PanelLeftOpen } from 'lucide-react';
import { useEffect, useMemo, type ReactNode } from 'react';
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
import { installKeyDispatch, pageMenuActions, shortcutText } from '../editor/keymap';
import { InteractiveMap, viewStore, ZoomWidget } from '../editor/map';
import { IconButton } from '../editor/messages/IconButton';
import { useTranslate } from '../editor/messages/useTranslate';
import { topicCount, type DocumentStore } from '../editor/model';
import { OutlineView } from '../editor/outline';
import { ContextMenuHost, DialogHost, RowMenuHost, ToastHost } from '../editor/overlays';
import type { DocumentController } from '../library/documentController';
import { ChatPanel } from '../assistant/ChatPanel';
import { KeyDialogHost } from '../assistant/KeyDialog';
import { installClipboard } from '../editor/clipboard/clipboard';
import { LibrarySidebar } from '../library/LibrarySidebar';
import { TourHost } from '../editor/onboarding/Tour';
import { SettingsPage } from '../editor/settings/SettingsPage';
import { installSettingsPage } from '../editor/settings/settingsPage';
import { boot, bootState, currentPage, type Page } from './boot';
import { isDesktop, shellOp } from './ipc';
import { transferService } from './transferService';
import { installEmptyTopicCleanup } from './emptyTopics';
import { provideShellServices, revealNotices } from './shellServices';
import { StatusBar } from './StatusBar';
import './shell.css';

export function AppShell() {
  const status = useStore(bootState, (s) => s.status);
  // The boot may replace the page's stores (demonstration data); the shell follows the current ones.
  const page = currentPage();
  const { controller, store } = page;
  const openId = useStore(controller.open, (s) => s.id);
  const docOpen = useStore(viewStore, (s) => s.docOpen);
  const mode = useStore(viewStore, (s) => s.mode);
  const shownPage = useStore(viewStore, (s) => s.page);
  const libraryOpen = useStore(viewStore, (s) => s.libraryOpen);
  const searchOpen = useStore(viewStore, (s) => s.searchOpen);
  const presenting = useStore(viewStore, (s) => s.presenting);
  const inspectorOpen = useStore(viewStore, (s) => s.inspectorOpen);
  const chatOpen = useStore(viewStore, (s) => s.chatOpen);
  const t = useTranslate();

  useEffect(() => {
    void boot();
    installEditorActions();
    const stopKeys = installKeyDispatch();
    const stopPanels = panels.install();
    const stopSettings = installSettingsPage();
    return () => {
      stopSettings();
      stopPanels();
      stopKeys();
    };
  }, []);
  useEffect(() => connectPage(page), [page]);

  const mapOpen = openId !== null && docOpen;
  // The settings page stands in for the main area and the side panel, which stay mounted unseen.
  const settingsShown = shownPage === 'settings';
  const showZoom = mapOpen && mode === 'map' && shownPage === 'doc';
  return (
    <div className="qv-app" data-status={status} data-page={shownPage} data-library={libraryOpen ? 'open' : 'closed'} data-presenting={presenting ? '' : undefined}>
      <LibrarySidebar actions={page.libraryActions} />
      <main className="qv-main" inert={settingsShown} aria-hidden={settingsShown || undefined}>
        {!libraryOpen && !presenting ? (
          <div className="qv-reopen qv-ui">
            <IconButton
              label={t('lib.show')}
              shortcut={shortcutText('view.library') ?? undefined}
              controls="qv-library"
              expanded={false}
              bare
              onClick={() => runAction('view.library')}
            >
              <PanelLeftOpen />
            </IconButton>
          </div>
        ) : null}
        {mapOpen && mode === 'map' ? <InteractiveMap key={openId} store={store} /> : null}
        {mapOpen && mode === 'outline' ? <OutlineView key={openId} store={store} /> : null}
        {mapOpen && shownPage === 'doc' && !presenting ? <DocFloatbar page={page} openId={openId} /> : null}
        {mapOpen && presenting ? <PresentBar view={viewStore} presentation={presentation} /> : null}
      </main>
      {shownPage === 'settings' ? <SettingsPage revealNotices={isDesktop ? () => void revealNotices() : undefined} /> : null}
      <aside className="qv-right" data-open={String(inspectorOpen || chatOpen)} inert={settingsShown} aria-hidden={settingsShown || undefined}>
        {mapOpen && inspectorOpen ? <Inspector store={store} view={viewStore} /> : null}
        {chatOpen && !presenting ? <ChatPanel store={store} /> : null}
      </aside>
      {mapOpen && shownPage === 'doc' && searchOpen && !presenting ? <SearchBar view={viewStore} search={search} /> : null}
      <ToastHost />
      <ContextMenuHost actions={pageMenuActions} />
      <RowMenuHost />
      <TourHost />
      <KeyDialogHost />
      <DialogHost />
      <div className="qv-statusrow">
        <MapStatus page={page} openId={mapOpen ? openId : null} end={showZoom ? <ZoomWidget /> : undefined} />
      </div>
    </div>
  );
}

/**
 * The status row's texts: the open map's name and its topic count. A component of its own, so that
 * adding or removing a topic re-renders the row, not the whole shell.
 */
function MapStatus({ page, openId, end }: { page: Page; openId: string | null; end: ReactNode }) {
  const { library, store } = page;
  const count = useStore(store.api, (s) => topicCount(s.doc));
  useStore(library.live);
  useStore(library.api, (s) => s.maps);
  const t = useTranslate();
  const items = openId !== null ? [library.displayTitle(library.entry(openId)), count === 1 ? t('status.topic') : t('status.topics', { n: count })] : [];
  return <StatusBar items={items} end={end} />;
}

/** The toolbar with the open map's name and unsaved mark; re-renders on those alone. */
function DocFloatbar({ page, openId }: { page: Page; openId: string }) {
  const { library, store } = page;
  useStore(library.live);
  useStore(library.api, (s) => s.maps);
  const dirty = useStore(store.api, (s) => s.index !== s.savedIndex);
  return <Floatbar view={viewStore} store={store} name={library.displayTitle(library.entry(openId))} dirty={dirty} />;
}

/** The page's side panels: every opening and closing goes through their width rules. */
const panels = createPanels(viewStore);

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
  const stopClipboard = installClipboard({
    store: () => store,
    docShown: () => viewStore.getState().docOpen && viewStore.getState().page === 'doc',
    focusRootId: () => viewStore.getState().focusRootId,
    // The Markdown reader is loaded when text is first pasted.
    readText: async (text) => (await import('../library/interchange/markdown')).markdownToPayload(text),
  });
  return () => {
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
    // A plain switch: the selection and the editing state stay in the store, so both views show them.
    setMode: (mode) => {
      if (view().mode !== mode) controller.view.setState({ mode });
    },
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
