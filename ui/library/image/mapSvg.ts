// The map as one self-contained SVG: the map view's world layer copied into a foreignObject with the
// page's own style rules and fonts, so it draws as the screen does in the light appearance. The
// screen keeps topic elements and branches only near the view, so the copy takes every topic and
// branch from the layout instead of from the screen; the cross-branch elements (relationships,
// summaries, boundaries), which the caller has drawn for the whole map, are copied as they are,
// without their gesture parts and state marks.
//
// A raster of a large map is drawn a band of rows at a time, so the same picture also gives the SVG
// of any band: the whole frame with only the topics and branches that reach the band, cut to it.
// The engine then lays out a few hundred topics per image instead of all of them in one long task.
// Topics and branches are indexed by their rows once, so a band costs what it holds, not the map,
// and their markup is written as text (bandMarkup.ts) into the world's copy serialised once.
import { unionRect, type LayoutResult, type Rect, type TopicRect } from '../../editor/layout';
import type { MapDocument } from '../../editor/model';
import { bandFaces } from './bandFonts';
import { BandMarkup, classesIn, compileTemplate, fillTemplate, stripScreenState, token, xmlAttr } from './bandMarkup';
import { RowIndex } from './rowIndex';

export interface MapSvg {
  readonly svg: string;
  /** Size in CSS pixels, whole numbers. */
  readonly width: number;
  readonly height: number;
  /** A point inside the root topic (the image centre without one), in the same pixels. */
  readonly probe: { readonly x: number; readonly y: number };
}

/** What the export reads of the map view. */
export interface MapSvgSource {
  readonly doc: MapDocument;
  readonly layout: LayoutResult | null;
  readonly extrasBBox: Rect | null;
  /** The view's topic layer and branch group, inside its world layer. */
  readonly nodesLayer: HTMLElement | null;
  readonly branchLayer: SVGGElement | null;
}

/** The map's picture: its size and probe, and its SVG whole or a band of rows at a time. */
export interface MapPicture {
  readonly width: number;
  readonly height: number;
  readonly probe: { readonly x: number; readonly y: number };
  /** The top of every topic's box, in the picture's pixels, in ascending order. */
  readonly topicTops: readonly number[];
  /**
   * The SVG of the rows from `top` to `bottom` (pixels of the picture, not necessarily whole): the
   * picture's frame, as tall as the band, holding only the topics and branches that reach those rows.
   */
  band(top: number, bottom: number): string;
  /**
   * The same band with only the page rules that can match its elements, as a data URL of its text
   * percent-encoded: the same drawing, with a sixth of the styles for the engine to read and match.
   * For drawing, never for a file.
   */
  drawingBand(top: number, bottom: number): string;
}

export const NOT_IN_MAP_VIEW = 'Switch to the map view to export an image.';
export const MARGIN = 40;
/** How far, in pixels, a topic's drawing may reach past its laid-out box: a fold button, a wider title. */
const BAND_REACH = 24;
/** The height of the index's buckets of rows: a few topics' boxes. */
const ROW_BUCKET = 128;

const SVG_NS = 'http://www.w3.org/2000/svg';
/** A data URL, not a blob's: the engine will not let a canvas read back an SVG it drew from a blob. */
export const SVG_DATA_URL = 'data:image/svg+xml;charset=utf-8,';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';
/** The export frame's own look: the map's paper, type and ink. The fallback renderer, which sees no rule of the SVG, takes it inline. */
export const EXPORT_FRAME =
  'position:relative;overflow:hidden;background:var(--paper);font-family:var(--font-sans);color:var(--ink);-webkit-font-smoothing:antialiased;';
const EXPORT_RULE = `.qv-export{${EXPORT_FRAME}}`;

export function buildMapSvg(source: MapSvgSource, fontFaces: string): MapSvg {
  const picture = mapPicture(source, fontFaces);
  return { svg: picture.band(0, picture.height), width: picture.width, height: picture.height, probe: picture.probe };
}

/**
 * The picture of the map view: the world layer copied once, without its topics and branches, which
 * each band takes from the layout as it needs them.
 */
