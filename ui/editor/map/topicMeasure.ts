// Topic box sizes on the page: the styles are read once from a probe topic element's computed
// style (a style read, never a layout read), so the page's one stylesheet stays the only place that
// says how a topic looks, and the titles are measured with the canvas's text metrics in the fonts
// the topic element uses (topicSizes.ts), so nothing on the page lays out. A page without canvas
// text metrics (the unit tests' page) gets no measurer.
import { CanvasMeasurer, textStyle as emptyTextStyle, type Context, type Styles, type TextRules, type TextStyle, type LevelStyle, type TopicMeasurer, type Trims } from './topicSizes';
import { TRIM_MARKS } from './textSums';
import type { Topic } from '../model';
import type { TopicSize } from '../layout';
import { createTopicElement } from './topicElement';
import { startTitleSizer, type TitleSizer } from './offThreadTitles';
import { probeBreakRules, probeCutKerning, type BreakRules, type CutKerning } from './lineBreaks';

export type { TopicMeasurer } from './topicSizes';

/**
 * A measurer that reads its styles from probe elements put into the element `host` answers (the
 * nodes layer of the map shown now): one measurer serves every map the page opens.
 */
export function createTopicMeasurer(host: () => HTMLElement): PageMeasurer | null {
  const ctx = canvasContext();
  if (!ctx) return null;
  // Read again only when something that can change them did: reading lays out probes while the
  // map left behind is still on the page, at every map opened.
  let kept: { readonly key: string; readonly fonts: number; readonly styles: Styles } | null = null;
  const measurer: PageMeasurer = new PageMeasurer(
    () => {
      const key = styleKey();
      if (kept === null || kept.key !== key || kept.fonts !== measurer.fontsCleared) {
        kept = { key, fonts: measurer.fontsCleared, styles: readStyles(host(), false) };
      } else {
        // Rules and trims asked since go with the styles, so that they read as the same styles again.
        const known = kept.styles.breaks === undefined ? knownTextRules() : null;
        if (known !== null) kept = { ...kept, styles: { ...kept.styles, ...known } };
        const trims = kept.styles.trims === undefined ? knownTrims() : undefined;
        if (trims !== undefined) kept = { ...kept, styles: { ...kept.styles, trims } };
      }
      return kept.styles;
    },
    ctx,
    true,
    // Where lines break is asked when a title first needs it, and how pairs of full-width marks are
    // set when a title first holds one: a map of short titles opens without either.
    () => askTextRules(host()),
    () => askTrims(host()),
  );
  return measurer;
}

/** What the topic styles read from the page depend on beyond its style sheet: its language, theme and loaded faces. */
function styleKey(): string {
  const root = document.documentElement;
  const dark = typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  return `${root.lang}|${root.getAttribute('data-theme') ?? ''}|${root.className}|${dark}|${loadedFaces()}`;
}

/** The page's measurer, which can have titles measured in a worker. */
export class PageMeasurer extends CanvasMeasurer {
  /** Started with the measurer, so that its fonts are loaded before the first map is read. */
  private readonly sizer: TitleSizer | null = startTitleSizer();

  /** The workers that measure titles beside the page: none where they cannot run. */
  get helpers(): number {
    return this.sizer?.count ?? 0;
  }

  /**
   * Measures the titles of topics that show their title alone at a level in the worker: true once
   * their sizes are known here (or were measured for styles this measurer has forgotten since),
   * false when the page has to measure them.
   */
  async titlesElsewhere(titles: readonly string[], level: number): Promise<boolean> {
    const generation = this.generation;
    const sizes = await this.sizesElsewhere(titles, level);
    if (sizes === null) return false;
    if (this.generation === generation) this.learnTitles(titles, level, sizes);
    return true;
  }

  /** The sizes of the boxes of titles shown alone at a level, as the worker measures them; null without one. */
  sizesElsewhere(titles: readonly string[], level: number): Promise<readonly TopicSize[] | null> {
    // The worker measures with the styles it is handed: the page's rules and trims go along.
    return this.sizer === null ? Promise.resolve(null) : this.sizer.measure(titles, level, this.stylesComplete(), { fonts: this.fontsCleared, generation: this.generation });
  }
}

function canvasContext(): Context | null {
  try {
    if (typeof OffscreenCanvas === 'function') {
      const ctx = new OffscreenCanvas(1, 1).getContext('2d');
      if (ctx && typeof ctx.measureText === 'function') return ctx;
    }
    if (typeof document === 'undefined') return null;
    const ctx = document.createElement('canvas').getContext('2d');
    // A page without a canvas implementation answers no context or no widths.
    if (!ctx || typeof ctx.measureText !== 'function' || !(ctx.measureText('xx').width > 0)) return null;
    return ctx;
  } catch {
    return null;
  }
}

