// Binds the document store and the view store to the outline's column: keeps the row order in
// step with the document, gives elements only to the rows near the viewport (and to the row whose
// title is live), puts the title editor into the right row, reveals the anchor's row, keeps the
// keyboard focus and the active descendant, and offers the outline actions their service. A map
// of a hundred thousand topics thus costs a few dozen row elements.
import { provideService, type OutlineService } from '../actions';
import { currentTitleElement } from '../commands';
import { caretOffset, caretOnFirstLine, caretOnLastLine, selectedLength, TitleEditor } from '../map/titleEditor';
import { liveTitleTopic } from '../map/mapTitles';
import { titleTextOf, topicElementId } from '../map/topicElement';
import type { ViewStore } from '../map/viewStore';
import type { DocumentStore, Selection } from '../model';
import {
  outlineBackspace,
  outlineDeleteRowKeepChildren,
  outlineEditEnd,
  outlineIndent,
  outlineLeft,
  outlineMove,
  outlineReturn,
  outlineRight,
  outlineStep,
  type OutlineEditing,
  type OutlineEnv,
} from './commands';
import { RowGeometry } from './geometry';
import { createRowElement, titleElementOf, updateRowElement, type RowState } from './rowElement';
import { OutlineRows } from './rows';

/** Rows get elements this far above and below the viewport, in pixels. */
export const OVERSCAN = 240;

export interface OutlineElements {
  /** "qv-outline": the scrolling element. */
  readonly outline: HTMLElement;
  /** "qv-outline__col": the tree that holds the rows. */
  readonly column: HTMLElement;
}

export interface OutlineBinding {
  readonly elements: OutlineElements;
  /** The rows of the current document (pending changes applied first). */
  rows(): OutlineRows;
  readonly geometry: RowGeometry;
  /** The element of a row that has one. */
  rowElement(id: string): HTMLElement | undefined;
  /** Calls `fn` for every row element as it is made, and at once for those that exist. */
  onRowElement(fn: (id: string, el: HTMLElement) => void): () => void;
  /** Applies a pending change now. */
  flush(): void;
  /** Gives elements to the rows that the viewport shows now (after a scroll). */
  render(): void;
  dispose(): void;
}

interface Shown {
  readonly el: HTMLElement;
  state: RowState;
}

let active: OutlineBinding | null = null;

/** The outline shown now, if any: the page's file drop asks it for the row or slot at a point. */
export function activeOutline(): OutlineBinding | null {
  return active;
}

/**
 * What the outline knew when it was last left: its rows (with their index) and the heights its
 * rows measured. Shown again on the same map, the outline follows them to the current document
 * instead of walking the whole tree and measuring every row anew.
 */
let left: { readonly store: DocumentStore; readonly rows: OutlineRows; readonly geometry: RowGeometry } | null = null;