export function mapPicture(source: MapSvgSource, fontFaces: string): MapPicture {
  const { layout, nodesLayer, branchLayer, doc } = source;
  const world = nodesLayer?.parentElement ?? null;
  const view = world?.parentElement ?? null;
  if (!layout || !nodesLayer || !branchLayer || !world || !view || !world.contains(branchLayer)) throw new Error(NOT_IN_MAP_VIEW);

  const box = source.extrasBBox ? unionRect(layout.bbox, source.extrasBBox) : layout.bbox;
  const width = Math.ceil(box.w + 2 * MARGIN);
  const height = Math.ceil(box.h + 2 * MARGIN);
  const ox = MARGIN - box.x;
  const oy = MARGIN - box.y;

  const { copy, nodes, branches } = copyWorld(world, nodesLayer, branchLayer);
  copy.style.willChange = 'auto';
  stripScreenState(copy);
  const frameClasses = classesIn(copy, new Set(['qv-map', 'qv-export']));
  // The world's copy is serialised once, with slots for its place and for the band's topics and
  // branches; it stays to write each band's place as the page's style sheet would.
  const worldStyle = copy.getAttribute('style') ?? '';
  copy.setAttribute('style', token('style'));
  nodes.append(document.createComment(token('topics')));
  branches.append(document.createComment(token('branches')));
  const worldMarkup = compileTemplate(
    new XMLSerializer()
      .serializeToString(copy)
      .replace(`<!--${token('topics')}-->`, token('topics'))
      .replace(`<!--${token('branches')}-->`, token('branches')),
    ['style', 'topics', 'branches'],
  );
  const markup = new BandMarkup(doc, layout);

  const rules = pageRules();
  const style = `<style>${xmlText(styleOf(fontFaces, rules.map((r) => r.text)))}</style>`;
  const layoutAttr = xmlAttr(view.getAttribute('data-layout') ?? '');

  // Most bands match the same rules and need the same faces: their style element is written and
  // encoded once.
  const leanStyles = new Map<string, string>();
  const pickFaces = bandFaces(fontFaces, `${rules.map((r) => r.text).join('\n')}\n${EXPORT_RULE}`);
  const leanStyle = (kept: readonly number[], markup: string): string => {
    const rulesKey = kept.join(',');
    const keptRules = () => kept.map((i) => rules[i]!.text);
    const faces = pickFaces(rulesKey, () => `${keptRules().join('\n')}\n${EXPORT_RULE}`, markup);
    const key = `${rulesKey}|${faces.key}`;
    let encoded = leanStyles.get(key);
    if (encoded === undefined) {
      encoded = encodeURIComponent(`<style>${xmlText(styleOf(faces.text, keptRules()))}</style>`);
      leanStyles.set(key, encoded);
    }
    return encoded;
  };

  // Each band finds its topics and branches by their rows; a branch runs between its parent's box and its topic's.
  const topicRows = new RowIndex(rowSpans(layout, (r) => ({ from: r.y, to: r.y + r.h })), ROW_BUCKET);
  const branchRows = new RowIndex(
    rowSpans(layout, (c, p) => (p ? { from: Math.min(c.y, p.y), to: Math.max(c.y + c.h, p.y + p.h) } : null)),
    ROW_BUCKET,
  );

  /** The band's SVG in three parts: up to its style element, the style (encoded for a drawing), the rest. */
  const frame = (top: number, bottom: number, lean: boolean): [string, string, string] => {
    const all = top <= 0 && bottom >= height;
    // The band in the world's pixels, widened by what a drawing may reach past its box.
    const y0 = top - oy - BAND_REACH;
    const y1 = bottom - oy + BAND_REACH;
    const present = new Set(frameClasses);
    const topics = markup.topics(all ? layout.order : topicRows.reaching(y0, y1), present);
    const edges = markup.branches(all ? layout.order : branchRows.reaching(y0, y1), present);
    // A band is an image of its own height with the world moved up by its top: the engine does
    // not draw all of a foreignObject's content where a view box is moved instead.
    copy.setAttribute('style', worldStyle);
    copy.style.transform = `translate(${ox}px, ${oy - top}px)`;
    const body = fillTemplate(worldMarkup, { style: xmlAttr(copy.getAttribute('style') ?? ''), topics, branches: edges });
    const bandStyle = lean ? leanStyle(matchable(rules, present), body) : style;
    const h = bottom - top;
    return [
      `<svg xmlns="${SVG_NS}" width="${width}" height="${h}" viewBox="0 0 ${width} ${h}" data-theme="light">`,
      bandStyle,
      `<foreignObject x="0" y="0" width="${width}" height="${h}">` +
        `<div xmlns="${XHTML_NS}" class="qv-map qv-export" data-layout="${layoutAttr}" style="position:relative;inset:auto;width:${width}px;height:${h}px">` +
        `${body}</div></foreignObject></svg>`,
    ];
  };

  const root = layout.rects.get(layout.rootId);
  const probe = root ? { x: root.x + root.w / 2 + ox, y: root.y + root.h / 2 + oy } : { x: width / 2, y: height / 2 };
  const topicTops = [...layout.rects.values()].map((r) => r.y + oy).sort((a, b) => a - b);
  return {
    width,
    height,
    probe,
    topicTops,
    band: (top, bottom) => frame(top, bottom, false).join(''),
    drawingBand: (top, bottom) => {
      const [head, encodedStyle, rest] = frame(top, bottom, true);
      // Only the band's own markup is encoded each time: the fonts are most of the text.
      return `${SVG_DATA_URL}${encodeURIComponent(head)}${encodedStyle}${encodeURIComponent(rest)}`;
    },
  };
}

