// Draws boundaries, summaries and relationships into the map's extras layers after every renderer
// paint (so they follow the topics' animations), from the layout and the renderer's current boxes
// alone. Like topics and branches, only those near the view have elements: a map with a thousand
// relationships would otherwise repaint them all on every step of a pan. It also owns their gestures: selecting, bending a relationship by its handle, editing a
// label in place as plain text, the connect gesture that adds a relationship, and their menu.
import type { DocumentStore } from '../model';
import type { MapRenderer, Painter } from '../map/renderer';
import { openContextMenu } from '../overlays/menuStores';
import { pushKeyLayer } from '../overlays/keyLayers';
import type { ContextMenuItem } from '../overlays/menuItems';
import type { Rect } from '../layout';
import { overlaps } from '../map/culling';
import './extras.css';
import { addRelationship, labelTextOf, setBend, setExtraLabel } from './extrasCommands';
import {
  BOUNDARY_RADIUS,
  HANDLE_RADIUS,
  SUMMARY_HIT_WIDEN,
  bendFromPointer,
  centreOf,
  extrasGeometry,
  rayExit,
  round1,
  type LabelKind,
} from './extrasGeometry';

export interface ExtrasLayers {
  readonly map: HTMLElement;
  readonly back: SVGGElement;
  readonly front: SVGGElement;
  readonly labels: HTMLElement;
}

export interface ExtrasPainter {
  /** Starts the connect gesture from a topic: the next press on another topic adds a relationship. */
  startRelationship(fromId: string): void;
  /** Edits the label or title of a cross-branch element in place. */
  editLabel(id: string): void;
  dispose(): void;
}

const SVG = 'http://www.w3.org/2000/svg';

interface Drawn {
  kind: LabelKind;
  main: SVGElement;
  hit: SVGElement;
  arrow?: SVGPathElement;
  handle?: SVGCircleElement;
  label?: HTMLElement;
}

/** The menu of a cross-branch element. */
export function extraMenuItems(): ContextMenuItem[] {
  return [{ action: 'extra.editLabel' }, { action: 'extra.delete' }];
}

function svg<K extends keyof SVGElementTagNameMap>(tag: K, cls: string, parent: SVGGElement): SVGElementTagNameMap[K] {
  const el = document.createElementNS(SVG, tag);
  el.setAttribute('class', cls);
  parent.appendChild(el);
  return el;
}

function setAttrs(el: Element, attrs: Record<string, string | number>): void {
  for (const [k, v] of Object.entries(attrs)) {
    const s = String(v);
    if (el.getAttribute(k) !== s) el.setAttribute(k, s);
  }
}

function rectAttrs(r: Rect): Record<string, number> {
  return { x: round1(r.x), y: round1(r.y), width: round1(r.w), height: round1(r.h) };
}

/** The box around a curve's end and control points, which holds the whole curve and its arrow. */
function hull(...points: { x: number; y: number }[]): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  // The arrow head and the wide hit stroke reach a few pixels past the points.
  const pad = 12;
  const x = Math.min(...xs) - pad;
  const y = Math.min(...ys) - pad;
  return { x, y, w: Math.max(...xs) + pad - x, h: Math.max(...ys) + pad - y };
}

/** Removes a label with its slot. */
function removeLabel(el: HTMLElement): void {
  (el.parentElement?.classList.contains('qv-xlabel-slot') ? el.parentElement : el).remove();
}

function mark(el: Element | undefined, on: boolean): void {
  if (!el) return;
  if (on) el.setAttribute('data-selected', '');
  else el.removeAttribute('data-selected');
}