export function bindOutline(store: DocumentStore, view: ViewStore, els: OutlineElements): OutlineBinding {
  const { outline, column } = els;
  const kept = left !== null && left.store === store && left.rows.doc.id === store.doc.id ? left : null;
  left = null;
  const geometry = kept?.geometry ?? new RowGeometry();
  const shown = new Map<string, Shown>();
  const rowHooks = new Set<(id: string, el: HTMLElement) => void>();
  let rows = kept ? kept.rows.follow(store.doc, view.getState().focusRootId) : OutlineRows.of(store.doc, view.getState().focusRootId);
  let editor: TitleEditor | null = null;
  let pending = false;
  let alive = true;
  let viewHeight = outline.clientHeight;
  /**
   * The outline's scroll position as last read or written. Reading it from the element after a
   * write lays the page out on the spot, and a key that adds a row then lays it out twice (once
   * more when the new title takes the focus); every scroll that we do not make ourselves is followed
   * by a scroll event, which reads it again and renders.
   */
  let scrollY = outline.scrollTop;
  const scrollTo = (y: number): void => {
    outline.scrollTop = y;
    scrollY = outline.scrollTop;
  };
  /** Where the column starts inside the scrolled content (its margin). */
  let columnTop = column.offsetTop;
  let hitsOf: readonly string[] | null = null;
  let hits = new Set<string>();
  /** A row to bring into view at the next render (the anchor, or the row being edited). */
  let revealWanted: { id: string; middle: boolean } | null = null;

  const currentRows = (): OutlineRows => {
    const before = rows;
    rows = rows.follow(store.doc, view.getState().focusRootId);
    const at = rows.splicedAt(before.ids);
    geometry.setRows(rows.ids, at === null ? null : { from: before.ids, at });
    return rows;
  };

  const stateOf = (id: string, depth: number, sel: Selection, selected: ReadonlySet<string>, current: string | null): RowState => ({
    topic: store.doc.nodes.get(id)!,
    depth,
    selected: selected.has(id),
    editing: sel.editingId === id,
    hit: hits.has(id),
    current: current === id,
  });

  /** Scrolls so that row i is inside the viewport, by the nearest edge (or into the middle). */
  const reveal = (id: string, middle = false): void => {
    const i = rows.indexOf(id);
    if (i < 0) return;
    // The column may sit below the outline's top edge (its margin).
    const top = geometry.top(i) + columnTop;
    const bottom = top + geometry.height(i);
    const h = viewHeight;
    const at = scrollY;
    if (middle) scrollTo(Math.max(0, top - (h - (bottom - top)) / 2));
    else if (top < at) scrollTo(top);
    else if (bottom > at + h) scrollTo(bottom - h);
  };

  /** What the shown rows were last written for: when only the scroll position changed, they are kept as they are. */
  let written: { sel: Selection; hits: readonly string[]; current: string | null; rows: OutlineRows } | null = null;

  const render = (): void => {
    if (!alive) return;
    currentRows();
    const sel = store.selection;
    const v = view.getState();
    if (v.hitIds !== hitsOf) {
      hitsOf = v.hitIds;
      hits = new Set(v.hitIds);
    }
    const current = v.searchOpen ? (v.hitIds[v.hitIndex] ?? null) : null;
    const kept = written !== null && written.rows === rows && written.sel === sel && written.hits === v.hitIds && written.current === current;
    written = { sel, hits: v.hitIds, current, rows };
    const selected = kept ? null : new Set(sel.ids);
    const live = liveTitleTopic(sel);
    const height = `${geometry.total}px`;
    if (column.style.height !== height) column.style.height = height;
    if (revealWanted) {
      reveal(revealWanted.id, revealWanted.middle);
      revealWanted = null;
    }
    const scrollTop = scrollY - columnTop;
    const first = geometry.rowAt(scrollTop - OVERSCAN);
    const last = geometry.rowAt(scrollTop + viewHeight + OVERSCAN);
    const wanted: number[] = [];
    for (let i = first; i <= last && i < rows.length; i++) wanted.push(i);
    const liveRow = live === null ? -1 : rows.indexOf(live);
    if (liveRow >= 0 && (liveRow < first || liveRow > last)) wanted.push(liveRow);
    wanted.sort((a, b) => a - b);

    const keep = new Set<string>();
    const order: HTMLElement[] = [];
    for (const i of wanted) {
      const id = rows.ids[i]!;
      keep.add(id);
      const had = shown.get(id);
      if (had && kept) {
        order.push(had.el);
        continue;
      }
      const next = stateOf(id, rows.depthAt(i), sel, selected ?? new Set(sel.ids), current);
      if (!had) {
        const el = createRowElement(next);
        shown.set(id, { el, state: next });
        order.push(el);
        sizes?.observe(el);
        for (const hook of rowHooks) hook(id, el);
      } else {
        if (!sameState(had.state, next)) updateRowElement(had.el, next, had.state);
        had.state = next;
        order.push(had.el);
      }
    }
    for (const [id, s] of shown) {
      if (keep.has(id)) continue;
      sizes?.unobserve(s.el);
      s.el.remove();
      shown.delete(id);
    }
    placeInOrder(column, order);
    if (!kept) syncTitle(sel, live);
    place(wanted);
    writeActiveDescendant(sel);
  };

  /**
   * Puts the rows at their tops. A row is moved by its transform, not its top: a row added above
   * moves every row below it, and a moved top lays each of them out and paints it again, where a
   * moved transform only shifts what was drawn.
   */
  const place = (wanted: readonly number[]): void => {
    for (const i of wanted) {
      const s = shown.get(rows.ids[i]!);
      if (!s) continue;
      const at = `translateY(${geometry.top(i)}px)`;
      if (s.el.style.transform !== at) s.el.style.transform = at;
    }
  };

  // Rows are measured once laid out, in the same frame: a row whose height differs from the one
  // assumed moves the rows below it, and the rows above the viewport keep what the user reads in place.
  const sizes =
    typeof ResizeObserver === 'function'
      ? new ResizeObserver((entries) => {
          if (!alive) return;
          // Called once the page is laid out: the position read here costs nothing.
          scrollY = outline.scrollTop;
          const scrollTop = scrollY - columnTop;
          const anchorRow = geometry.rowAt(scrollTop);
          const anchorTop = geometry.top(anchorRow);
          let changed = false;
          for (const e of entries) {
            const el = e.target as HTMLElement;
            const id = el.getAttribute('data-row');
            if (id === null || shown.get(id)?.el !== el) continue;
            const h = e.borderBoxSize?.[0]?.blockSize ?? el.offsetHeight;
            changed = geometry.measure(id, h) || changed;
          }
          if (!changed) return;
          column.style.height = `${geometry.total}px`;
          place([...shown.keys()].map((id) => rows.indexOf(id)).filter((i) => i >= 0));
          const shift = geometry.top(anchorRow) - anchorTop;
          if (shift !== 0) scrollTo(scrollY + shift);
        })
      : null;

  const syncTitle = (sel: Selection, live: string | null): void => {
    const row = live === null ? undefined : shown.get(live);
    const span = row ? titleElementOf(row.el) : null;
    let previous: TitleEditor | null = null;
    if (editor && editor.element !== span) {
      previous = editor;
      previous.release();
      editor = null;
    }
    if (span !== null && live !== null) {
      editor ??= new TitleEditor(span, store, { caretAfterFrame: true });
      editor.show(live, sel.editingId !== live);
    }
    // Made plain only once the new field holds the focus (see the map's titles).
    if (previous !== null) {
      const old = previous;
      if (editor !== null) editor.whenCaretPlaced(() => old.dispose());
      else old.dispose();
    }
  };

  const writeActiveDescendant = (sel: Selection): void => {
    const anchor = sel.anchorId;
    if (anchor !== null && sel.editingId === null && shown.has(anchor)) column.setAttribute('aria-activedescendant', topicElementId(anchor, 'r'));
    else column.removeAttribute('aria-activedescendant');
  };

  const show = (): void => {
    pending = false;
    render();
  };
  const flush = (): void => {
    if (pending) show();
  };
  const schedule = (): void => {
    if (pending) return;
    pending = true;
    queueMicrotask(flush);
  };

  const unsubscribeStore = store.subscribe((state, prev) => {
    const sel = state.selection;
    const anchor = sel.anchorId;
    const moved = anchor !== prev.selection.anchorId;
    if (moved && sel.editingId === null) {
      // The focus keeper: a new anchor with nothing focused gives the column the keys.
      const active = document.activeElement;
      if (active === null || active === document.body) column.focus({ preventScroll: true });
    }
    const target = sel.editingId ?? (moved ? anchor : null);
    if (target !== null && (moved || sel.editingId !== prev.selection.editingId)) revealWanted = { id: target, middle: false };
    schedule();
  });
  const unsubscribeView = view.subscribe((state, prev) => {
    if (state.focusRootId !== prev.focusRootId || state.hitIds !== prev.hitIds || state.hitIndex !== prev.hitIndex || state.searchOpen !== prev.searchOpen) {
      schedule();
    }
  });
  const onScroll = (): void => {
    scrollY = outline.scrollTop;
    render();
  };
  outline.addEventListener('scroll', onScroll, { passive: true });
  const observer =
    typeof ResizeObserver === 'function'
      ? new ResizeObserver(() => {
          if (outline.clientHeight === viewHeight && column.offsetTop === columnTop) return;
          viewHeight = outline.clientHeight;
          columnTop = column.offsetTop;
          render();
        })
      : null;
  observer?.observe(outline);

  // The outline opens with the anchor's row in the middle.
  const anchor = store.selection.editingId ?? store.selection.anchorId;
  if (anchor !== null) revealWanted = { id: anchor, middle: true };
  render();

  const env = (): OutlineEnv => ({ store, focusRootId: view.getState().focusRootId, rows: currentRows() });
  const editing = (): OutlineEditing | null => {
    const id = store.selection.editingId;
    const title = currentTitleElement();
    if (id === null || title === null || title.id !== id || !title.element.isConnected) return null;
    const start = caretOffset(title.element);
    return { id, text: titleTextOf(title.element), start, end: start + selectedLength(title.element.ownerDocument) };
  };
  const atLine = (up: boolean): boolean => {
    const title = currentTitleElement();
    if (!title) return true;
    return up ? caretOnFirstLine(title.element) : caretOnLastLine(title.element);
  };
  const service: OutlineService = {
    return: () => outlineReturn(env(), editing()),
    backspace: () => outlineBackspace(env(), editing()),
    indent: () => outlineIndent(env(), editing(), false),
    outdent: () => outlineIndent(env(), editing(), true),
    up: () => outlineStep(env(), editing(), -1, atLine(true)),
    down: () => outlineStep(env(), editing(), 1, atLine(false)),
    deleteRowKeepChildren: () => outlineDeleteRowKeepChildren(env(), editing()),
    moveUp: () => outlineMove(env(), editing(), -1),
    moveDown: () => outlineMove(env(), editing(), 1),
    left: () => outlineLeft(env()),
    right: () => outlineRight(env()),
    editEnd: () => outlineEditEnd(env()),
  };
  const withdrawOutline = provideService('outline', service);
  const withdrawReveal = provideService('reveal', {
    showTopic: (id) => {
      revealWanted = { id, middle: false };
      schedule();
    },
  });

  const binding: OutlineBinding = {
    elements: els,
    rows: currentRows,
    geometry,
    rowElement: (id) => shown.get(id)?.el,
    onRowElement(fn) {
      rowHooks.add(fn);
      for (const [id, s] of shown) fn(id, s.el);
      return () => rowHooks.delete(fn);
    },
    flush,
    render,
    dispose() {
      alive = false;
      withdrawReveal();
      withdrawOutline();
      observer?.disconnect();
      sizes?.disconnect();
      outline.removeEventListener('scroll', onScroll);
      unsubscribeStore();
      unsubscribeView();
      editor?.dispose();
      editor = null;
      for (const s of shown.values()) s.el.remove();
      shown.clear();
      column.removeAttribute('aria-activedescendant');
      if (active === binding) active = null;
      left = { store, rows, geometry };
    },
  };
  active = binding;
  return binding;
}

