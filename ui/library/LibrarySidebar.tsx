// The library sidebar: the tree of folders and maps, a flat search over map titles and the Trash,
// in an aside at the left of the window. It only draws: what a row does is in LibraryActions, the
// rows come from sidebarRows as plain data, and only the rows near the viewport are in the page,
// so a library of any size opens and scrolls at once. Titles are text nodes, never markup.
import { ArrowUpDown, ChevronRight, Ellipsis, Folder, FolderPlus, Network, Pin, Plus, Search, Trash2, PanelLeftClose } from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { useStore } from 'zustand';
import { runAction } from '../editor/actions';
import { isTextTarget } from '../editor/commands';
import { isComposingEvent, shortcutText } from '../editor/keymap';
import { viewStore } from '../editor/map/viewStore';
import { localeStore } from '../editor/messages/locale';
import { IconButton } from '../editor/messages/IconButton';
import { useTranslate } from '../editor/messages/useTranslate';
import { closeContextMenu, closeRowMenu, openRowMenu, openRowMenuBelow, pushKeyLayer, type RowMenuItem } from '../editor/overlays';
import { settingsStore, sidebarSortOf } from '../editor/settings/settings';
import { motionSettings } from '../editor/theme/motion';
import { lastPart } from './folderPaths';
import type { LibraryActions } from './libraryActions';
import { entryDir, type IndexedMap } from './libraryIndex';
import { searchQuery } from './librarySort';
import { FOLDER_ATTR, ROW_ATTR, RowDragController, TOP_LEVEL_ATTR } from './rowDrag';
import { folderMenu, mapMenu, sortMenu, trashMenu } from './sidebarMenus';
import { LibraryTree, searchRows, trashItemName, trashRows, treeRows, type SidebarRow } from './sidebarRows';
import { folderKey, mapKey, type DragItem } from './sidebarState';
import './sidebar.css';

/** The row height of the sidebar ("--qv-row-band"). */
export const ROW_HEIGHT = 30;
/** Rows drawn beyond each edge of the viewport. */
const OVERSCAN = 4;
/** The closing transition of the sidebar ("--duration-base"); its rows go when it has ended. */
const CLOSE_MS = 200;

