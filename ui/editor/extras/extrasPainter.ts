// Draws boundaries, summaries and relationships into the map's extras layers after every renderer
// paint (so they follow the topics' animations), from the layout and the renderer's current boxes
// alone. Their lines are drawn as a few region paths (see regionPaths) rather than one shape each,
// and only the elements near the view have hit shapes and labels: a map with a thousand
// relationships would otherwise make every step of a pan cost many times more. The geometry is
// computed again only when the document, the boxes, a label being typed or a bend change, not when
// the view moves on. Labels are SVG text in one SVG of the labels layer, above the topics, rather
// than positioned HTML elements: while the world pans as a layer of its own, hundreds of positioned
// labels became as many compositor layers, all committed again at every frame. The label being
// edited is the one HTML element, an editable field placed over its label. The painter also owns
// their gestures: selecting, bending a relationship by its handle, editing a label in place as
// plain text, the connect gesture that adds a relationship, and their menu.
import type { DocumentStore, MapDocument } from '../model';
import type { MapRenderer, Painter } from '../map/renderer';
import { openContextMenu } from '../overlays/menuStores';
import { pushKeyLayer } from '../overlays/keyLayers';
import type { ContextMenuItem } from '../overlays/menuItems';
import type { LayoutResult, Rect } from '../layout';
import { overlaps } from '../map/culling';
import { RegionPaths, cutCurve, regionOf, type CurvePiece } from '../map/regionPaths';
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
  type ExtrasGeometry,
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
/** The corners of a label's paper: the style sheet's small radius (--radius-sm). */
const LABEL_RADIUS = 8;

interface Drawn {
  kind: LabelKind;
  hit: SVGElement;
  /**
   * The selected element's own main shape (and arrow), which carry its mark; the others are drawn
   * as members of the region paths.
   */
  own?: { main: SVGElement; arrow?: SVGPathElement };
  handle?: SVGCircleElement;
  label?: LabelShape;
  /** The shape it was last drawn from, and whether it was selected then: the same again writes nothing. */
  shape?: object;
  selected?: boolean;
}

/** A label drawn in the labels' SVG: its paper, its text and its hit area, in one group. */
interface LabelShape {
  readonly g: SVGGElement;
  readonly back: SVGRectElement;
  readonly text: SVGTextElement;
  readonly hit: SVGRectElement;
}

/** The region-path member of a relationship's arrow head, beside those of its curve's pieces. */
const ARROW_MEMBER = '\u0000arrow';
/** The length of one dash and one gap of a relationship's line (the style sheet's 6 and 4). */
const REL_DASH_PERIOD = 10;

/** The menu of a cross-branch element. */
export function extraMenuItems(): ContextMenuItem[] {
  return [{ action: 'extra.editLabel' }, { action: 'extra.delete' }];
}

