// What the pointer does on the map: selecting by click, Shift-click, Cmd/Ctrl-click and the
// selection rectangle, dragging topics to a new place, folding, the task box, link and notes icons,
// double-click to edit or fit, the topic and background menus; plus the map's keyboard focus, its
// active descendant and the spatial navigation service for the arrow keys.
import { provideService, editorServices, type ActionContext } from '../actions';
import { LABELS, safeLinkTarget, startEditing, stopEditing, toggleTask } from '../commands';
import { subtreeIds, topLevelIds, type DocumentStore } from '../model';
import { mapBackgroundMenuItems, topicMenuItems } from '../overlays/mapMenus';
import { openContextMenu } from '../overlays/menuStores';
import { followDrag, moveDropped } from './dragGesture';
import { indicatorBar, mapDropTarget, type DropPlace } from './dropTargets';
import type { MapBinding } from './mapBinding';
import { clickSelect, rectHits, withHits } from './pointerSelection';
import { clearPlacement, type MapRenderer } from './renderer';
import { spatialTarget } from './spatial';
import { topicElementId } from './topicElement';
import type { ViewStore } from './viewStore';
import { IDENTITY, toWorldPoint } from './zoomMath';
import './interaction.css';

export interface MapInteractionOptions {
  readonly store: DocumentStore;
  readonly view: ViewStore;
  readonly renderer: MapRenderer;
  readonly binding: MapBinding;
  /** The "qv-map" element. */
  readonly map: HTMLElement;
  /** Where the link and inspector services are found (the page's services unless given). */
  readonly services?: ActionContext;
}

/** A press must move this far before it drags. */
export const DRAG_THRESHOLD = 4;
/** Within this distance of the map's edge a drag pans the view … */
export const EDGE_ZONE = 40;
/** … by this much per pointer move. */
export const EDGE_PAN = 12;

const EDITABLE = '[contenteditable]:not([contenteditable="false"])';