export function LibrarySidebar({ actions }: { readonly actions: LibraryActions }) {
  const { library, sidebar, controller } = actions;
  const t = useTranslate();
  const open = useStore(viewStore, (s) => s.libraryOpen);
  const trashOpen = useStore(sidebar.trash, (s) => s.open);
  const search = useStore(sidebar.search);
  const order = useStore(settingsStore, (s) => sidebarSortOf(s.settings));
  const state = useStore(library.api);
  const live = useStore(library.live);
  const locale = useStore(localeStore, (s) => s.locale);
  const expanded = useStore(sidebar.expanded, (s) => s.open);
  const openId = useStore(controller.open, (s) => s.id);
  const drag = useStore(sidebar.drag);

  // A closed sidebar keeps no rows (once its closing has played), so it costs nothing while closed.
  const [closing, setClosing] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    setClosing(!open);
  }
  useEffect(() => {
    if (!closing) return;
    const timer = setTimeout(() => setClosing(false), motionSettings().reduced ? 0 : CLOSE_MS);
    return () => clearTimeout(timer);
  }, [closing]);
  const withRows = open || closing;

  const tree = useMemo(
    () => (withRows ? new LibraryTree({ maps: state.maps, folders: state.folders, trash: [], trashFolders: [] }) : null),
    [withRows, state.maps, state.folders],
  );
  // Titles depend on the open map's live title and, for untitled maps, the language.
  const titleKey = `${live.id ?? ''}\u0000${live.title}\u0000${locale}`;
  const titleOf = useCallback((entry: IndexedMap) => library.displayTitle(entry), [library, titleKey]);
  const query = search.open ? searchQuery(search.query) : '';
  // The last-edited order does not depend on the titles.
  const sortKey = order === 'edited' ? '' : titleKey;
  const rows = useMemo<SidebarRow[]>(() => {
    if (!state.loaded || !tree) return [];
    if (trashOpen) return trashRows(state);
    const input = { tree, order, titleOf, sortKey, titleKey };
    return query !== '' ? searchRows(input, search.query) : treeRows(input, expanded);
  }, [state, trashOpen, query, search.query, tree, expanded, order, titleOf, titleKey, sortKey]);

  const dragger = useMemo(
    () =>
      new RowDragController({
        sidebar,
        isExpanded: (path) => sidebar.expanded.getState().open.has(path),
        drop: (item, folder) => void actions.dropInto(item, folder),
      }),
    [sidebar, actions],
  );
  useEffect(() => () => dragger.cancel(), [dragger]);

  // The open map's folder opens whenever another map becomes the open one, and its row is shown.
  const [reveal, setReveal] = useState<string | null>(null);
  useEffect(() => {
    if (openId === null) return;
    const entry = library.entry(openId);
    if (entry && entryDir(entry) !== '') sidebar.expand(entryDir(entry));
    setReveal(mapKey(openId));
  }, [openId, library, sidebar]);
  // Opened again, the sidebar shows the open map's row.
  useEffect(() => {
    const id = controller.open.getState().id;
    if (open && id !== null) setReveal(mapKey(id));
  }, [open, controller]);
  const renameKey = useStore(sidebar.rename, (s) => s.key);
  useEffect(() => {
    if (renameKey !== null) setReveal(renameKey);
  }, [renameKey]);

  // Escape leaves the Trash when nothing else wants it.
  useEffect(() => {
    if (!trashOpen) return;
    return pushKeyLayer((event) => {
      if (!escapeLeavesTrash(event, actions)) return false;
      const inside = document.activeElement?.closest('#qv-library') != null;
      event.preventDefault();
      sidebar.setTrashOpen(false);
      if (inside) focusBottomSoon();
      return true;
    });
  }, [trashOpen, actions, sidebar]);

  const bottomRef = useRef<HTMLButtonElement>(null);
  const focusBottom = useRef(false);
  const focusBottomSoon = (): void => {
    focusBottom.current = true;
  };
  useLayoutEffect(() => {
    if (!focusBottom.current) return;
    focusBottom.current = false;
    bottomRef.current?.focus();
  }, [trashOpen]);
  const toggleTrash = (): void => {
    if (document.activeElement === bottomRef.current) focusBottomSoon();
    if (!trashOpen) {
      sidebar.closeSearch();
      closeRowMenu();
      closeContextMenu();
    }
    sidebar.setTrashOpen(!trashOpen);
  };

  const headTarget = !trashOpen && drag.drag !== null && drag.target === '';
  return (
    <aside
      id="qv-library"
      className="qv-lib qv-ui"
      aria-label={t('lib.title')}
      aria-hidden={open ? undefined : true}
      inert={!open}
      data-dragging={drag.drag !== null ? '' : undefined}
    >
      <div className="qv-lib__strip">
        <IconButton label={t('lib.hide')} shortcut={shortcutText('view.library') ?? undefined} bare onClick={() => runAction('view.library')}>
          <PanelLeftClose />
        </IconButton>
      </div>
      {trashOpen ? (
        <div className="qv-lib__head">
          <h2 className="qv-lib__title qv-label">{t('lib.trash')}</h2>
          <button
            type="button"
            className="qv-btn qv-btn--sm"
            disabled={state.trash.length === 0 && state.trashFolders.length === 0}
            onClick={() => void actions.emptyTrash()}
          >
            {t('lib.emptyTrash')}
          </button>
        </div>
      ) : (
        <MapsHead actions={actions} searchOpen={search.open} order={order} dropTarget={headTarget} />
      )}
      {!trashOpen && search.open ? <SearchField actions={actions} /> : null}
      <RowList
        rows={rows}
        actions={actions}
        dragger={dragger}
        openId={openId}
        reveal={reveal}
        onRevealed={() => setReveal(null)}
        titleOf={titleOf}
        inSearch={query !== '' && !trashOpen}
        topLevelTarget={!trashOpen && drag.drag !== null && drag.target === ''}
        emptyText={
          !state.loaded
            ? ''
            : trashOpen
              ? t('lib.trashEmpty')
              : query !== ''
                ? t('lib.noMatch')
                : ''
        }
      />
      <div className="qv-lib__bottom">
        {trashOpen ? (
          <button type="button" ref={bottomRef} className="qv-btn qv-btn--sm" onClick={toggleTrash}>
            {t('lib.backToMaps')}
          </button>
        ) : (
          <IconButton ref={bottomRef} label={t('lib.trash')} bare onClick={toggleTrash}>
            <Trash2 />
          </IconButton>
        )}
      </div>
    </aside>
  );
}