/**
 * The sizes that topics' elements take on the page at a depth, laid out together in the host (the
 * map's nodes layer) for a moment: what the measurer must agree with. For tests.
 */
export function laidOutSizes(host: HTMLElement, topics: readonly Topic[], depth: number): TopicSize[] {
  const els = topics.map((topic) => {
    const slot = document.createElement('div');
    slot.className = 'qv-node-slot';
    const el = createTopicElement({ topic, depth, hidden: 0, selected: false, editing: false });
    el.removeAttribute('id');
    slot.append(el);
    host.append(slot);
    return el;
  });
  const sizes = els.map((el) => ({ w: el.offsetWidth, h: el.offsetHeight }));
  for (const el of els) el.parentElement!.remove();
  return sizes;
}

/**
 * Reads the topic styles from probe elements of each level, put into the host for a moment; with
 * `withRules` false, the rules of breaking and of kerning at cuts only where they are known already.
 */
export function readStyles(host: HTMLElement, withRules = true): Styles {
  const box = probeBox();
  const els = [0, 1, 2].map((depth) => probeTopic(box, depth));
  const img = document.createElement('img');
  img.className = 'qv-node__img';
  els[2]!.prepend(img);
  host.append(box);
  try {
    const titles = els.map((el) => el.querySelector('.qv-node__title')!);
    const tabs = probeTabs(titles);
    const trims = withRules ? askTrims(host) : knownTrims();
    const rules = withRules ? askTextRules(host) : knownTextRules();
    const levels = els.map((el, i): LevelStyle => {
      const cs = getComputedStyle(el);
      const title = titles[i]!;
      const icon = el.querySelector('.qv-node__icon svg');
      const task = el.querySelector('.qv-node__task svg');
      return {
        text: textStyle(getComputedStyle(title), tabs[i]![0], tabs[i]![1]),
        line: px(cs.lineHeight, 22),
        padX: px(cs.paddingLeft) + px(cs.borderLeftWidth),
        padY: px(cs.paddingTop) + px(cs.borderTopWidth),
        maxW: px(cs.maxWidth, Infinity),
        icon: icon ? px(getComputedStyle(icon).width, 14) : 14,
        task: task ? px(getComputedStyle(task).width, 14) : 14,
      };
    }) as unknown as Styles['levels'];
    const el = els[2]!;
    const row = getComputedStyle(el.querySelector('.qv-node__row')!);
    const prio = getComputedStyle(el.querySelector('.qv-node__prio')!);
    const tags = getComputedStyle(el.querySelector('.qv-node__tags')!);
    const tag = getComputedStyle(el.querySelector('.qv-tag')!);
    const frame = (cs: CSSStyleDeclaration): number => px(cs.paddingLeft) + px(cs.paddingRight) + px(cs.borderLeftWidth) + px(cs.borderRightWidth);
    return {
      levels,
      breaks: rules?.breaks,
      trims,
      cutKerning: rules?.cutKerning,
      rowGap: px(row.columnGap),
      prio: { text: textStyle(prio), extraW: frame(prio), line: px(prio.lineHeight, 14), extraH: px(prio.borderTopWidth) + px(prio.borderBottomWidth) },
      tag: { text: textStyle(tag), extraW: frame(tag), h: px(tag.height, 24) },
      tagGap: px(tags.columnGap),
      tagRowGap: px(tags.rowGap),
      tagsTop: px(tags.marginTop),
      imgMax: px(getComputedStyle(img).maxWidth, Infinity),
    };
  } finally {
    box.remove();
  }
}

/** A box for probe elements, put into the page for a moment, which nothing around it sees. */
function probeBox(): HTMLElement {
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:absolute;visibility:hidden;contain:strict;width:0;height:0;overflow:hidden';
  return box;
}

/** A topic element at a depth showing everything a topic can show, in the box. */
function probeTopic(box: HTMLElement, depth: number): HTMLElement {
  const el = createTopicElement({ topic: PROBE, depth, hidden: 0, selected: false, editing: false });
  el.removeAttribute('id');
  box.append(el);
  return el;
}

const PROBE: Topic = {
  id: '\u0000probe',
  parentId: null,
  childIds: [],
  title: 'x',
  tags: ['x'],
  collapsed: false,
  priority: 1,
  href: 'https://example.invalid/',
  notes: 'x',
  task: { checked: false },
} as Topic;

/** What the page trims, asked once per language of the page (which can change it; fonts loading do not). */
let trimsAsked: { readonly lang: string; readonly trims: Trims } | null = null;

/**
 * Asks the page how it sets pairs of full-width punctuation marks (once per language: some six
 * hundred probes, laid out in a topic's title in `host`).
 */