/** Installs the map's pointer handling; the returned function removes all of it. */
export function installMapInteraction(options: MapInteractionOptions): () => void {
  const { store, view, renderer, binding, map } = options;
  const services = options.services ?? editorServices;
  const focusRoot = (): string | null => view.getState().focusRootId;
  const overlay = (): HTMLElement => renderer.overlayLayer ?? map;
  const transform = () => renderer.zoom?.get() ?? IDENTITY;
  let consumedPress = false;
  let endGesture: (() => void) | null = null;

  const nodeOf = (target: Element): HTMLElement | null => {
    const el = target.closest<HTMLElement>('.qv-node[data-id]');
    return el && !el.classList.contains('qv-drag-ghost') && map.contains(el) ? el : null;
  };
  const consume = (event: Event): void => {
    event.preventDefault();
    consumedPress = true;
  };

  const onPointerDown = (event: PointerEvent): void => {
    consumedPress = false;
    const target = event.target;
    if (!(target instanceof Element) || endGesture) return;
    if (target.closest('.qv-ui')) return;
    const editable = target.closest(EDITABLE);
    if (editable && !editable.classList.contains('is-armed')) return;
    const primary = event.button === 0;
    const toggle = event.metaKey || event.ctrlKey;
    const sel = store.selection;

    const fold = target.closest('[data-fold]');
    if (fold) {
      consume(event);
      const id = fold.getAttribute('data-fold')!;
      const t = store.doc.nodes.get(id);
      if (t) store.dispatch({ type: 'node.collapse', id, collapsed: !t.collapsed }, { label: t.collapsed ? LABELS.expand : LABELS.collapse });
      return;
    }
    const node = nodeOf(target);
    if (node && primary && !event.shiftKey && !toggle && sel.editingId === null) {
      const id = node.getAttribute('data-id')!;
      if (target.closest('[data-task]')) {
        consume(event);
        store.select([id]);
        toggleTask({ store, focusRootId: focusRoot() });
        return;
      }
      const link = target.closest('[data-link]');
      if (link) {
        consume(event);
        const url = safeLinkTarget(store.doc.nodes.get(id)?.href);
        if (url !== null) services.get('links')?.openLink(url);
        return;
      }
      if (target.closest('[data-notes]')) {
        consume(event);
        store.select([id]);
        services.get('inspector')?.open('notes');
        return;
      }
    }
    if (node) {
      const id = node.getAttribute('data-id')!;
      if (event.button === 2) {
        if (!sel.ids.includes(id)) store.select([id]);
        return;
      }
      if (!primary) return;
      consume(event);
      if (sel.editingId !== null && sel.editingId !== id) stopEditing(store);
      const oneOfSeveral = sel.ids.length > 1 && sel.ids.includes(id);
      if (!(oneOfSeveral && !event.shiftKey && !toggle)) clickSelect(store, id, { shift: event.shiftKey, toggle }, focusRoot());
      if (!event.shiftKey && !toggle) armDrag(event, id, oneOfSeveral);
      return;
    }
    if (target.closest('.qv-hit') || !primary) return;
    if (sel.editingId !== null) stopEditing(store);
    if (event.shiftKey || toggle) {
      consume(event);
      startMarquee(event);
    }
  };

  // A press this module handled must not reach the pan behaviour, move the focus or select text.
  const onMouseDown = (event: MouseEvent): void => {
    if (!consumedPress) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  // ---------------------------------------------------------------------------------------------
  // Topic drag

  function armDrag(press: PointerEvent, id: string, oneOfSeveral: boolean): void {
    const grabWorld = renderer.toWorld(press.clientX, press.clientY, map);
    endGesture = followDrag<Drag>(
      press,
      {
        threshold: DRAG_THRESHOLD,
        start: () => startDrag(id, grabWorld),
        move: moveDrag,
        finish: finishDrag,
        drop: (d) => {
          if (d.place) moveDropped(store, d.ids, d.place.parentId, d.place.beforeId);
        },
        // A click on one of several selected topics selects it alone.
        click: (event) => {
          if (oneOfSeveral && !event.shiftKey && !event.ctrlKey && !event.metaKey) store.select([id]);
        },
      },
      () => (endGesture = null),
    );
  }

  interface Drag {
    readonly ids: string[];
    readonly excluded: ReadonlySet<string>;
    readonly marked: HTMLElement[];
    readonly ghost: HTMLElement;
    readonly indicator: HTMLElement;
    /** The grabbed point, relative to the pressed topic's box, in world pixels. */
    readonly grab: { x: number; y: number };
    place: DropPlace | null;
  }

  function startDrag(id: string, grabWorld: { x: number; y: number }): Drag | null {
    if (!store.selection.ids.includes(id)) store.select([id]);
    const doc = store.doc;
    const ids = topLevelIds(doc, store.selection.ids).filter((x) => x !== doc.rootId);
    const pressed = binding.topics.elementOf(id);
    const box = renderer.rectOf(id);
    if (ids.length === 0 || !pressed || !box) return null;
    const excluded = new Set<string>();
    const marked: HTMLElement[] = [];
    for (const top of ids) {
      for (const x of subtreeIds(doc, top)) {
        excluded.add(x);
        const el = binding.topics.elementOf(x);
        if (el) {
          el.setAttribute('data-dragging', '');
          marked.push(el);
        }
      }
    }
    const ghost = pressed.cloneNode(true) as HTMLElement;
    ghost.classList.remove('is-selected');
    ghost.classList.add('qv-drag-ghost');
    ghost.removeAttribute('data-dragging');
    ghost.removeAttribute('id');
    ghost.setAttribute('aria-hidden', 'true');
    ghost.style.opacity = '';
    clearPlacement(ghost);
    for (const inner of ghost.querySelectorAll('[contenteditable]')) inner.removeAttribute('contenteditable');
    const indicator = document.createElement('div');
    indicator.className = 'qv-drop-indicator';
    indicator.hidden = true;
    overlay().append(ghost, indicator);
    map.setAttribute('data-moving', '');
    return { ids, excluded, marked, ghost, indicator, grab: { x: grabWorld.x - box.x, y: grabWorld.y - box.y }, place: null };
  }

  function moveDrag(drag: Drag, event: PointerEvent): void {
    const t = transform();
    const box = map.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    drag.ghost.style.transform = `translate(${x - drag.grab.x * t.k}px, ${y - drag.grab.y * t.k}px) scale(${t.k})`;
    const layout = renderer.layout;
    // The map's box was read before the ghost moved: reading it again would lay the page out now.
    const place = layout ? mapDropTarget(store.doc, layout, drag.excluded, toWorldPoint(x, y, t)) : null;
    drag.place = place;
    const ind = drag.indicator;
    if (!place) ind.hidden = true;
    else {
      const bar = indicatorBar(place.line, t);
      ind.hidden = false;
      ind.style.transform = `translate(${bar.left}px, ${bar.top}px)`;
      ind.style.width = `${bar.width}px`;
      ind.style.height = `${bar.height}px`;
    }
    const dx = x < EDGE_ZONE ? EDGE_PAN : x > box.width - EDGE_ZONE ? -EDGE_PAN : 0;
    const dy = y < EDGE_ZONE ? EDGE_PAN : y > box.height - EDGE_ZONE ? -EDGE_PAN : 0;
    if ((dx !== 0 || dy !== 0) && renderer.zoom) {
      renderer.stopZoomAnimation();
      renderer.zoom.set({ x: t.x + dx, y: t.y + dy, k: t.k });
    }
  }

  function finishDrag(drag: Drag): void {
    drag.ghost.remove();
    drag.indicator.remove();
    for (const el of drag.marked) el.removeAttribute('data-dragging');
    map.removeAttribute('data-moving');
  }

  // ---------------------------------------------------------------------------------------------
  // Selection rectangle

  function startMarquee(press: PointerEvent): void {
    const start = store.selection;
    const from = renderer.toWorld(press.clientX, press.clientY, map);
    const box = map.getBoundingClientRect();
    const x0 = press.clientX - box.left;
    const y0 = press.clientY - box.top;
    const rect = document.createElement('div');
    rect.className = 'qv-marquee';
    rect.style.transform = `translate(${x0}px, ${y0}px)`;
    overlay().append(rect);
    try {
      map.setPointerCapture(press.pointerId);
    } catch {
      // A synthetic press has no pointer to capture; the window listeners below still see it.
    }
    let last = '';
    const onMove = (event: PointerEvent): void => {
      const b = map.getBoundingClientRect();
      const x1 = event.clientX - b.left;
      const y1 = event.clientY - b.top;
      rect.style.transform = `translate(${Math.min(x0, x1)}px, ${Math.min(y0, y1)}px)`;
      rect.style.width = `${Math.abs(x1 - x0)}px`;
      rect.style.height = `${Math.abs(y1 - y0)}px`;
      const to = renderer.toWorld(event.clientX, event.clientY, map);
      const layout = renderer.layout;
      if (!layout) return;
      const hits = rectHits(layout, { x: Math.min(from.x, to.x), y: Math.min(from.y, to.y), w: Math.abs(to.x - from.x), h: Math.abs(to.y - from.y) });
      const key = hits.join('\n');
      if (key === last) return;
      last = key;
      const next = withHits(start, hits);
      store.select(next.ids, { anchorId: next.anchorId });
    };
    const end = (): void => {
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
      rect.remove();
      endGesture = null;
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
    endGesture = end;
  }

  // ---------------------------------------------------------------------------------------------
  // Double-click and the context menu

  const onDoubleClick = (event: MouseEvent): void => {
    const target = event.target;
    if (!(target instanceof Element) || target.closest('[data-fold], .qv-ui')) return;
    const editable = target.closest(EDITABLE);
    if (editable && !editable.classList.contains('is-armed')) return;
    const node = nodeOf(target);
    if (node) {
      event.preventDefault();
      startEditing(store, node.getAttribute('data-id')!, 'all');
      return;
    }
    if (!target.closest('.qv-hit')) renderer.fit(true);
  };

  const onContextMenu = (event: MouseEvent): void => {
    event.preventDefault();
    const target = event.target;
    if (!(target instanceof Element) || target.closest('.qv-ui')) return;
    const node = nodeOf(target);
    if (node) {
      const id = node.getAttribute('data-id')!;
      if (!store.selection.ids.includes(id)) store.select([id]);
      openContextMenu(event.clientX, event.clientY, topicMenuItems());
      return;
    }
    if (!target.closest('.qv-hit')) openContextMenu(event.clientX, event.clientY, mapBackgroundMenuItems());
  };

  // ---------------------------------------------------------------------------------------------
  // Focus keeper and active descendant

  let queued = false;
  const writeActiveDescendant = (): void => {
    queued = false;
    binding.flush();
    const sel = store.selection;
    const anchor = sel.anchorId;
    const shown = anchor !== null && sel.editingId === null && binding.topics.elementOf(anchor) !== undefined;
    if (shown) map.setAttribute('aria-activedescendant', topicElementId(anchor));
    else map.removeAttribute('aria-activedescendant');
  };
  const unsubscribe = store.subscribe((state, prev) => {
    const anchor = state.selection.anchorId;
    if (anchor !== prev.selection.anchorId && state.selection.editingId === null) {
      const active = document.activeElement;
      if (active === null || active === document.body) map.focus({ preventScroll: true });
    }
    if (!queued) {
      queued = true;
      queueMicrotask(writeActiveDescendant);
    }
  });
  writeActiveDescendant();

  const withdrawSpatial = provideService('spatial', {
    target: (fromId, direction) => {
      binding.flush();
      const layout = renderer.layout;
      return layout ? spatialTarget(store.doc, layout, fromId, direction) : null;
    },
  });

  map.addEventListener('pointerdown', onPointerDown);
  map.addEventListener('mousedown', onMouseDown, true);
  map.addEventListener('dblclick', onDoubleClick);
  map.addEventListener('contextmenu', onContextMenu);
  return () => {
    endGesture?.();
    withdrawSpatial();
    unsubscribe();
    map.removeEventListener('pointerdown', onPointerDown);
    map.removeEventListener('mousedown', onMouseDown, true);
    map.removeEventListener('dblclick', onDoubleClick);
    map.removeEventListener('contextmenu', onContextMenu);
    map.removeAttribute('aria-activedescendant');
  };
}