/** Escape closes the Trash: not in a text field or a composition, and only when the map would not use it. */
function escapeLeavesTrash(event: KeyboardEvent, actions: LibraryActions): boolean {
  if (event.key !== 'Escape' || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
  if (isComposingEvent(event) || isTextTarget(document.activeElement)) return false;
  const active = document.activeElement;
  if (active?.closest('#qv-library')) return true;
  if (active !== null && active !== document.body && active !== document.documentElement) return false;
  const view = viewStore.getState();
  const { controller } = actions;
  if (view.page !== 'doc' || controller.open.getState().id === null || !view.docOpen) return true;
  const { doc, selection } = controller.store;
  const root = view.focusRootId ?? doc.rootId;
  return selection.extraId === null && (selection.ids.length === 0 || (selection.ids.length === 1 && selection.ids[0] === root));
}

function MapsHead(props: {
  readonly actions: LibraryActions;
  readonly searchOpen: boolean;
  readonly order: ReturnType<typeof sidebarSortOf>;
  readonly dropTarget: boolean;
}) {
  const { actions, searchOpen, order, dropTarget } = props;
  const t = useTranslate();
  const sortRef = useRef<HTMLButtonElement>(null);
  return (
    <div className={`qv-lib__head${dropTarget ? ' is-drop-target' : ''}`} {...{ [TOP_LEVEL_ATTR]: '' }}>
      <h2 className="qv-lib__title qv-label">{t('lib.title')}</h2>
      <div className="qv-lib__tools">
        <IconButton
          label={t('lib.search')}
          bare
          pressed={searchOpen}
          onClick={() => (searchOpen ? actions.sidebar.closeSearch() : actions.sidebar.openSearch())}
        >
          <Search />
        </IconButton>
        <IconButton
          ref={sortRef}
          label={t('lib.sort')}
          bare
          onClick={() => sortRef.current && openRowMenuBelow(sortRef.current, sortMenu(order), t('lib.sort'))}
        >
          <ArrowUpDown />
        </IconButton>
        <IconButton label={t('lib.newFolder')} bare onClick={() => void actions.newFolder('')}>
          <FolderPlus />
        </IconButton>
        <IconButton label={t('lib.new')} shortcut={shortcutText('file.new') ?? undefined} bare onClick={() => runAction('file.new')}>
          <Plus />
        </IconButton>
      </div>
    </div>
  );
}

/** The query follows the typed text, except while an input method composes: then the final text counts. */
function SearchField({ actions }: { readonly actions: LibraryActions }) {
  const t = useTranslate();
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.focus(), []);
  const sidebar = actions.sidebar;
  return (
    <div className="qv-lib__search">
      <input
        ref={ref}
        id="qv-lib-search"
        className="qv-field__input qv-field__input--box qv-field__input--sm"
        type="search"
        placeholder={t('lib.searchPlaceholder')}
        aria-label={t('lib.search')}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        defaultValue={sidebar.search.getState().query}
        onChange={(e) => {
          if (!(e.nativeEvent as InputEvent).isComposing) sidebar.setQuery(e.currentTarget.value);
        }}
        onCompositionEnd={(e) => sidebar.setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Escape' || isComposingEvent(e.nativeEvent)) return;
          e.preventDefault();
          sidebar.closeSearch();
          document.querySelector<HTMLElement>('#qv-library .qv-lib__tools button')?.focus();
        }}
      />
    </div>
  );
}