function svg<K extends keyof SVGElementTagNameMap>(tag: K, cls: string, parent: SVGElement): SVGElementTagNameMap[K] {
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

/** The outline of an SVG rectangle with rounded corners as path data, starting where the rectangle's own outline (and its dashes) start. */
export function roundedRectPath(r: Rect, radius: number): string {
  const x0 = round1(r.x);
  const y0 = round1(r.y);
  const x1 = round1(r.x + r.w);
  const y1 = round1(r.y + r.h);
  const rx = Math.min(radius, (x1 - x0) / 2);
  const ry = Math.min(radius, (y1 - y0) / 2);
  const n = (v: number): number => round1(v);
  const arc = `A${n(rx)},${n(ry)} 0 0 1 `;
  return (
    `M${n(x0 + rx)},${y0}H${n(x1 - rx)}${arc}${x1},${n(y0 + ry)}V${n(y1 - ry)}${arc}${n(x1 - rx)},${y1}` +
    `H${n(x0 + rx)}${arc}${x0},${n(y1 - ry)}V${n(y0 + ry)}${arc}${n(x0 + rx)},${y0}Z`
  );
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

function mark(el: Element | undefined, on: boolean): void {
  if (!el) return;
  if (on) el.setAttribute('data-selected', '');
  else el.removeAttribute('data-selected');
}

export function installExtrasPainter(store: DocumentStore, renderer: MapRenderer, layers: ExtrasLayers): ExtrasPainter {
  const { map, back, front, labels } = layers;
  const drawn = new Map<string, Drawn>();
  const backPaths = new RegionPaths(() => back);
  const frontPaths = new RegionPaths(() => front);
  const sizes = new Map<string, { text: string; kind: LabelKind; w: number; h: number }>();
  let edit: { id: string; text: string; el: HTMLElement } | null = null;
  let bend: { id: string; bend: number } | null = null;
  let stopBend: (() => void) | null = null;
  let stopConnect: (() => void) | null = null;

  // The labels' SVG: after the topics in the labels layer, so labels lie above them as before.
  const shapes = document.createElementNS(SVG, 'svg');
  shapes.setAttribute('class', 'qv-edges qv-xlabels__shapes');
  shapes.setAttribute('width', '1');
  shapes.setAttribute('height', '1');
  labels.appendChild(shapes);
  /** Where a label's text starts inside its box (left padding, baseline), as the HTML label lays it out. */
  let origin = { x: 0, y: 0 };

  /** An HTML label of `kind`: the field a label is edited in, and what labels are measured with. */
  const htmlLabel = (kind: LabelKind, text: string): HTMLElement => {
    const el = document.createElement('div');
    el.className = `qv-xlabel qv-xlabel--${kind}`;
    el.textContent = text;
    return el;
  };

  /**
   * Measures labels as the HTML label lays them out, all in one go: their texts are written into
   * throwaway labels first and their sizes read afterwards, so the page lays itself out once rather
   * than once per label. The text's start is read from a mark before the first text.
   */
  const measure = (items: readonly { text: string; kind: LabelKind }[]): { w: number; h: number }[] => {
    const els = items.map((m) => labels.appendChild(htmlLabel(m.kind, m.text)));
    const mark = document.createElement('span');
    mark.className = 'qv-xlabel__mark';
    els[0]?.prepend(mark);
    const out = els.map((el) => ({ w: el.offsetWidth, h: el.offsetHeight }));
    if (els.length > 0) origin = { x: mark.offsetLeft, y: mark.offsetTop };
    for (const el of els) el.remove();
    return out;
  };

  const labelSize = (id: string, text: string, kind: LabelKind): { w: number; h: number } => {
    const c = sizes.get(id);
    if (c && c.text === text && c.kind === kind) return c;
    // The field being typed into is measured as it is laid out.
    const m = edit?.id === id ? { w: edit.el.offsetWidth, h: edit.el.offsetHeight } : measure([{ text, kind }])[0]!;
    const size = { text, kind, w: m.w, h: m.h };
    sizes.set(id, size);
    return size;
  };

  /** Measures every label whose size is not known yet, before the geometry asks for them one by one. */
  const measureLabels = (doc: MapDocument, editing: { id: string; text: string } | null): void => {
    const missing: { id: string; text: string; kind: LabelKind }[] = [];
    const want = (id: string, stored: string | undefined, kind: LabelKind, empty: string | null): void => {
      if (editing?.id === id) return;
      let text = stored;
      if (text === undefined || text === '') {
        if (empty === null) return;
        text = empty;
      }
      const c = sizes.get(id);
      if (c && c.text === text && c.kind === kind) return;
      missing.push({ id, text, kind });
    };
    for (const b of doc.boundaries.values()) want(b.id, b.label, 'boundary', null);
    for (const s of doc.summaries.values()) want(s.id, s.title, 'summary', ' ');
    for (const r of doc.relationships.values()) want(r.id, r.label, 'relationship', null);
    const measured = measure(missing);
    missing.forEach((m, i) => sizes.set(m.id, { text: m.text, kind: m.kind, ...measured[i]! }));
  };

  const removeOwn = (d: Drawn): void => {
    d.own?.main.remove();
    d.own?.arrow?.remove();
    d.own = undefined;
  };

  const removeDrawn = (id: string): void => {
    const d = drawn.get(id);
    if (!d) return;
    removeOwn(d);
    d.hit.remove();
    d.handle?.remove();
    d.label?.g.remove();
    drawn.delete(id);
  };

  /** Forgets the sizes of labels whose elements left the document. */
  const pruneSizes = (doc: MapDocument): void => {
    for (const id of sizes.keys()) if (!doc.summaries.has(id) && !doc.boundaries.has(id) && !doc.relationships.has(id)) sizes.delete(id);
  };

  /** The last geometry and what it was computed from: a paint that changed none of it reuses it. */
  let last: {
    geo: ExtrasGeometry;
    doc: MapDocument;
    layout: LayoutResult;
    boxStamp: number;
    edit: string | null;
    bend: string | null;
  } | null = null;

  const geometry = (layout: LayoutResult, doc: MapDocument, editText: string | null): ExtrasGeometry => {
    const editKey = edit && editText !== null ? `${edit.id}\u0000${editText}` : null;
    const bendKey = bend ? `${bend.id}\u0000${bend.bend}` : null;
    if (last && last.doc === doc && last.layout === layout && last.boxStamp === renderer.boxStamp && last.edit === editKey && last.bend === bendKey) {
      return last.geo;
    }
    const labelEdit = edit && editText !== null ? { id: edit.id, text: editText } : null;
    if (last?.doc !== doc) pruneSizes(doc);
    measureLabels(doc, labelEdit);
    const geo = extrasGeometry({
      doc,
      layout,
      rectOf: (id) => renderer.rectOf(id) ?? undefined,
      labelSize,
      bendOverride: bend,
      labelEdit,
    });
    last = { geo, doc, layout, boxStamp: renderer.boxStamp, edit: editKey, bend: bendKey };
    return geo;
  };

  /** Identifiers with members in the region paths, and what they were last grouped from. */
  let grouped = new Set<string>();
  /** The pieces of each relationship's curve in the region paths, kept while its curve stays the same. */
  const pieces = new Map<string, { curve: string; pieces: readonly CurvePiece[] }>();
  let groupedFrom: { geo: ExtrasGeometry; selected: string | null } | null = null;

  /**
   * Puts every element but the selected one into the region paths, near the view or not: the paths
   * then change only when the shapes do, never as the view moves, and the browser itself skips
   * painting what lies far outside the view. A relationship's curve is cut into the regions it
   * passes through, and a bracket or a box joins the path of the region of its centre: no path
   * spans much more than its own shapes, or the browser would draw every shape of a path for each
   * part of the screen the path's box meets.
   */
  const group = (geo: ExtrasGeometry, layout: LayoutResult, selected: string | null): void => {
    if (groupedFrom?.geo === geo && groupedFrom.selected === selected) return;
    groupedFrom = { geo, selected };
    const now = new Set<string>();
    for (const b of geo.boundaries) {
      if (b.id === selected) continue;
      now.add(b.id);
      // Nested boundaries lie in paths of their own depth, so their fills add up as they would apart.
      const depth = layout.rects.get(b.nodeId)?.depth ?? 0;
      backPaths.set(b.id, 'qv-boundary', regionOf(centreOf(b.rect)), roundedRectPath(b.rect, BOUNDARY_RADIUS), String(depth));
    }
    for (const s of geo.summaries) {
      if (s.id === selected) continue;
      now.add(s.id);
      frontPaths.set(s.id, 'qv-summary', regionOf(centreOf(s.hit)), s.path);
    }
    for (const r of geo.relationships) {
      if (r.id === selected) continue;
      now.add(r.id);
      const had = pieces.get(r.id);
      if (had?.curve !== r.curve) {
        const cut = cutCurve(r.p0, r.c1, r.c2, r.p3, REL_DASH_PERIOD, r.curve);
        cut.forEach((piece, k) => frontPaths.set(`${r.id}\u0000${k}`, 'qv-rel', piece.region, piece.d));
        for (let k = cut.length; k < (had?.pieces.length ?? 0); k++) frontPaths.delete(`${r.id}\u0000${k}`);
        pieces.set(r.id, { curve: r.curve, pieces: cut });
      }
      frontPaths.set(r.id + ARROW_MEMBER, 'qv-rel__arrow', regionOf(r.p3), r.arrow);
    }
    for (const id of grouped) if (!now.has(id)) ungroup(id);
    grouped = now;
  };
  const ungroup = (id: string): void => {
    backPaths.delete(id);
    frontPaths.delete(id);
    frontPaths.delete(id + ARROW_MEMBER);
    const had = pieces.get(id);
    if (had) for (let k = 0; k < had.pieces.length; k++) frontPaths.delete(`${id}\u0000${k}`);
    pieces.delete(id);
  };

  /** Draws a label at whole pixels, so its text stays sharp at every scale it is drawn at. */
  const drawLabel = (d: Drawn, id: string, kind: LabelKind, rect: Rect, text: string, isSelected: boolean): void => {
    let l = d.label;
    if (!l) {
      const g = document.createElementNS(SVG, 'g');
      g.setAttribute('class', `qv-xlabel qv-xlabel--${kind}`);
      g.setAttribute('data-extra', id);
      l = { g, back: svg('rect', 'qv-xlabel__back', g), text: svg('text', 'qv-xlabel__text', g), hit: svg('rect', 'qv-hit qv-hit--fill', g) };
      shapes.appendChild(g);
      d.label = l;
    }
    const box = { x: Math.round(rect.x), y: Math.round(rect.y), width: Math.round(rect.w), height: Math.round(rect.h) };
    setAttrs(l.back, { ...box, rx: LABEL_RADIUS });
    setAttrs(l.hit, box);
    setAttrs(l.text, { x: box.x + origin.x, y: box.y + origin.y });
    // Set as text, never as markup.
    if (l.text.textContent !== text) l.text.textContent = text;
    mark(l.g, isSelected);
  };

  /** Places the field of the label being edited over the label's box. */
  const placeField = (rect: Rect): void => {
    if (!edit) return;
    const x = `${Math.round(rect.x)}px`;
    const y = `${Math.round(rect.y)}px`;
    if (edit.el.style.left !== x) edit.el.style.left = x;
    if (edit.el.style.top !== y) edit.el.style.top = y;
  };

  const paint: Painter = () => {
    const layout = renderer.layout;
    if (!layout) return;
    const doc = store.doc;
    const selected = store.selection.extraId;
    const editText = edit ? (edit.text.trim() === '' ? ' ' : edit.text) : null;
    const geo = geometry(layout, doc, editText);
    renderer.extrasBBox = geo.bbox;
    group(geo, layout, selected);
    const seen = new Set<string>();
    const wantLabel = new Map<string, { kind: LabelKind; rect: Rect }>();
    const area = renderer.nearArea;
    // The selected element and the one whose label is edited keep their elements wherever they are.
    const near = (id: string, ...rects: (Rect | undefined)[]): boolean =>
      area === null || id === selected || id === edit?.id || rects.some((r) => r !== undefined && overlaps(area, r));

    /** The element's record, and whether it must be drawn again (its shape or its selection changed). */
    const record = (id: string, kind: LabelKind, shape: object, make: () => Drawn): [Drawn, boolean] => {
      seen.add(id);
      let d = drawn.get(id);
      if (!d || d.kind !== kind) {
        removeDrawn(id);
        d = make();
        drawn.set(id, d);
      }
      const isSelected = selected === id;
      const stale = d.shape !== shape || d.selected !== isSelected;
      d.shape = shape;
      d.selected = isSelected;
      return [d, stale];
    };

    for (const b of geo.boundaries) {
      if (!near(b.id, b.rect, b.label?.rect)) continue;
      if (b.label) wantLabel.set(b.id, { kind: 'boundary', rect: b.label.rect });
      const [d, stale] = record(b.id, 'boundary', b, () => ({ kind: 'boundary', hit: svg('rect', 'qv-hit qv-hit--stroke', back) }));
      if (!stale) continue;
      const attrs = { ...rectAttrs(b.rect), rx: BOUNDARY_RADIUS, ry: BOUNDARY_RADIUS };
      setAttrs(d.hit, { ...attrs, 'data-extra': b.id });
      if (d.selected) {
        d.own ??= { main: svg('rect', 'qv-boundary', back) };
        setAttrs(d.own.main, attrs);
        mark(d.own.main, true);
      } else {
        removeOwn(d);
      }
    }
    for (const s of geo.summaries) {
      if (!near(s.id, s.hit, s.title.rect)) continue;
      wantLabel.set(s.id, { kind: 'summary', rect: s.title.rect });
      const [d, stale] = record(s.id, 'summary', s, () => ({ kind: 'summary', hit: svg('rect', 'qv-hit qv-hit--fill', front) }));
      if (!stale) continue;
      setAttrs(d.hit, { ...rectAttrs({ x: s.hit.x - SUMMARY_HIT_WIDEN, y: s.hit.y, w: s.hit.w + 2 * SUMMARY_HIT_WIDEN, h: s.hit.h }), 'data-extra': s.id });
      if (d.selected) {
        d.own ??= { main: svg('path', 'qv-summary', front) };
        setAttrs(d.own.main, { d: s.path });
        mark(d.own.main, true);
      } else {
        removeOwn(d);
      }
    }
    for (const r of geo.relationships) {
      if (!near(r.id, hull(r.p0, r.c1, r.c2, r.p3), r.label?.rect)) continue;
      if (r.label) wantLabel.set(r.id, { kind: 'relationship', rect: r.label.rect });
      const [d, stale] = record(r.id, 'relationship', r, () => ({ kind: 'relationship', hit: svg('path', 'qv-hit qv-hit--stroke', front) }));
      if (!stale) continue;
      setAttrs(d.hit, { d: r.curve, 'data-extra': r.id });
      if (d.selected) {
        d.own ??= { main: svg('path', 'qv-rel', front), arrow: svg('path', 'qv-rel__arrow', front) };
        setAttrs(d.own.main, { d: r.curve });
        setAttrs(d.own.arrow!, { d: r.arrow });
        mark(d.own.main, true);
        mark(d.own.arrow, true);
        // The handle is drawn over the line.
        d.handle ??= svg('circle', 'qv-rel__handle qv-hit', front);
        setAttrs(d.handle, { cx: round1(r.mid.x), cy: round1(r.mid.y), r: HANDLE_RADIUS, 'data-extra': r.id, 'data-bend': r.id });
      } else {
        removeOwn(d);
        d.handle?.remove();
        d.handle = undefined;
      }
    }

    for (const [id, d] of drawn) {
      if (!seen.has(id)) {
        removeDrawn(id);
        continue;
      }
      const want = wantLabel.get(id);
      // The label being edited is its field alone.
      if (!want || edit?.id === id) {
        d.label?.g.remove();
        d.label = undefined;
        if (want) placeField(want.rect);
        continue;
      }
      drawLabel(d, id, want.kind, want.rect, labelTextOf(doc, id), selected === id);
    }
    backPaths.flush();
    frontPaths.flush();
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
    e.el.remove();
    if (commit) setExtraLabel(store, e.id, e.text);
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
    const el = htmlLabel(kind, before);
    el.classList.add('qv-hit', 'is-editing');
    el.setAttribute('data-extra', id);
    el.setAttribute('contenteditable', 'plaintext-only');
    labels.appendChild(el);
    edit = { id, text: before, el };
    sizes.delete(id);
    repaint();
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
    // The next press anywhere in the page ends the gesture. One on the map is the gesture's own and
    // goes no further; one elsewhere (the toolbar, the sidebar, a panel) still does what it does.
    const press = (e: PointerEvent): void => {
      const target = e.target instanceof Element ? e.target : null;
      const onMap = target !== null && map.contains(target);
      if (onMap) consume(e);
      stop();
      if (e.button !== 0 || !onMap) return;
      const toId = target.closest('.qv-node')?.getAttribute('data-id') ?? null;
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
      window.removeEventListener('pointerdown', press, true);
      removeKeys();
      stopConnect = null;
    };
    stopConnect = stop;
    map.addEventListener('pointermove', move);
    window.addEventListener('pointerdown', press, true);
  };

  repaint();

  return {
    startRelationship,
    editLabel,
    dispose() {
      stopConnect?.();
      stopBend?.();
      if (edit) {
        edit.el.remove();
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
      backPaths.clear();
      frontPaths.clear();
      grouped.clear();
      pieces.clear();
      groupedFrom = null;
      labels.replaceChildren();
      sizes.clear();
      renderer.extrasBBox = null;
    },
  };
}
