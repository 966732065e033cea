// Binds a document store and the view store to the map elements: keeps the topic elements and the
// layout in step with the document, installs zoom and pan, follows the map element's size and the
// page's fonts, and offers the zoom actions their service while the map is shown. A map hidden
// behind the outline stays bound but follows nothing: it notes that it is behind and catches up in
// one step when shown again, so that switching back needs no new map and typing in the outline
// costs the map nothing.
import { provideService } from '../actions';
import type { DocumentStore, HistoryState } from '../model';
import type { MapRenderer } from './renderer';
import { shownChanges, shownInsertions, shownTreeDepths } from './shown';
import { installHitMarks } from './hitMarks';
import { TopicLayer } from './topicLayer';
import type { ViewStore } from './viewStore';
import { installZoom } from './zoomBehavior';
import { unionRect, type Rect } from '../layout';
import { REVEAL_MARGIN, type Viewport } from './zoomMath';
import { nextTask } from '../../platform/slices';

/** A topic shown on its own (a presentation step) keeps this margin and is never magnified more. */
const SHOW_PADDING = 96;
const SHOW_MAX_SCALE = 1.6;

/** The elements of one map view. */
export interface MapElements {
  /** "qv-map qv-dots": the element the zoom behaviour is installed on. */
  readonly map: HTMLElement;
  /** "qv-world": moved by the zoom transform. */
  readonly world: HTMLElement;
  /** "qv-nodes": the topic elements. */
  readonly nodes: HTMLElement;
  /** The branch group inside "qv-edges". */
  readonly branches: SVGGElement;
  /** "qv-extras-back" and "qv-extras-front" inside "qv-edges". */
  readonly back: SVGGElement;
  readonly front: SVGGElement;
  /** "qv-xlabels". */
  readonly labels: HTMLElement;
  /** "qv-hitmarks": the search hits' outlines, over the topics. */
  readonly hits: SVGSVGElement;
  /** "qv-overlay": untransformed, over the map. */
  readonly overlay: HTMLElement;
}

export interface MapBindingOptions {
  /** Offer the zoom actions their service (default true). */
  readonly provideZoomService?: boolean;
}

export interface MapBinding {
  readonly topics: TopicLayer;
  /**
   * Applies a pending document or focus change now, instead of before the next frame; another map
   * loaded into the store still waits for the next task, or the frame when that comes first.
   */
  flush(): void;
  /**
   * Calls `listener` each time the topic elements have followed a change, before the map is laid
   * out again: what it does to a topic element's size is then laid out in the same pass. Answers
   * the function that removes it.
   */
  beforeLayout(listener: () => void): () => void;
  /**
   * Hides the map (false) or shows it again (true). Hidden, it keeps its elements and layout,
   * withdraws its services and only notes changes; shown again, it lays out what it missed at once.
   */
  setShown(shown: boolean): void;
  dispose(): void;
}