interface RowListProps {
  readonly rows: readonly SidebarRow[];
  readonly actions: LibraryActions;
  readonly dragger: RowDragController;
  readonly openId: string | null;
  readonly reveal: string | null;
  readonly onRevealed: () => void;
  readonly titleOf: (entry: IndexedMap) => string;
  readonly inSearch: boolean;
  readonly topLevelTarget: boolean;
  readonly emptyText: string;
}

/** The scroll area: the rows near the viewport, positioned inside a block as tall as all of them. */
function RowList(props: RowListProps) {
  const { rows, actions, dragger, openId, reveal, onRevealed, titleOf, inSearch, topLevelTarget, emptyText } = props;
  const { sidebar } = actions;
  const t = useTranslate();
  const scrollRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const selected = useStore(sidebar.selected, (s) => s.folder);
  const renameKey = useStore(sidebar.rename, (s) => s.key);
  const dragState = useStore(sidebar.drag);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = (): void => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    el.addEventListener('scroll', measure, { passive: true });
    return () => {
      observer.disconnect();
      el.removeEventListener('scroll', measure);
    };
  }, []);

  // Bring a row into view (the newly open map, a folder being named).
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (reveal === null || !el) return;
    const at = rows.findIndex((r) => r.key === reveal);
    if (at < 0) return;
    const top = at * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    setView({ top: el.scrollTop, height: el.clientHeight });
    onRevealed();
  }, [reveal, rows, onRevealed]);

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const shown = rows.slice(first, last);
  const draggedKey = dragState.drag === null ? null : 'map' in dragState.drag ? mapKey(dragState.drag.map) : folderKey(dragState.drag.folder);

  return (
    <div
      ref={scrollRef}
      className={`qv-lib__scroll${topLevelTarget ? ' is-drop-target' : ''}`}
      {...{ [TOP_LEVEL_ATTR]: '' }}
      onClick={(e) => {
        if (!(e.target instanceof Element) || e.target.closest(`[${ROW_ATTR}]`)) return;
        sidebar.selectFolder(null);
      }}
    >
      {rows.length === 0 && emptyText !== '' ? <p className="qv-lib__empty">{emptyText}</p> : null}
      <div className="qv-lib__rows" role="tree" aria-label={t('lib.title')} style={{ height: rows.length * ROW_HEIGHT }}>
        {shown.map((row, i) => {
          const index = first + i;
          if (row.kind === 'trash') {
            return <TrashRow key={row.key} index={index} row={row} actions={actions} name={trashItemName(row.item, titleOf)} />;
          }
          if (row.kind === 'folder') {
            return (
              <FolderRow
                key={row.key}
                index={index}
                path={row.path}
                depth={row.depth}
                expanded={row.expanded}
                selected={selected === row.path}
                renaming={renameKey === row.key}
                dropTarget={dragState.target === row.path && dragState.drag !== null}
                dragged={draggedKey === row.key}
                actions={actions}
                dragger={dragger}
              />
            );
          }
          const current = row.entry.id === openId;
          return (
            <MapRow
              key={row.key}
              index={index}
              entry={row.entry}
              title={titleOf(row.entry)}
              depth={row.depth}
              current={current}
              selected={current && (inSearch || selected === null)}
              renaming={renameKey === row.key}
              dragged={draggedKey === row.key}
              actions={actions}
              dragger={dragger}
            />
          );
        })}
      </div>
    </div>
  );
}

const rowStyle = (index: number, depth: number): CSSProperties =>
  ({ transform: `translateY(${index * ROW_HEIGHT}px)`, '--qv-lib-depth': depth }) as CSSProperties;

const rowClass = (kind: string, states: Readonly<Record<string, boolean>>): string =>
  ['qv-librow', `qv-librow--${kind}`, ...Object.keys(states).filter((k) => states[k])].join(' ');