export function installExtrasPainter(store: DocumentStore, renderer: MapRenderer, layers: ExtrasLayers): ExtrasPainter {
  const { map, back, front, labels } = layers;
  const drawn = new Map<string, Drawn>();
  const sizes = new Map<string, { text: string; kind: LabelKind; w: number; h: number }>();
  let edit: { id: string; text: string; before: string; el: HTMLElement } | null = null;
  let bend: { id: string; bend: number } | null = null;
  let stopBend: (() => void) | null = null;
  let stopConnect: (() => void) | null = null;

  const labelElement = (id: string, kind: LabelKind): HTMLElement => {
    const d = drawn.get(id);
    if (d?.label) return d.label;
    const el = document.createElement('div');
    el.className = `qv-xlabel qv-xlabel--${kind} qv-hit`;
    el.setAttribute('data-extra', id);
    // Placed in a zero-size slot's flow by its margins, like a topic: a positioned or transformed
    // label would be a paint layer of its own, and hundreds of them slow every frame of a pan.
    const slot = document.createElement('div');
    slot.className = 'qv-xlabel-slot';
    slot.appendChild(el);
    labels.appendChild(slot);
    if (d) d.label = el;
    else pendingLabels.set(id, el);
    return el;
  };
  // Labels measured before their element's record exists this paint.
  const pendingLabels = new Map<string, HTMLElement>();

  const labelSize = (id: string, text: string, kind: LabelKind): { w: number; h: number } => {
    const c = sizes.get(id);
    if (c && c.text === text && c.kind === kind) return c;
    const el = labelElement(id, kind);
    if (edit?.id !== id) el.textContent = text;
    const size = { text, kind, w: el.offsetWidth, h: el.offsetHeight };
    sizes.set(id, size);
    return size;
  };

  const removeDrawn = (id: string): void => {
    const d = drawn.get(id);
    if (!d) return;
    d.main.remove();
    d.hit.remove();
    d.arrow?.remove();
    d.handle?.remove();
    if (d.label && edit?.id !== id) removeLabel(d.label);
    drawn.delete(id);
    sizes.delete(id);
  };

  const paint: Painter = () => {
    const layout = renderer.layout;
    if (!layout) return;
    const doc = store.doc;
    const selected = store.selection.extraId;
    const editText = edit ? (edit.text.trim() === '' ? ' ' : edit.text) : null;
    const geo = extrasGeometry({
      doc,
      layout,
      rectOf: (id) => renderer.rectOf(id) ?? undefined,
      labelSize,
      bendOverride: bend,
      labelEdit: edit && editText !== null ? { id: edit.id, text: editText } : null,
    });
    renderer.extrasBBox = geo.bbox;
    const seen = new Set<string>();
    const wantLabel = new Map<string, { kind: LabelKind; rect: Rect }>();
    const area = renderer.nearArea;
    // The selected element and the one whose label is edited keep their elements wherever they are.
    const near = (id: string, ...rects: (Rect | undefined)[]): boolean =>
      area === null || id === selected || id === edit?.id || rects.some((r) => r !== undefined && overlaps(area, r));

    const record = (id: string, kind: LabelKind, make: () => Drawn): Drawn => {
      seen.add(id);
      let d = drawn.get(id);
      if (!d || d.kind !== kind) {
        removeDrawn(id);
        d = make();
        drawn.set(id, d);
      }
      const pending = pendingLabels.get(id);
      if (pending) {
        d.label = pending;
        pendingLabels.delete(id);
      }
      return d;
    };

    for (const b of geo.boundaries) {
      if (!near(b.id, b.rect, b.label?.rect)) continue;
      const d = record(b.id, 'boundary', () => ({ kind: 'boundary', main: svg('rect', 'qv-boundary', back), hit: svg('rect', 'qv-hit qv-hit--stroke', back) }));
      const attrs = { ...rectAttrs(b.rect), rx: BOUNDARY_RADIUS, ry: BOUNDARY_RADIUS };
      setAttrs(d.main, attrs);
      setAttrs(d.hit, { ...attrs, 'data-extra': b.id });
      mark(d.main, selected === b.id);
      if (b.label) wantLabel.set(b.id, { kind: 'boundary', rect: b.label.rect });
    }
    for (const s of geo.summaries) {
      if (!near(s.id, s.hit, s.title.rect)) continue;
      const d = record(s.id, 'summary', () => ({ kind: 'summary', main: svg('path', 'qv-summary', front), hit: svg('rect', 'qv-hit qv-hit--fill', front) }));
      setAttrs(d.main, { d: s.path });
      setAttrs(d.hit, { ...rectAttrs({ x: s.hit.x - SUMMARY_HIT_WIDEN, y: s.hit.y, w: s.hit.w + 2 * SUMMARY_HIT_WIDEN, h: s.hit.h }), 'data-extra': s.id });
      mark(d.main, selected === s.id);
      wantLabel.set(s.id, { kind: 'summary', rect: s.title.rect });
    }
    for (const r of geo.relationships) {
      if (!near(r.id, hull(r.p0, r.c1, r.c2, r.p3), r.label?.rect)) continue;
      const d = record(r.id, 'relationship', () => ({
        kind: 'relationship',
        main: svg('path', 'qv-rel', front),
        arrow: svg('path', 'qv-rel__arrow', front),
        hit: svg('path', 'qv-hit qv-hit--stroke', front),
      }));
      setAttrs(d.main, { d: r.curve });
      setAttrs(d.arrow!, { d: r.arrow });
      setAttrs(d.hit, { d: r.curve, 'data-extra': r.id });
      mark(d.main, selected === r.id);
      mark(d.arrow, selected === r.id);
      if (selected === r.id) {
        d.handle ??= svg('circle', 'qv-rel__handle qv-hit', front);
        setAttrs(d.handle, { cx: round1(r.mid.x), cy: round1(r.mid.y), r: HANDLE_RADIUS, 'data-extra': r.id, 'data-bend': r.id });
      } else if (d.handle) {
        d.handle.remove();
        d.handle = undefined;
      }
      if (r.label) wantLabel.set(r.id, { kind: 'relationship', rect: r.label.rect });
    }

    for (const [id, d] of drawn) {
      if (!seen.has(id)) {
        removeDrawn(id);
        continue;
      }
      const want = wantLabel.get(id);
      if (!want) {
        if (d.label && edit?.id !== id) {
          removeLabel(d.label);
          d.label = undefined;
        }
        continue;
      }
      const el = d.label ?? labelElement(id, want.kind);
      d.label = el;
      if (edit?.id !== id) {
        const text = labelTextOf(doc, id);
        if (el.textContent !== text) el.textContent = text;
      }
      const x = `${Math.round(want.rect.x)}px`;
      const y = `${Math.round(want.rect.y)}px`;
      if (el.style.marginLeft !== x) el.style.marginLeft = x;
      if (el.style.marginTop !== y) el.style.marginTop = y;
      mark(el, selected === id);
    }
    for (const [id, el] of pendingLabels) if (edit?.id !== id) removeLabel(el);
    pendingLabels.clear();
  };

  const repaint = (): void => paint(renderer);
  renderer.painters.add(paint);
  const unsubscribe = store.subscribe((s, prev) => {
    const d = s.doc;
    const p = prev.doc;
    if (d.summaries !== p.summaries || d.boundaries !== p.boundaries || d.relationships !== p.relationships || s.selection.extraId !== prev.selection.extraId) {
      // After the binding has laid out a change of the same step.
      queueMicrotask(repaint);
    }
  });

  // --- Label editing -------------------------------------------------------------------------

  const endEdit = (commit: boolean): void => {
    const e = edit;
    if (!e) return;
    edit = null;
    e.el.removeAttribute('contenteditable');
    e.el.classList.remove('is-editing');
    if (commit) setExtraLabel(store, e.id, e.text);
    else e.el.textContent = e.before;
    if (store.doc.summaries.has(e.id) || store.doc.boundaries.has(e.id) || store.doc.relationships.has(e.id)) store.selectExtra(e.id);
    sizes.delete(e.id);
    repaint();
    map.focus({ preventScroll: true });
  };

  const editLabel = (id: string): void => {
    if (edit?.id === id) return;
    endEdit(true);
    store.selectExtra(id);
    const before = labelTextOf(store.doc, id);
    const kind: LabelKind = store.doc.summaries.has(id) ? 'summary' : store.doc.boundaries.has(id) ? 'boundary' : 'relationship';
    const el = labelElement(id, kind);
    el.textContent = before;
    edit = { id, text: before, before, el };
    repaint();
    el.setAttribute('contenteditable', 'plaintext-only');
    el.classList.add('is-editing');
    el.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  };

  const onLabelInput = (event: Event): void => {
    if (!edit || event.target !== edit.el) return;
    edit.text = edit.el.textContent ?? '';
    sizes.delete(edit.id);
    repaint();
  };
  const onLabelKey = (event: KeyboardEvent): void => {
    if (!edit || event.target !== edit.el) return;
    // The label's keys are its own: the key dispatch never sees them.
    event.stopPropagation();
    if (event.isComposing || event.keyCode === 229) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      endEdit(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      endEdit(false);
    }
  };
  const onLabelBlur = (event: FocusEvent): void => {
    if (edit && event.target === edit.el) endEdit(true);
  };
  labels.addEventListener('input', onLabelInput);
  labels.addEventListener('keydown', onLabelKey);
  labels.addEventListener('focusout', onLabelBlur);

  // --- Pointer -------------------------------------------------------------------------------

  const extraAt = (target: EventTarget | null): Element | null => (target instanceof Element ? target.closest('[data-extra]') : null);
  const consume = (event: Event): void => {
    event.preventDefault();
    event.stopPropagation();
  };

  const startBend = (id: string, event: PointerEvent): void => {
    const r = store.doc.relationships.get(id);
    const a = r && renderer.rectOf(r.fromId);
    const b = r && renderer.rectOf(r.toId);
    if (!r || !a || !b) return;
    const from = centreOf(a);
    const to = centreOf(b);
    const move = (e: PointerEvent): void => {
      const p = renderer.toWorld(e.clientX, e.clientY, map);
      bend = { id, bend: bendFromPointer(from, to, p) };
      repaint();
    };
    const up = (): void => {
      stop();
      const b2 = bend;
      bend = null;
      if (b2 && b2.bend !== r.bend) setBend(store, id, b2.bend);
      repaint();
    };
    const stop = (): void => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      stopBend = null;
    };
    stopBend?.();
    stopBend = stop;
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    move(event);
  };

  const onPointerDown = (event: PointerEvent): void => {
    if (stopConnect) return;
    if (edit && event.target instanceof Node && edit.el.contains(event.target)) return;
    const el = extraAt(event.target);
    if (!el) {
      const target = event.target instanceof Element ? event.target : null;
      if (store.selection.extraId !== null && event.button === 0 && target && !target.closest('.qv-node, .qv-ui')) store.select([]);
      return;
    }
    if (event.button === 2) return;
    consume(event);
    const id = el.getAttribute('data-extra')!;
    if (edit?.id !== id) endEdit(true);
    store.selectExtra(id);
    const bendId = el.getAttribute('data-bend');
    if (bendId !== null && event.button === 0) startBend(bendId, event);
  };
  const onDoubleClick = (event: MouseEvent): void => {
    const el = extraAt(event.target);
    if (!el) return;
    consume(event);
    const id = el.getAttribute('data-extra')!;
    if (edit?.id !== id) editLabel(id);
  };
  const onContextMenu = (event: MouseEvent): void => {
    const el = extraAt(event.target);
    if (!el) return;
    consume(event);
    store.selectExtra(el.getAttribute('data-extra')!);
    openContextMenu(event.clientX, event.clientY, extraMenuItems());
  };
  map.addEventListener('pointerdown', onPointerDown, true);
  map.addEventListener('dblclick', onDoubleClick, true);
  map.addEventListener('contextmenu', onContextMenu, true);

  // --- Connect gesture -----------------------------------------------------------------------

  const startRelationship = (fromId: string): void => {
    stopConnect?.();
    const source = renderer.rectOf(fromId);
    if (!source) return;
    map.setAttribute('data-connecting', '');
    const line = svg('path', 'qv-rel qv-rel--pending', front);
    const move = (e: PointerEvent): void => {
      const box = renderer.rectOf(fromId);
      if (!box) return;
      const p = renderer.toWorld(e.clientX, e.clientY, map);
      const a = rayExit(box, p);
      line.setAttribute('d', `M${round1(a.x)},${round1(a.y)}L${round1(p.x)},${round1(p.y)}`);
    };
    const press = (e: PointerEvent): void => {
      consume(e);
      stop();
      if (e.button !== 0) return;
      const node = e.target instanceof Element ? e.target.closest('.qv-node') : null;
      const toId = node?.getAttribute('data-id') ?? null;
      if (toId !== null && toId !== fromId) addRelationship(store, fromId, toId);
    };
    const removeKeys = pushKeyLayer((e) => {
      if (e.key !== 'Escape') return false;
      e.preventDefault();
      stop();
      return true;
    });
    const stop = (): void => {
      map.removeAttribute('data-connecting');
      line.remove();
      map.removeEventListener('pointermove', move);
      map.removeEventListener('pointerdown', press, true);
      removeKeys();
      stopConnect = null;
    };
    stopConnect = stop;
    map.addEventListener('pointermove', move);
    map.addEventListener('pointerdown', press, true);
  };

  repaint();

  return {
    startRelationship,
    editLabel,
    dispose() {
      stopConnect?.();
      stopBend?.();
      if (edit) {
        edit.el.removeAttribute('contenteditable');
        edit = null;
      }
      unsubscribe();
      renderer.painters.delete(paint);
      map.removeEventListener('pointerdown', onPointerDown, true);
      map.removeEventListener('dblclick', onDoubleClick, true);
      map.removeEventListener('contextmenu', onContextMenu, true);
      labels.removeEventListener('input', onLabelInput);
      labels.removeEventListener('keydown', onLabelKey);
      labels.removeEventListener('focusout', onLabelBlur);
      for (const id of [...drawn.keys()]) removeDrawn(id);
      labels.replaceChildren();
      sizes.clear();
      renderer.extrasBBox = null;
    },
  };
}