export function bindMap(
  store: DocumentStore,
  view: ViewStore,
  renderer: MapRenderer,
  els: MapElements,
  options: MapBindingOptions = {},
): MapBinding {
  renderer.attach(els.nodes, els.branches);
  renderer.backLayer = els.back;
  renderer.frontLayer = els.front;
  renderer.labelsLayer = els.labels;
  renderer.overlayLayer = els.overlay;

  // The map element's size as last reported: reading it after the topics are written would lay
  // the whole page out on the spot. A map opened in place of another takes that one's size (reading
  // it now would lay out the page the other just left); the resize observer corrects it before the
  // first paint when it differs.
  let size: Viewport = renderer.lastViewport ?? { w: els.map.clientWidth, h: els.map.clientHeight };
  const hasSize = (): boolean => size.w > 0 && size.h > 0;
  const writeZoom = (): void => {
    if (renderer.zoom) view.getState().set({ zoom: renderer.zoom.get() });
  };
  const zoom = installZoom({
    map: els.map,
    world: els.world,
    initial: view.getState().zoom,
    // The view store hears of the transform at most once a frame; the renderer at once, so that
    // the frame that shows the new view renders the boxes it shows.
    onChange: () => {
      renderer.viewChanged();
      renderer.onNextFrame(writeZoom);
    },
    onGesture: () => renderer.stopZoomAnimation(),
    size: () => (hasSize() ? size : null),
  });
  renderer.zoom = zoom.controller;

  const topics = new TopicLayer(els.nodes, renderer);
  let shown: HistoryState | null = null;
  let shownFocus: string | null = null;
  let shownDepthsNow: ReadonlyMap<string, number> = new Map();
  let pending = false;
  const beforeLayout = new Set<() => void>();
  const elementsSynced = (): void => {
    for (const listener of beforeLayout) listener();
  };

  if (hasSize()) renderer.viewChanged(size);
  const fitOnce = (): void => {
    if (view.getState().hasFitted || !renderer.layout || !hasSize()) return;
    renderer.fit(false);
    view.getState().set({ hasFitted: true });
  };

  const show = (instant: boolean): void => {
    pending = false;
    const state = store.state;
    const focus = view.getState().focusRootId;
    if (shown && state.doc === shown.doc && focus === shownFocus) {
      if (state.selection !== shown.selection) topics.select(state.selection);
      shown = state;
      return;
    }
    const before = shown;
    shown = state;
    // A document laid out ahead (one opened, or a large paste) is shown as a new one: its layout is made.
    const ahead = renderer.depthsAhead(state.doc, focus);
    // Another map in place of the shown one is shown as a map view mounted anew shows its first:
    // fitted before its boxes are placed, with no motion out of the map it replaces.
    const another = before !== null && state.doc.id !== before.doc.id;
    if (before && focus === shownFocus && ahead === null && !another) {
      // A change of topic contents alone (a title typed, a tag added) touches only those topics.
      const diff = shownChanges(before.doc, state.doc);
      if (diff.shapeKept) {
        topics.update(state.doc, diff.changed, state.selection);
        elementsSynced();
        renderer.relayout(state.doc, focus, shownDepthsNow, { instant, changed: diff.changed, shapeKept: true });
        topics.settle();
        fitOnce();
        return;
      }
      // Topics added under shown topics (Tab, Enter, a step of the assistant) on a large map: only
      // the changed topics are visited, and the last layout takes the new ones.
      const insertion = shownInsertions(before.doc, state.doc, shownDepthsNow, diff, focus);
      if (insertion) {
        shownDepthsNow = insertion.depths;
        topics.insert(state.doc, insertion.depths, diff.changed, state.selection);
        elementsSynced();
        renderer.relayout(state.doc, focus, insertion.depths, { instant, changed: diff.changed, added: insertion.added });
        topics.settle();
        fitOnce();
        return;
      }
    }
    shownFocus = focus;
    if (another) renderer.replaceMap(!view.getState().hasFitted && hasSize());
    const depths = ahead ?? shownTreeDepths(state.doc, focus);
    shownDepthsNow = depths;
    topics.sync(state.doc, depths, state.selection);
    elementsSynced();
    // A change laid out ahead (a large paste) is placed at once, as a map is when it opens: growing
    // its many topics out of their parents would be one long task.
    renderer.relayout(state.doc, focus, depths, { instant: instant || another || (ahead !== null && before !== null) });
    renderer.fitPending = false;
    fitOnce();
  };
  let alive = true;
  /** Set while the map is hidden; `behind` once the document, selection or focus moved on meanwhile. */
  let hidden = false;
  let behind = false;
  /** Set while another map loaded into the store waits for the next frame. */
  let deferred = false;
  const flush = (): void => {
    deferred = false;
    if (pending && alive && !hidden) show(false);
  };
  const schedule = (): void => {
    if (hidden) {
      behind = true;
      return;
    }
    if (pending) return;
    pending = true;
    // Several changes in one task make one relayout, still before the next frame. Another map
    // loaded into the store waits for the next task instead, or the frame when that comes first:
    // where the view of the map left is replaced by one of the new map, that is done by then, and
    // laying the new map out here would be thrown away. Kept in this view, the new map's elements
    // are made while the frame is on its way, and the frame only lays them out and paints them.
    deferred = shown !== null && store.doc.id !== shown.doc.id;
    if (deferred) {
      renderer.onNextFrame(flush);
      void nextTask().then(flush);
    } else {
      queueMicrotask(flush);
    }
  };

  // Text measured before the page's fonts arrived has the wrong size. The font set is read before
  // the first topic elements are written: reading it brings the page's styles up to date on the
  // spot, which after them styles every topic element in the task that shows the map.
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  const fontsLoaded = (): void => {
    if (!alive) return;
    renderer.clearSizes();
    renderer.requestRelayout();
  };
  if (fonts && fonts.status !== 'loaded') void fonts.ready.then(fontsLoaded);
  fonts?.addEventListener?.('loadingdone', fontsLoaded);

  renderer.fitPending = !view.getState().hasFitted && hasSize();
  show(true);
  renderer.fitPending = false;

  const unsubscribeStore = store.subscribe((state, prev) => {
    if (hidden) {
      if (state.doc !== prev.doc || state.selection !== prev.selection) behind = true;
      return;
    }
    if (state.doc !== prev.doc) schedule();
    else if (state.selection !== prev.selection && !pending) {
      topics.select(state.selection);
      if (shown) shown = { ...shown, selection: state.selection };
    }
    const anchor = state.selection.anchorId;
    if (anchor !== null && anchor !== prev.selection.anchorId) {
      renderer.afterFrames(1, () => {
        if (store.selection.anchorId === anchor) renderer.ensureVisible(anchor);
      });
    }
  });
  const unsubscribeView = view.subscribe((state, prev) => {
    if (state.focusRootId !== prev.focusRootId) schedule();
  });

  // The map element's size: the first size fits an unfitted map, later changes keep the view.
  const resized = (): void => {
    const next = { w: els.map.clientWidth, h: els.map.clientHeight };
    if (next.w === 0 || next.h === 0) return;
    const before = size;
    size = next;
    renderer.viewChanged(next);
    if (before.w === 0 || before.h === 0) fitOnce();
    else if (before.w !== next.w || before.h !== next.h) renderer.viewportResized(before, next, false);
  };
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(resized) : null;
  observer?.observe(els.map);

  const offerServices = (): (() => void) => {
    if (options.provideZoomService === false) return () => undefined;
    const withdrawZoom = provideService('zoom', {
      zoomBy: (factor) => renderer.zoomBy(factor),
      fit: () => renderer.fit(true),
      actualSize: (id) => renderer.zoomActual(id),
      showTopic: (id, ms) => {
        const layout = renderer.layout;
        const r = layout?.rects.get(id);
        if (!layout || !r) return false;
        let rect: Rect | null = r;
        if (id === layout.rootId) rect = renderer.contentBox();
        else for (const k of store.doc.nodes.get(id)?.childIds ?? []) {
          const kr = layout.rects.get(k);
          if (kr) rect = unionRect(rect!, kr);
        }
        const target = rect ? renderer.fitTransform(rect, SHOW_PADDING, SHOW_MAX_SCALE) : null;
        if (target) renderer.animateZoom(target, ms);
        return true;
      },
    });
    const withdrawReveal = provideService('reveal', { showTopic: (id) => renderer.ensureVisible(id, REVEAL_MARGIN) });
    return () => {
      withdrawZoom();
      withdrawReveal();
    };
  };
  let withdrawServices = offerServices();
  const stopHitMarks = installHitMarks(els.hits, els.nodes, view, renderer);

  return {
    topics,
    flush() {
      if (!deferred) flush();
    },
    beforeLayout(listener) {
      beforeLayout.add(listener);
      return () => beforeLayout.delete(listener);
    },
    setShown(visible) {
      if (!alive || visible === !hidden) return;
      hidden = !visible;
      renderer.hidden = hidden;
      if (hidden) {
        // A change queued before the map was hidden waits with the others.
        behind ||= pending;
        withdrawServices();
        withdrawServices = () => undefined;
        return;
      }
      withdrawServices = offerServices();
      if (behind || pending) {
        behind = false;
        // Laid out at once, like a map just mounted: the frame that shows the map shows it current.
        show(true);
      }
    },
    dispose() {
      alive = false;
      renderer.hidden = false;
      withdrawServices();
      stopHitMarks();
      fonts?.removeEventListener?.('loadingdone', fontsLoaded);
      observer?.disconnect();
      unsubscribeStore();
      unsubscribeView();
      view.getState().set({ zoom: zoom.uninstall() });
      topics.dispose();
      renderer.detach();
    },
  };
}