/** What every row of the tree carries: its place, its level, and the press that may start a drag. */
function treeRowProps(index: number, depth: number, item: DragItem | null, dragger: RowDragController) {
  return {
    style: rowStyle(index, depth),
    role: 'treeitem',
    'aria-level': depth + 1,
    [ROW_ATTR]: '',
    onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
      if (item) dragger.pointerDown(e.nativeEvent, item, e.currentTarget);
    },
  };
}

/** Opens the row's menu: below its More button when pressed, at the pointer on a context click. */
function useRowMenu(items: () => RowMenuItem[], label: string) {
  const moreRef = useRef<HTMLButtonElement>(null);
  const onMore = (e: ReactMouseEvent): void => {
    e.stopPropagation();
    if (moreRef.current) openRowMenuBelow(moreRef.current, items(), label);
  };
  const onContextMenu = (e: ReactMouseEvent): void => {
    e.preventDefault();
    openRowMenu(e.clientX, e.clientY, items(), label, moreRef.current);
  };
  return { moreRef, onMore, onContextMenu };
}

function MoreButton(props: { readonly moreRef: RefObject<HTMLButtonElement | null>; readonly onClick: (e: ReactMouseEvent) => void }) {
  const t = useTranslate();
  return (
    <button
      type="button"
      ref={props.moreRef}
      className="qv-librow__more"
      aria-label={t('lib.more')}
      title={t('lib.more')}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={props.onClick}
    >
      <Ellipsis aria-hidden="true" />
    </button>
  );
}

interface FolderRowProps {
  readonly index: number;
  readonly path: string;
  readonly depth: number;
  readonly expanded: boolean;
  readonly selected: boolean;
  readonly renaming: boolean;
  readonly dropTarget: boolean;
  readonly dragged: boolean;
  readonly actions: LibraryActions;
  readonly dragger: RowDragController;
}

const FolderRow = memo(function FolderRow(props: FolderRowProps) {
  const { index, path, depth, expanded, selected, renaming, dropTarget, dragged, actions, dragger } = props;
  const name = lastPart(path);
  const menu = useRowMenu(() => folderMenu(actions, path), name);
  return (
    <div
      className={rowClass('folder', { 'is-expanded': expanded, 'is-selected': selected, 'is-drop-target': dropTarget, 'is-dragging': dragged })}
      aria-expanded={expanded}
      aria-selected={selected}
      {...{ [FOLDER_ATTR]: path }}
      {...treeRowProps(index, depth, renaming ? null : { folder: path }, dragger)}
      onContextMenu={menu.onContextMenu}
    >
      {renaming ? (
        <RenameField name={name} onDone={(next) => (next === null ? undefined : actions.renameFolder(path, next))} actions={actions}>
          <FolderIcons expanded={expanded} />
        </RenameField>
      ) : (
        <button
          type="button"
          className="qv-librow__main"
          aria-label={name}
          onClick={() => {
            if (!dragger.clickAllowed()) return;
            actions.sidebar.selectFolder(path);
            actions.sidebar.toggleFolder(path);
          }}
        >
          <FolderIcons expanded={expanded} />
          <span className="qv-librow__title">{name}</span>
        </button>
      )}
      {renaming ? null : <MoreButton moreRef={menu.moreRef} onClick={menu.onMore} />}
    </div>
  );
});

function FolderIcons({ expanded }: { readonly expanded: boolean }) {
  return (
    <>
      <ChevronRight className={`qv-librow__chev${expanded ? ' is-open' : ''}`} aria-hidden="true" />
      <Folder className="qv-librow__icon" aria-hidden="true" />
    </>
  );
}

interface MapRowProps {
  readonly index: number;
  readonly entry: IndexedMap;
  readonly title: string;
  readonly depth: number;
  readonly current: boolean;
  readonly selected: boolean;
  readonly renaming: boolean;
  readonly dragged: boolean;
  readonly actions: LibraryActions;
  readonly dragger: RowDragController;
}