function askTrims(host: HTMLElement): Trims {
  const lang = document.documentElement.lang;
  if (trimsAsked === null || trimsAsked.lang !== lang) {
    const box = probeBox();
    const title = probeTopic(box, 2).querySelector('.qv-node__title')!;
    host.append(box);
    try {
      trimsAsked = { lang, trims: probeTrims(title) };
    } finally {
      box.remove();
    }
  }
  return trimsAsked.trims;
}

/** What `askTrims` answers when it would ask nothing now; undefined when it would. */
function knownTrims(): Trims | undefined {
  return trimsAsked !== null && trimsAsked.lang === document.documentElement.lang ? trimsAsked.trims : undefined;
}
/** Where the page breaks titles, asked once per language of the page (which can change it). */
let breaksAsked: { readonly lang: string; readonly rules: BreakRules } | null = null;
/** How the page counts kerning where a line breaks inside a word (`probeCutKerning`); null until known. */
let cutKerning: CutKerning | null = null;
/** The faces loaded when the way above was last asked and could not be told; -1 before. */
let untoldAt = -1;

/**
 * Asks the page where it breaks titles (once per language: some three thousand probes) and how it
 * counts kerning at cuts: an engine's way, asked again until a font that kerns the probe's pairs
 * has told it, once more faces have loaded since the last time it could not be told (each time it
 * lays out seventy probes). The probes are laid out in `host`.
 */
function askTextRules(host: HTMLElement): TextRules {
  const lang = document.documentElement.lang;
  if (breaksAsked === null || breaksAsked.lang !== lang) breaksAsked = { lang, rules: probeBreakRules(host, 'qv-node qv-node--ln') };
  if (cutKerning === null) {
    const faces = loadedFaces();
    if (faces !== untoldAt) {
      cutKerning = probeCutKerning(host, 'qv-node qv-node--ln');
      if (cutKerning === null) untoldAt = faces;
    }
  }
  return { breaks: breaksAsked.rules, cutKerning: cutKerning ?? undefined };
}

/** What `askTextRules` answers when it would ask nothing now; null when it would. */
function knownTextRules(): TextRules | null {
  if (breaksAsked === null || breaksAsked.lang !== document.documentElement.lang) return null;
  if (cutKerning === null && loadedFaces() !== untoldAt) return null;
  return { breaks: breaksAsked.rules, cutKerning: cutKerning ?? undefined };
}

/** How many of the page's font faces have loaded. */
function loadedFaces(): number {
  let n = 0;
  document.fonts?.forEach((f) => {
    if (f.status === 'loaded') n++;
  });
  return n;
}

function textStyle(cs: CSSStyleDeclaration, tab = NaN, tabExtra = 0): TextStyle {
  return emptyTextStyle(`${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`, px(cs.fontSize, 15), px(cs.letterSpacing), cs.textTransform === 'uppercase', tab, tabExtra);
}

/** A span of text laid out as it is, in a title. */
function textSpan(parent: Element, text: string): HTMLElement {
  const el = document.createElement('span');
  el.textContent = text;
  el.style.cssText = 'white-space:pre;display:inline-block';
  parent.append(el);
  return el;
}

const spanWidth = (el: HTMLElement): number => el.getBoundingClientRect().width;

/**
 * Lays out tabs in a title of each probe element: how far apart the page sets tab stops at each
 * level and what it adds to a tab.
 */
function probeTabs(titles: readonly Element[]): [number, number][] {
  // One tab advances a stop and what the page adds to a tab; two, two stops and that once more.
  const tabs = titles.map((t) => [textSpan(t, '\t'), textSpan(t, '\t\t')] as const);
  try {
    return tabs.map(([one, two]): [number, number] => {
      const stop = spanWidth(two) - spanWidth(one);
      return [stop, spanWidth(one) - stop];
    });
  } finally {
    for (const pair of tabs) for (const el of pair) el.remove();
  }
}

/**
 * Lays out the pairs of full-width punctuation marks in a title: how the page sets each pair (in
 * ems), which the canvas's text metrics may not show.
 */
function probeTrims(title: Element): [string, number][] {
  const marks = [...TRIM_MARKS];
  const singles = marks.map((m) => textSpan(title, m));
  const pairs: [string, HTMLElement][] = [];
  for (const a of marks) for (const b of marks) pairs.push([a + b, textSpan(title, a + b)]);
  const size = px(getComputedStyle(title).fontSize, 15);
  const alone = new Map(marks.map((m, i) => [m, spanWidth(singles[i]!)]));
  const trims: [string, number][] = [];
  for (const [pair, el] of pairs) trims.push([pair, (spanWidth(el) - alone.get(pair[0]!)! - alone.get(pair[1]!)!) / size]);
  return trims;
}

function px(v: string, fallback = 0): number {
  const n = parseFloat(v);
  return Number.isFinite(n) ? n : fallback;
}
