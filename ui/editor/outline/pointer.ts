// What the pointer does in the outline: chevrons fold, task boxes toggle without touching the
// selection, icons open links and notes, a press on a title edits it at the character under the
// pointer, a press elsewhere on a row selects, and a press on a row's handle arms a row drag. The
// drag finds its place from the row order and the rows' positions, so it can scroll past rows
// that have no element yet.
import { editorServices, type ActionContext } from '../actions';
import { LABELS, safeLinkTarget, startEditing, stopEditing, type Caret } from '../commands';
import { clickSelect } from '../map/pointerSelection';
import type { ViewStore } from '../map/viewStore';
import { topLevelIds, type DocumentStore } from '../model';
import { topicMenuItems } from '../overlays/mapMenus';
import { openContextMenu } from '../overlays/menuStores';
import { followDrag, moveDropped } from '../map/dragGesture';
import type { OutlineBinding } from './binding';
import { dropIndicatorAt, outlineDropTarget, subtreeRanges, type OutlineDropPlace, type RowRanges } from './dropTarget';

/** A press on a handle must move this far before it drags a row. */
export const ROW_DRAG_THRESHOLD = 4;
/** Within this distance of the outline's top or bottom edge a drag scrolls … */
export const SCROLL_ZONE = 40;
/** … by this much per pointer move. */
export const SCROLL_STEP = 12;
/** The ghost's top-left corner sits this far left of and above the pointer. */
const GHOST_X = 24;
const GHOST_Y = 14;

const EDITABLE = '[contenteditable]:not([contenteditable="false"])';

export interface OutlinePointerOptions {
  readonly store: DocumentStore;
  readonly view: ViewStore;
  readonly binding: OutlineBinding;
  /** Where the link and inspector services are found (the page's services unless given). */
  readonly services?: ActionContext;
}

interface RowDrag {
  readonly ids: string[];
  readonly ranges: RowRanges;
  readonly ghost: HTMLElement;
  readonly indicator: HTMLElement;
  readonly unhook: () => void;
  readonly marked: Set<HTMLElement>;
  place: OutlineDropPlace | null;
}