/** Each laid-out topic's identifier with the rows `span` gives it (none: left out), in pre-order. */
function* rowSpans(
  layout: LayoutResult,
  span: (box: TopicRect, parent: TopicRect | undefined) => { from: number; to: number } | null,
): Generator<{ item: string; from: number; to: number }> {
  for (const id of layout.order) {
    const r = layout.rects.get(id);
    const s = r ? span(r, r.parentId != null ? layout.rects.get(r.parentId) : undefined) : null;
    if (s) yield { item: id, ...s };
  }
}

/** The SVG file: the XML declaration, a line feed, the SVG. */
export function svgFile(result: MapSvg): string {
  return `<?xml version="1.0" encoding="UTF-8"?>\n${result.svg}`;
}

/**
 * The world layer without its topics and branches, and the two places in the copy that take them.
 * The screen's topic layer is not copied at all: on a large map it is thousands of elements of no use.
 */
function copyWorld(world: HTMLElement, nodesLayer: HTMLElement, branchLayer: SVGGElement): { copy: HTMLElement; nodes: HTMLElement; branches: SVGGElement } {
  const copy = world.cloneNode(false) as HTMLElement;
  let nodes: HTMLElement | null = null;
  let branches: SVGGElement | null = null;
  for (const child of world.childNodes) {
    // Marks of the screen alone (the search hits) are no part of the picture.
    if (child instanceof Element && child.hasAttribute('data-screen-only')) continue;
    if (child === nodesLayer) {
      nodes = nodesLayer.cloneNode(false) as HTMLElement;
      copy.append(nodes);
    } else if (child.contains(branchLayer)) {
      const edges = cloneAround(child, branchLayer);
      copy.append(edges.copy);
      branches = edges.inner as SVGGElement;
    } else {
      copy.append(child.cloneNode(true));
    }
  }
  if (!nodes || !branches) throw new Error(NOT_IN_MAP_VIEW);
  return { copy, nodes, branches };
}

/**
 * A deep copy of `top` in which `inner` (inside it) is copied without its children, and that copy:
 * the screen's branches, as many as the topics it shows, are not copied only to be dropped.
 */
function cloneAround(top: Node, inner: Node): { copy: Node; inner: Node } {
  const copy = top.cloneNode(false);
  let innerCopy: Node = copy;
  // Down the line of ancestors from `top` to `inner`, each level copied with its other children whole.
  const pending: [Node, Node][] = [[top, copy]];
  for (let item = pending.pop(); item; item = pending.pop()) {
    const [from, to] = item;
    if (from === inner) {
      innerCopy = to;
      continue;
    }
    for (const child of from.childNodes) {
      const deep = !child.contains(inner);
      const c = child.cloneNode(deep);
      to.appendChild(c);
      if (!deep) pending.push([child, c]);
    }
  }
  return { copy, inner: innerCopy };
}

/**
 * The fonts, the given rules of the page's style sheets and the rule of the export's own frame;
 * "</style" in any case is written "<\/style" so that no rule ends the style element early where
 * the SVG is read as HTML.
 */
function styleOf(fontFaces: string, rules: readonly string[]): string {
  return `${fontFaces}\n${rules.join('\n')}\n${EXPORT_RULE}`.replace(/<\/style/gi, '<\\/style');
}

/** A page rule and, for a plain style rule, the classes each of its selectors needs (null: kept always). */
interface PageRule {
  readonly text: string;
  readonly needs: readonly (readonly string[])[] | null;
}

/** Every rule of the page's style sheets but their font faces, in order; a sheet that cannot be read is skipped. */
function pageRules(): PageRule[] {
  const rules: PageRule[] = [];
  for (const sheet of document.styleSheets) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of list) {
      const text = rule.cssText;
      if (text.startsWith('@font-face')) continue;
      // A rule with rules nested inside is kept whole.
      const plain = rule instanceof CSSStyleRule && !(rule.cssRules?.length ?? 0);
      rules.push({ text, needs: plain ? selectorClasses(rule.selectorText) : null });
    }
  }
  return rules;
}

/**
 * The classes each selector of a list names outside any parentheses (those inside ":not()" or
 * ":is()" are not all needed): a selector can match only where an element has each of them.
 */
export function selectorClasses(selectors: string): string[][] {
  // Quoted values and attribute selectors may hold dots of their own.
  let flat = selectors.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""').replace(/\[[^\]]*\]/g, '[]');
  for (let before = ''; before !== flat; ) {
    before = flat;
    flat = flat.replace(/\([^()]*\)/g, '()');
  }
  return flat.split(',').map((one) => [...one.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1]!));
}

/** The indices of the rules that can match an element of a band whose elements use the classes `present`, in order. */
function matchable(rules: readonly PageRule[], present: ReadonlySet<string>): number[] {
  const kept: number[] = [];
  rules.forEach((r, i) => {
    if (!r.needs || r.needs.some((classes) => classes.every((c) => present.has(c)))) kept.push(i);
  });
  return kept;
}

/** Text as XML character data: the SVG is read as XML, where "&" and "<" would end it. */
function xmlText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