const MapRow = memo(function MapRow(props: MapRowProps) {
  const { index, entry, title, depth, current, selected, renaming, dragged, actions, dragger } = props;
  const t = useTranslate();
  const menu = useRowMenu(() => mapMenu(actions, entry), title);
  return (
    <div
      className={rowClass('map', { 'is-current': current, 'is-selected': selected, 'is-dragging': dragged })}
      aria-selected={selected}
      aria-current={current ? 'page' : undefined}
      data-map={entry.id}
      {...treeRowProps(index, depth, renaming ? null : { map: entry.id, dir: entryDir(entry) }, dragger)}
      onContextMenu={menu.onContextMenu}
    >
      {renaming ? (
        <RenameField name={title} onDone={(next) => (next === null ? undefined : actions.renameMap(entry.id, next))} actions={actions}>
          <MapIcons />
        </RenameField>
      ) : (
        <button
          type="button"
          className="qv-librow__main"
          onClick={() => {
            if (dragger.clickAllowed()) void actions.openFromRow(entry.id);
          }}
        >
          <MapIcons />
          <span className="qv-librow__title">{title}</span>
          {entry.pinned ? <Pin className="qv-librow__pin" role="img" aria-label={t('lib.pinned')} /> : null}
        </button>
      )}
      {renaming ? null : <MoreButton moreRef={menu.moreRef} onClick={menu.onMore} />}
    </div>
  );
});

function MapIcons() {
  return (
    <>
      <span className="qv-librow__chev" aria-hidden="true" />
      <Network className="qv-librow__icon" aria-hidden="true" />
    </>
  );
}

const TrashRow = memo(function TrashRow(props: {
  readonly index: number;
  readonly row: Extract<SidebarRow, { kind: 'trash' }>;
  readonly name: string;
  readonly actions: LibraryActions;
}) {
  const { index, row, name, actions } = props;
  const menu = useRowMenu(() => trashMenu(actions, row.item), name);
  return (
    <div
      className={`qv-librow qv-librow--trash qv-librow--${row.item.kind}`}
      style={rowStyle(index, 0)}
      role="treeitem"
      aria-level={1}
      {...{ [ROW_ATTR]: '' }}
      onContextMenu={menu.onContextMenu}
    >
      <span className="qv-librow__main">
        {row.item.kind === 'folder' ? <Folder className="qv-librow__icon" aria-hidden="true" /> : <Network className="qv-librow__icon" aria-hidden="true" />}
        <span className="qv-librow__title">{name}</span>
      </span>
      <MoreButton moreRef={menu.moreRef} onClick={menu.onMore} />
    </div>
  );
});

/**
 * The name being edited in place: focused with all text selected; Enter or leaving commits, Escape
 * cancels, the first of these ends it. An empty or unchanged name changes nothing.
 */
function RenameField(props: {
  readonly name: string;
  readonly onDone: (name: string | null) => unknown;
  readonly actions: LibraryActions;
  readonly children: ReactNode;
}) {
  const { name, onDone, actions } = props;
  const t = useTranslate();
  const ref = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  useLayoutEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const end = (commit: boolean): void => {
    if (ended.current) return;
    ended.current = true;
    const next = ref.current?.value.trim() ?? '';
    actions.sidebar.startRename(null);
    onDone(commit && next !== '' && next !== name ? next : null);
  };
  return (
    <span className="qv-librow__main">
      {props.children}
      <input
        ref={ref}
        className="qv-librow__input"
        aria-label={t('lib.nameAria')}
        defaultValue={name}
        autoComplete="off"
        spellCheck={false}
        onPointerDown={(e) => e.stopPropagation()}
        onKeyDown={(e: ReactKeyboardEvent<HTMLInputElement>) => {
          if (isComposingEvent(e.nativeEvent)) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            end(true);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            end(false);
          }
        }}
        onBlur={() => end(true)}
      />
    </span>
  );
}

export type { DragItem };