/** Installs the outline's pointer handling; the returned function removes all of it. */
export function installOutlinePointer(options: OutlinePointerOptions): () => void {
  const { store, view, binding } = options;
  const services = options.services ?? editorServices;
  const { outline, column } = binding.elements;
  let consumed = false;
  let endGesture: (() => void) | null = null;

  const rowOf = (target: Element): HTMLElement | null => {
    const el = target.closest<HTMLElement>('.qv-row[data-row]');
    return el && column.contains(el) ? el : null;
  };
  const consume = (event: Event): void => {
    event.preventDefault();
    consumed = true;
  };
  const endEditing = (): void => {
    if (store.selection.editingId !== null) stopEditing(store);
  };

  const onPointerDown = (event: PointerEvent): void => {
    consumed = false;
    const target = event.target;
    if (!(target instanceof Element) || endGesture) return;
    if (target.closest('.qv-ui')) return;
    const editable = target.closest(EDITABLE);
    if (editable && !editable.classList.contains('is-armed')) return;
    const row = rowOf(target);
    if (!row) {
      endEditing();
      return;
    }
    const id = row.getAttribute('data-row')!;
    const topic = store.doc.nodes.get(id);
    if (!topic) return;
    const primary = event.button === 0;
    const toggle = event.metaKey || event.ctrlKey;

    if (target.closest('[data-toggle]')) {
      consume(event);
      if (topic.childIds.length > 0) {
        store.dispatch({ type: 'node.collapse', id, collapsed: !topic.collapsed }, { label: topic.collapsed ? LABELS.expand : LABELS.collapse });
      }
      return;
    }
    if (target.closest('[data-task]')) {
      consume(event);
      if (topic.task) {
        store.dispatch({ type: 'node.patch', id, patch: { task: { ...topic.task, checked: !topic.task.checked } } }, { label: LABELS.toggleTask });
      }
      return;
    }
    if (primary && target.closest('[data-link]')) {
      consume(event);
      const url = safeLinkTarget(topic.href);
      if (url !== null) services.get('links')?.openLink(url);
      return;
    }
    if (primary && target.closest('[data-notes]')) {
      consume(event);
      store.select([id]);
      services.get('inspector')?.open('notes');
      return;
    }
    if (event.button === 2) {
      if (!store.selection.ids.includes(id)) store.select([id]);
      return;
    }
    if (!primary) return;
    consume(event);
    if (target.closest('[data-handle]')) {
      endEditing();
      if (event.shiftKey || toggle) clickSelect(store, id, { shift: event.shiftKey, toggle }, view.getState().focusRootId);
      else if (!store.selection.ids.includes(id)) store.select([id]);
      armDrag(event, id);
      return;
    }
    const title = target.closest<HTMLElement>('.qv-row__title');
    if (title && !event.shiftKey && !toggle) {
      startEditing(store, id, caretUnder(title, event.clientX, event.clientY));
      return;
    }
    endEditing();
    clickSelect(store, id, { shift: event.shiftKey, toggle }, view.getState().focusRootId);
  };

  // A press handled here must not move the focus or start a text selection.
  const onMouseDown = (event: MouseEvent): void => {
    if (!consumed) return;
    event.preventDefault();
  };

  const onContextMenu = (event: MouseEvent): void => {
    const target = event.target;
    if (!(target instanceof Element) || target.closest('.qv-ui')) return;
    event.preventDefault();
    const id = rowOf(target)?.getAttribute('data-row');
    if (!id || !store.doc.nodes.has(id)) return;
    if (!store.selection.ids.includes(id)) store.select([id]);
    openContextMenu(event.clientX, event.clientY, topicMenuItems());
  };

  function armDrag(press: PointerEvent, id: string): void {
    endGesture = followDrag<RowDrag>(
      press,
      {
        threshold: ROW_DRAG_THRESHOLD,
        start: () => startDrag(id),
        move: moveDrag,
        finish: finishDrag,
        drop: (d) => {
          if (d.place) moveDropped(store, d.ids, d.place.parentId, d.place.beforeId);
        },
      },
      () => (endGesture = null),
    );
  }

  function startDrag(id: string): RowDrag | null {
    if (!store.selection.ids.includes(id)) store.select([id]);
    binding.flush();
    const rows = binding.rows();
    const ids = topLevelIds(store.doc, store.selection.ids).filter((x) => x !== rows.rootId);
    const pressed = binding.rowElement(id);
    if (ids.length === 0 || !pressed) return null;
    const ranges = subtreeRanges(rows, ids);
    const marked = new Set<HTMLElement>();
    // Rows that get elements while the drag scrolls are marked as they come.
    const mark = (rowId: string, el: HTMLElement): void => {
      const i = binding.rows().indexOf(rowId);
      if (!ranges.some((r) => i >= r[0] && i < r[1])) return;
      el.setAttribute('data-dragging', '');
      marked.add(el);
    };
    const ghost = pressed.cloneNode(true) as HTMLElement;
    ghost.classList.remove('is-selected', 'is-editing', 'is-current', 'is-changed');
    ghost.classList.add('qv-row--ghost');
    ghost.removeAttribute('id');
    ghost.removeAttribute('data-dragging');
    ghost.setAttribute('aria-hidden', 'true');
    ghost.style.transform = '';
    ghost.style.width = `${pressed.offsetWidth}px`;
    for (const inner of ghost.querySelectorAll('[contenteditable]')) inner.removeAttribute('contenteditable');
    const indicator = document.createElement('div');
    indicator.className = 'qv-outline__drop';
    indicator.hidden = true;
    column.append(indicator);
    document.body.append(ghost);
    const unhook = binding.onRowElement(mark);
    return { ids, ranges, ghost, indicator, unhook, marked, place: null };
  }

  function moveDrag(drag: RowDrag, event: PointerEvent): void {
    drag.ghost.style.transform = `translate(${event.clientX - GHOST_X}px, ${event.clientY - GHOST_Y}px)`;
    const rows = binding.rows();
    const col = column.getBoundingClientRect();
    const place = outlineDropTarget(store.doc, rows, binding.geometry, drag.ranges, event.clientX - col.left, event.clientY - col.top);
    drag.place = place;
    if (!place) drag.indicator.hidden = true;
    else {
      const at = dropIndicatorAt(place, rows, binding.geometry, drag.ranges);
      drag.indicator.hidden = false;
      drag.indicator.style.left = `${at.x}px`;
      drag.indicator.style.top = `${at.y}px`;
    }
    const box = outline.getBoundingClientRect();
    if (event.clientY < box.top + SCROLL_ZONE) outline.scrollTop -= SCROLL_STEP;
    else if (event.clientY > box.bottom - SCROLL_ZONE) outline.scrollTop += SCROLL_STEP;
  }

  function finishDrag(drag: RowDrag): void {
    drag.unhook();
    drag.ghost.remove();
    drag.indicator.remove();
    for (const el of drag.marked) el.removeAttribute('data-dragging');
  }

  outline.addEventListener('pointerdown', onPointerDown);
  outline.addEventListener('mousedown', onMouseDown, true);
  outline.addEventListener('contextmenu', onContextMenu);
  return () => {
    endGesture?.();
    outline.removeEventListener('pointerdown', onPointerDown);
    outline.removeEventListener('mousedown', onMouseDown, true);
    outline.removeEventListener('contextmenu', onContextMenu);
  };
}

/** The caret offset under a point inside a title, or "end" when the point is not over its text. */
function caretUnder(title: HTMLElement, x: number, y: number): Caret {
  const doc = title.ownerDocument;
  let node: Node | null = null;
  let offset = 0;
  if (typeof doc.caretPositionFromPoint === 'function') {
    const p = doc.caretPositionFromPoint(x, y);
    node = p?.offsetNode ?? null;
    offset = p?.offset ?? 0;
  } else if (typeof doc.caretRangeFromPoint === 'function') {
    const r = doc.caretRangeFromPoint(x, y);
    node = r?.startContainer ?? null;
    offset = r?.startOffset ?? 0;
  }
  if (node === null || !title.contains(node)) return 'end';
  const text = doc.createRange();
  text.selectNodeContents(title);
  const over = [...text.getClientRects()].some((r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom);
  if (!over) return 'end';
  const before = doc.createRange();
  before.selectNodeContents(title);
  before.setEnd(node, offset);
  return before.toString().replace(/\u200b/g, '').length;
}