function sameState(a: RowState, b: RowState): boolean {
  return (
    a.topic === b.topic &&
    a.depth === b.depth &&
    a.selected === b.selected &&
    a.editing === b.editing &&
    a.hit === b.hit &&
    a.current === b.current
  );
}

/**
 * Puts the row elements into the column in row order, moving only the rows that are out of place:
 * a row taken out and put back is styled and laid out anew, and a key that adds one row would
 * otherwise rebuild every row above it. A row that holds the focus is never moved (taking a focused
 * element out of the page ends its editing): the others go around it.
 */
function placeInOrder(column: HTMLElement, order: readonly HTMLElement[]): void {
  let inOrder = true;
  let prev: Element | null = null;
  for (const el of order) {
    if (el.parentNode !== column || (prev !== null && !follows(prev, el))) {
      inOrder = false;
      break;
    }
    prev = el;
  }
  if (inOrder) return;
  const active = column.ownerDocument.activeElement;
  // The row that stays where it is: the focused one, else the first one already in the column.
  let pinned = order.findIndex((el) => el.parentNode === column && active !== null && el.contains(active));
  if (pinned < 0) pinned = order.findIndex((el) => el.parentNode === column);
  if (pinned < 0) {
    column.append(...order);
    return;
  }
  for (let i = pinned - 1; i >= 0; i--) {
    const el = order[i]!;
    const next = order[i + 1]!;
    if (nextRowOf(el) !== next || el.parentNode !== column) next.before(el);
  }
  for (let i = pinned + 1; i < order.length; i++) {
    const el = order[i]!;
    const before = order[i - 1]!;
    if (nextRowOf(before) !== el || el.parentNode !== column) before.after(el);
  }
}

/** The next row element after a row in the column (skipping the drop indicator). */
function nextRowOf(el: Element): Element | null {
  let next = el.nextElementSibling;
  while (next !== null && !next.hasAttribute('data-row')) next = next.nextElementSibling;
  return next;
}

/** `b` comes after `a` among the column's children. */
function follows(a: Element, b: Element): boolean {
  return (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}
