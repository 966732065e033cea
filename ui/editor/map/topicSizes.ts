// Topic box sizes from text metrics, with no page around them: the part of the measurer that a
// worker runs as well as the page. Given the topic styles (read once on the page, where the style
// sheet is) and a canvas context whose fonts are the page's, it measures each title with the
// canvas's text metrics and wraps it the way the topic element wraps it (every line break kept, a
// line broken between any two characters once it is full, spaces and tabs at a break hanging,
// tabs advancing to the next tab stop), then puts the box together from the parts the element
// shows.
//
// Measuring costs arithmetic, not a search: each word, run of spaces and character is measured
// once per style and its width kept, a line's width is the sum of its parts', and a word that a
// line break cuts is cut by adding up its characters' widths and the kerning of each pair of them
// (each pair measured once), checked against the word's own width; only a word whose parts do not
// add up to it (ligatures, scripts that shape) has its pieces measured whole. Text that holds
// nothing but characters that each stand alone is never split into grapheme clusters. Each title's
// size is cached per text and style, so a map of thousands of topics costs one sum per distinct title.
import type { TopicSize } from '../layout';
import { isImageOnly, showsTitleAlone } from '../model/document';
import type { Topic } from '../model';
import { ADDS_UP, FontSums, STANDS_ALONE, fitLimit } from './textSums';
import { clusterBreakClass, plainBreakRules, type BreakRules, type CutKerning } from './lineBreaks';

export interface TopicMeasurer {
  /** The size of a topic's box at a depth from the shown root. */
  size(topic: Topic, depth: number): TopicSize;
  /** The size of the box of a topic that shows its title alone (no tags, marks, icons or image). */
  titleSize(title: string, depth: number): TopicSize;
  /** Whether the size of a title shown alone at a depth is known without measuring. */
  knowsTitle(title: string, depth: number): boolean;
  /** Forgets every cached metric and style (after fonts load). */
  clear(): void;
  /**
   * Forgets the sizes and words of the map left behind (another map opens); what is fixed for a
   * font, its characters' widths and its pairs' kerning, is kept while the styles read afresh
   * use the same fonts in the same way.
   */
  forget(): void;
}

/** Text drawn in one style. */
export interface TextStyle {
  readonly font: string;
  /** Widths of texts measured whole, by text: words, runs of spaces, characters, pairs of characters. */
  readonly widths: Map<string, number>;
  /** Line counts, by available width and text. */
  readonly wraps: Map<number, Map<string, number>>;
  /** How the pieces of each word that a line break has cut are measured, by word. */
  readonly words: Map<string, WordParts>;
  /** Added after every character, in pixels. */
  readonly spacing: number;
  readonly upper: boolean;
  /** The font size in pixels. */
  readonly size: number;
  /** The distance between tab stops in pixels as the page lays tabs out; NaN where it was not asked (8 spaces). */
  readonly tab: number;
  /** What the page adds to each tab's advance beyond the stop (its letter spacing, in some engines). */
  readonly tabExtra: number;
  /**
   * The widths of the ten digits and the kerning of each pair of them, when a run of digits is as
   * wide as its digits and pairs (found on the first number measured): numbered titles then cost
   * no measure each. Null when it is not; undefined until looked at.
   */
  digits?: { readonly one: readonly number[]; readonly pair: readonly number[] } | null;
}

export interface LevelStyle {
  readonly text: TextStyle;
  readonly line: number;
  readonly padX: number;
  readonly padY: number;
  readonly maxW: number;
  /** The side of a link or notes icon, and of the task box. */
  readonly icon: number;
  readonly task: number;
}

/** Where the page breaks a title's lines and how it counts kerning where a line breaks inside a word. */
export interface TextRules {
  readonly breaks: BreakRules;
  readonly cutKerning?: CutKerning;
}

export interface Styles {
  readonly levels: readonly [LevelStyle, LevelStyle, LevelStyle];
  /** Where the page breaks a title's lines; the plain rules where it could not be asked. */
  readonly breaks?: BreakRules;
  /**
   * How much narrower (or wider) the page sets each pair of full-width punctuation marks than its
   * two marks apart, in ems: engines trim the space inside some such pairs, and a canvas may not.
   * Undefined while not asked, or where it could not be.
   */
  readonly trims?: Trims;
  /** How the page counts kerning where a line breaks inside a word; not at all where it was not asked. */
  readonly cutKerning?: CutKerning;
  readonly rowGap: number;
  readonly prio: { readonly text: TextStyle; readonly extraW: number; readonly line: number; readonly extraH: number };
  readonly tag: { readonly text: TextStyle; readonly extraW: number; readonly h: number };
  readonly tagGap: number;
  readonly tagRowGap: number;
  readonly tagsTop: number;
  readonly imgMax: number;
}

/** Pairs of full-width punctuation marks and how much the page narrows (or widens) each, in ems. */
export type Trims = readonly (readonly [string, number])[];

export type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** A text style with empty caches. */
export function textStyle(font: string, size: number, spacing: number, upper: boolean, tab = NaN, tabExtra = 0): TextStyle {
  return { font, size, widths: new Map(), wraps: new Map(), words: new Map(), spacing, upper, tab, tabExtra };
}

/**
 * The characters of a word that a line break has cut, and the width of each piece of it. `prefix[i]`
 * is the width of its first i characters and `kern[i]` the kerning between characters i − 1 and i,
 * so the piece from a to b is `prefix[b] − prefix[a] − kern[a]`. Null `prefix` when adding up does
 * not give the word's width: its pieces are measured whole.
 */
export interface WordParts {
  /** Its grapheme clusters; null when each UTF-16 unit of it is one. */
  readonly chars: readonly string[] | null;
  readonly length: number;
  readonly prefix: Float64Array | null;
  readonly kern: Float64Array | null;
  /** 1 at i when a line may break before character i. */
  readonly breaks: Uint8Array;
}

/** Measures with a canvas context; `styles` answers the topic styles when they are first needed. */
export class CanvasMeasurer implements TopicMeasurer {
  private styles: Styles | null = null;
  /** Sizes by topic record (records are replaced, never changed) and level. */
  private sizes = new WeakMap<Topic, (TopicSize | undefined)[]>();
  /**
   * Sizes of topics that show their title alone, by level and title: most topics of a map, whose
   * size their title decides, so a title can be measured before its record arrives.
   */
  private titled: [Map<string, TopicSize>, Map<string, TopicSize>, Map<string, TopicSize>] = [new Map(), new Map(), new Map()];
  /** The style the context is set to. */
  private current: TextStyle | null = null;
  /** What adding up needs of each style's font, by style (styles of the same font share one). */
  private sums = new Map<TextStyle, FontSums | null>();
  /** The same by font, kept from map to map while the styles read afresh set text the same way. */
  private fonts = new Map<string, FontSums>();
  /** The styles measured with before the last `forget`, which the next ones read are compared with. */
  private before: Styles | null = null;
  private readonly nativeSpacing: boolean;
  private readonly segmenter: Intl.Segmenter | null;

  /**
   * `addUp` false measures every word whole and cuts words by measuring their pieces, never adding
   * characters up: the slower way, which the quick one must agree with. `askRules`, where given,
   * asks the page where it breaks lines and how it counts kerning at cuts, which the styles read
   * leave out until then (`breaks` undefined): asking lays out thousands of probes, a second's work
   * in the application's web view before its first map shows, and only a title that breaks or
   * comes near its line's width needs the answer. `askTrims`, where given, asks the page how it
   * sets pairs of full-width punctuation marks, which the styles read leave out until a title
   * holds such a pair (`trims` undefined): hundreds of probes more.
   */
  constructor(
    private readonly readStyles: () => Styles,
    private readonly ctx: Context,
    private readonly addUp = true,
    private readonly askRules?: () => TextRules,
    private readonly askTrims?: () => Trims,
  ) {
    this.nativeSpacing = 'letterSpacing' in ctx;
    this.segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  }

  /** Counts `clear` calls: sizes measured elsewhere before one of them are not taken. */
  generation = 0;

  /** Counts `clear` calls: a measurer elsewhere forgets its fonts' metrics too when this changed. */
  fontsCleared = 0;

  clear(): void {
    this.fontsCleared++;
    this.forget();
    this.fonts = new Map();
    this.before = null;
  }

  forget(): void {
    this.generation++;
    // The styles may be read again as the same ones: the words measured in them go all the same.
    const st = this.styles;
    if (st !== null) {
      for (const text of [...st.levels.map((lv) => lv.text), st.prio.text, st.tag.text]) {
        text.widths.clear();
        text.wraps.clear();
        text.words.clear();
      }
    }
    this.before = st ?? this.before;
    this.styles = null;
    this.sizes = new WeakMap();
    this.titled = [new Map(), new Map(), new Map()];
    this.current = null;
    this.sums = new Map();
    for (const sums of this.fonts.values()) sums.forgetWords();
  }

  /** The topic styles it measures with, read when first needed. */
  stylesNow(): Styles {
    if (this.styles === null) {
      const styles = this.readStyles();
      // The fonts' metrics were found with the line breaking and kerning rules read before.
      if (this.before !== null && !sameTextRules(this.before, styles)) this.fonts = new Map();
      this.before = null;
      this.styles = styles;
    }
    return this.styles;
  }

  /** The topic styles with the page's rules of breaking and of kerning at cuts, asked now if they were not. */
  stylesWithRules(): Styles {
    const styles = this.stylesNow();
    if (this.askRules === undefined || styles.breaks !== undefined) return styles;
    const rules = this.askRules();
    this.styles = { ...styles, breaks: rules.breaks, cutKerning: rules.cutKerning };
    // Every font's sums take them: the widths and words they hold do not depend on them.
    for (const sums of this.fonts.values()) sums.useRules(rules.breaks, rules.cutKerning);
    return this.styles;
  }

  /** How the page sets pairs of full-width punctuation marks, asked now if it was not. */
  private trimsNow(): Trims | undefined {
    const styles = this.stylesNow();
    if (this.askTrims === undefined || styles.trims !== undefined) return styles.trims;
    const trims = this.askTrims();
    this.styles = { ...styles, trims };
    return trims;
  }

  /** The topic styles with everything the page was to be asked, asked now if it was not: what a title worker measures with. */
  stylesComplete(): Styles {
    this.stylesWithRules();
    this.trimsNow();
    return this.stylesNow();
  }

  /** Takes the sizes of titles shown alone at a level (0 to 2), measured elsewhere with `stylesComplete()`. */
  learnTitles(titles: readonly string[], level: number, sizes: readonly TopicSize[]): void {
    const known = this.titled[Math.min(level, 2)]!;
    // A title measured here as well has the same size.
    for (let i = 0; i < titles.length; i++) known.set(titles[i]!, sizes[i]!);
  }

  /** Whether the size of a title shown alone at a level (0 to 2) is known. */
  knowsTitle(title: string, level: number): boolean {
    return this.titled[Math.min(level, 2)]!.has(title);
  }

  size(topic: Topic, depth: number): TopicSize {
    const level = Math.min(depth, 2);
    if (showsTitleAlone(topic)) return this.titledSize(topic, level);
    let known = this.sizes.get(topic);
    if (!known) this.sizes.set(topic, (known = []));
    return (known[level] ??= this.besideIconsSize(topic, level) ?? this.sizeAt(topic, level));
  }

  titleSize(title: string, depth: number): TopicSize {
    return this.titledSize({ id: '', parentId: null, childIds: [], title, tags: [], collapsed: false }, Math.min(depth, 2));
  }

  /**
   * The size of a title shown alone at a depth, measured without being kept: where the sizes are
   * kept elsewhere (a title worker answers them to the page), keeping each of thousands of titles
   * here would cost more than measuring the few that recur.
   */
  titleSizeOnce(title: string, depth: number): TopicSize {
    const level = Math.min(depth, 2);
    return this.aloneSize(title, level) ?? this.sizeAt({ id: '', parentId: null, childIds: [], title, tags: [], collapsed: false }, level);
  }

  private titledSize(topic: Topic, level: number): TopicSize {
    const known = this.titled[level]!;
    let size = known.get(topic.title);
    if (size === undefined) known.set(topic.title, (size = this.aloneSize(topic.title, level) ?? this.sizeAt(topic, level)));
    return size;
  }

  /**
   * The size of a topic that shows its title and only link and notes icons beside it (most topics
   * with notes), as `sizeAt` gives it, when its title adds up: the icons are fixed-width items of
   * the row, so the title wraps in what they leave of the box's width. Null for any other topic.
   */
  private besideIconsSize(topic: Topic, level: number): TopicSize | null {
    if (topic.task !== undefined || topic.priority !== undefined || topic.image !== undefined || topic.tags.length > 0) return null;
    const icons = (topic.href !== undefined ? 1 : 0) + (topic.notes !== undefined ? 1 : 0);
    // A joined sequence can make one character wider than what the icons leave: the row then keeps
    // the title at that width, which only `sizeAt` finds.
    if (icons === 0 || topic.title.includes('\u200d')) return null;
    const st = this.stylesNow();
    const lv = st.levels[level]!;
    const beside = icons * (lv.icon + st.rowGap);
    // Room for far more than the widest character of a title without joined sequences.
    if (lv.maxW - 2 * lv.padX - beside < 4 * lv.text.size) return null;
    return this.aloneSize(topic.title, level, beside);
  }

  /**
   * The size of a box that holds a title and nothing else (or `beside` pixels of fixed-width
   * items after a gap each), as `sizeAt` gives it, when each of its paragraphs adds up (most titles
   * of a map): its width is its widest paragraph's and what is beside it, up to the box's widest,
   * and its height its lines'. Null for any other title.
   */
  private aloneSize(title: string, level: number, beside = 0): TopicSize | null {
    if (title === '') return null;
    const lv = this.stylesNow().levels[level]!;
    const sums = this.sumsOf(lv.text);
    if (sums === null) return null;
    const inner = lv.maxW - 2 * lv.padX;
    const avail = inner - beside;
    // A line break at the very end opens no line of its own.
    const end = title.charCodeAt(title.length - 1) === NEWLINE ? title.length - 1 : title.length;
    let widest = 0;
    let lines = 0;
    for (let a = 0; a <= end; ) {
      let b = title.indexOf('\n', a);
      if (b < 0 || b > end) b = end;
      const n = this.linesOf(sums, title, a, b, avail);
      if (n < 0) return null;
      lines += n;
      widest = Math.max(widest, n > 1 ? Infinity : snap(sums.width));
      a = b + 1;
    }
    return { w: Math.round(Math.min(widest + beside, inner) + 2 * lv.padX), h: Math.round(Math.max(1, lines) * lv.line + 2 * lv.padY) };
  }

  /** What `sums.lines` gives, once the page's rules are asked where the paragraph turned out to need them. */
  private linesOf(sums: FontSums, text: string, a: number, b: number, avail: number): number {
    const n = sums.lines(text, a, b, avail);
    if (n >= 0 || this.askRules === undefined || this.stylesNow().breaks !== undefined) return n;
    this.stylesWithRules();
    return sums.lines(text, a, b, avail);
  }

  private breakRules(): BreakRules {
    return this.stylesWithRules().breaks ?? (PLAIN_BREAKS ??= plainBreakRules());
  }

  /** What adding up needs of a style's font; null for a style whose text is transformed. */
  private sumsOf(style: TextStyle): FontSums | null {
    let sums = this.sums.get(style);
    if (sums === undefined) {
      sums = null;
      if (!style.upper && this.addUp) {
        const key = `${style.font}\u0000${style.spacing}\u0000${style.size}\u0000${style.tab}\u0000${style.tabExtra}`;
        sums = this.fonts.get(key) ?? null;
        if (sums === null) {
          // A style of its own, so that the font's metrics outlive the styles of one map and their caches.
          const own = textStyle(style.font, style.size, style.spacing, false, style.tab, style.tabExtra);
          const st = this.stylesNow();
          // Rules not asked yet come with the first paragraph that needs them (`stylesWithRules`),
          // trims with the first pair of marks.
          const unasked = this.askRules !== undefined && st.breaks === undefined;
          const size = style.size;
          sums = new FontSums(
            (text) => this.measure(own, text),
            (x) => this.tabAdvance(own, x),
            unasked ? null : (st.breaks ?? (PLAIN_BREAKS ??= plainBreakRules())),
            this.askTrims === undefined || st.trims !== undefined ? trimsAt(st.trims, size) : () => trimsAt(this.trimsNow(), size),
            st.cutKerning,
          );
          this.fonts.set(key, sums);
        }
      }
      this.sums.set(style, sums);
    }
    return sums;
  }

  private sizeAt(topic: Topic, level: number): TopicSize {
    const st = this.stylesNow();
    const lv = st.levels[level]!;
    let imgW = 0;
    let imgH = 0;
    if (topic.image) {
      // The image keeps its height attribute while the style sheet caps its width.
      imgW = Math.min(topic.image.w, st.imgMax);
      imgH = topic.image.h;
    }
    if (isImageOnly(topic)) return { w: Math.round(imgW), h: Math.round(imgH) };

    // The row: task box, priority, title, progress, link and notes icons, a gap between each. When
    // they overflow, only the title shrinks, down to its widest character.
    const items: FlexItem[] = [];
    let rowH = lv.line;
    if (topic.task) items.push({ basis: lv.task, min: lv.task });
    if (topic.priority !== undefined) {
      const text = `P${topic.priority}`;
      const { text: style, extraW, line, extraH } = st.prio;
      const w = this.width(style, text) + extraW;
      items.push({ basis: w, min: w });
      rowH = Math.max(rowH, line + extraH);
    }
    const title = topic.title === '' ? '\u200b' : topic.title;
    // A line break at the very end opens no line of its own.
    const paragraphs = (title.endsWith('\n') ? title.slice(0, -1) : title).split('\n');
    let titleW = 0;
    for (const p of paragraphs) titleW = Math.max(titleW, snap(this.width(lv.text, p)));
    const titleItem: FlexItem = { basis: titleW, min: 0 };
    items.push(titleItem);
    if (topic.task && !topic.task.checked && topic.task.progress) {
      const w = this.width(lv.text, `${topic.task.progress}%`);
      items.push({ basis: w, min: w });
    }
    if (topic.href !== undefined) items.push({ basis: lv.icon, min: lv.icon });
    if (topic.notes !== undefined) items.push({ basis: lv.icon, min: lv.icon });
    const gaps = (items.length - 1) * st.rowGap;
    let rowW = gaps;
    for (const it of items) rowW += it.basis;

    let tagsW = 0;
    const chips: number[] = [];
    for (const tag of topic.tags) {
      const w = this.width(st.tag.text, tag) + st.tag.extraW;
      chips.push(w);
      tagsW += w;
    }
    if (chips.length > 1) tagsW += (chips.length - 1) * st.tagGap;

    const inner = lv.maxW - 2 * lv.padX;
    const natural = Math.max(rowW, tagsW, imgW);
    const contentW = Math.min(natural, inner);
    let lines = paragraphs.length;
    if (rowW > contentW) {
      // Alone in its row, the title takes the row's width whatever its widest character.
      if (items.length > 1) titleItem.min = Math.min(titleW, this.widestCharacter(lv.text, title));
      const widths = shrunkWidths(items, contentW - gaps);
      const avail = widths[items.indexOf(titleItem)]!;
      lines = 0;
      for (const p of paragraphs) lines += this.lineCount(lv.text, p, avail);
    }
    rowH = Math.max(rowH, lines * lv.line);
    let h = imgH + rowH;
    if (chips.length > 0) {
      const rows = tagRows(chips, contentW, st.tagGap);
      h += st.tagsTop + rows * st.tag.h + (rows - 1) * st.tagRowGap;
    }
    return { w: Math.round(contentW + 2 * lv.padX), h: Math.round(h + 2 * lv.padY) };
  }

  /**
   * The width of one line of text: the sum of its words' and runs of spaces' widths (no glyph of
   * these fonts kerns against a space), with each tab advancing to the next tab stop.
   */
  private width(style: TextStyle, text: string): number {
    const n = text.length;
    const sums = n > 1 ? this.sumsOf(style) : null;
    if (sums !== null && sums.lines(text, 0, n, Infinity) > 0) return sums.width;
    if (n > 1 && (text.includes(' ') || text.includes('\t'))) {
      // Words recur far more than whole titles: a line of several words is measured word by word,
      // each word and each run of spaces once. The line's own width is not kept: the size of the
      // topic that shows it is.
      let w = 0;
      for (let i = 0; i < n; ) {
        const c = text.charCodeAt(i);
        if (c === TAB) {
          w += this.tabAdvance(style, w);
          i++;
          continue;
        }
        const space = c === SPACE;
        let j = i + 1;
        while (j < n && (text.charCodeAt(j) === SPACE) === space && text.charCodeAt(j) !== TAB) j++;
        w += this.part(style, text.slice(i, j));
        i = j;
      }
      return w;
    }
    if (text === '\t') return this.tabAdvance(style, 0);
    return this.part(style, text);
  }

  /** The width of a word, a run of spaces or a character, measured once. */
  private part(style: TextStyle, text: string): number {
    let w = style.widths.get(text);
    if (w === undefined) {
      w = (DIGITS.test(text) ? this.number(style, text) : null) ?? this.measure(style, text);
      style.widths.set(text, w);
    }
    return w;
  }

  /** How far a tab at `x` from the line's start advances: to the next tab stop, at least half a space. */
  private tabAdvance(style: TextStyle, x: number): number {
    const space = this.part(style, ' ');
    const stop = Number.isNaN(style.tab) ? 8 * space : style.tab;
    if (!(stop > 0)) return style.spacing;
    let d = stop - (x % stop);
    // Less than half a space (as wide as the space is without its letter spacing, and with as much
    // again taken off) to the stop: the tab goes on to the next.
    if (d < (space - 2 * style.spacing) / 2) d += stop;
    return d + style.tabExtra;
  }

  /** A run of digits from its digits' widths and pair kerning, or null when the style's digits do more. */
  private number(style: TextStyle, text: string): number | null {
    if (style.digits === undefined) {
      const one = Array.from({ length: 10 }, (_, d) => this.measure(style, String(d)));
      const pair = Array.from({ length: 100 }, (_, ab) => this.measure(style, `${Math.floor(ab / 10)}${ab % 10}`) - one[Math.floor(ab / 10)]! - one[ab % 10]!);
      style.digits = { one, pair };
      // Kerning beyond pairs, or digits that join, would show in longer runs.
      for (const probe of DIGIT_PROBES) {
        if (Math.abs(this.measure(style, probe) - this.number(style, probe)!) >= 1e-3) {
          style.digits = null;
          break;
        }
      }
    }
    const digits = style.digits;
    if (digits === null) return null;
    let w = 0;
    let before = -1;
    for (let i = 0; i < text.length; i++) {
      const d = text.charCodeAt(i) - 48;
      w += digits.one[d]!;
      if (before >= 0) w += digits.pair[before * 10 + d]!;
      before = d;
    }
    return w;
  }

  private measure(style: TextStyle, text: string): number {
    const ctx = this.ctx;
    if (this.current !== style) {
      ctx.font = style.font;
      if (this.nativeSpacing) (ctx as { letterSpacing: string }).letterSpacing = `${style.spacing}px`;
      this.current = style;
    }
    const s = style.upper ? text.toUpperCase() : text;
    const w = ctx.measureText(s).width;
    return this.nativeSpacing ? w : w + style.spacing * this.graphemes(s).length;
  }

  /** The width of the widest character of a text: the narrowest a wrapping box of it gets. */
  private widestCharacter(style: TextStyle, text: string): number {
    let w = 0;
    const chars = STANDS_ALONE.test(text) ? text : this.graphemes(text);
    for (const g of chars) if (g !== '\n' && g !== '\t') w = Math.max(w, snap(this.part(style, g)));
    return w;
  }

  /** The lines a paragraph takes at a width, breaking between any two characters. */
  private lineCount(style: TextStyle, text: string, avail: number): number {
    let cache = style.wraps.get(avail);
    if (!cache) style.wraps.set(avail, (cache = new Map()));
    let n = cache.get(text);
    if (n === undefined) {
      const sums = this.sumsOf(style);
      n = sums === null ? -1 : this.linesOf(sums, text, 0, text.length, avail);
      if (n < 0) n = this.wrap(style, text, avail);
      cache.set(text, n);
    }
    return n;
  }

  /**
   * Greedy line breaking as the topic element does it, word by word: a word that fits the rest of
   * the line joins it; one that does not is cut at the last place that fits where a break is
   * allowed (between any two characters, but not before closing punctuation or after opening
   * punctuation), or starts the next line when no piece of it fits; a word too long for a line of
   * its own is cut between any two characters. Spaces and tabs hang at the end of a line.
   */
  private wrap(style: TextStyle, text: string, avail: number): number {
    const limit = fitLimit(avail);
    const fits = (w: number): boolean => w <= limit;
    const n = text.length;
    let lines = 1;
    // The width of the line so far, spaces and tabs at its end included.
    let x = 0;
    // What the kerning at cuts took off this line's width: tab stops are found from where the text is set.
    let carried = 0;
    for (let i = 0; i < n; ) {
      const c = text.charCodeAt(i);
      if (c === TAB) {
        x += this.tabAdvance(style, x - carried);
        i++;
        continue;
      }
      let j = i + 1;
      if (c === SPACE) {
        while (j < n && text.charCodeAt(j) === SPACE) j++;
        x += this.part(style, text.slice(i, j));
        i = j;
        continue;
      }
      while (j < n && text.charCodeAt(j) !== SPACE && text.charCodeAt(j) !== TAB) j++;
      const word = text.slice(i, j);
      const whole = this.part(style, word);
      i = j;
      if (fits(x + whole)) {
        x += whole;
        continue;
      }
      // Cut where the line is full, as often as it takes.
      const parts = this.wordParts(style, word, whole);
      // Where the page measures the rest of a cut word as the word less the pieces placed before it.
      const tail = this.stylesWithRules().cutKerning?.tail === true;
      let placed = 0;
      for (let from = 0; ; ) {
        const alone = from === 0 ? whole : this.piece(style, word, parts, from, parts.length);
        const rest = from > 0 && tail ? whole - placed : alone;
        if (fits(x + rest)) {
          x += rest;
          carried += rest - alone;
          break;
        }
        let cut = this.lastFit(style, word, parts, from, limit - x, true);
        if (cut < 0 && x > 0) {
          // Nothing of it fits this line: it starts the next, after the spaces or tab before it.
          lines++;
          x = 0;
          carried = 0;
          continue;
        }
        // At the line's start with no allowed break that fits: as many characters as fit, at least one.
        if (cut < 0) cut = Math.max(from + 1, this.lastFit(style, word, parts, from, limit, false));
        lines++;
        x = 0;
        carried = 0;
        placed += this.piece(style, word, parts, from, cut);
        from = cut;
      }
    }
    return lines;
  }

  /**
   * The last index k after `from` (and before the word's end) where the piece from `from` to k is
   * no wider than `room`: only where a break is allowed, or anywhere when `allowedOnly` is false;
   * -1 when none.
   */
  private lastFit(style: TextStyle, word: string, parts: WordParts, from: number, room: number, allowedOnly: boolean): number {
    // The page finds where the line is full from the word shaped whole, where a character's advance
    // takes in its kerning with the next one.
    const counted = this.stylesWithRules().cutKerning?.ahead ?? 'positive';
    const fits = (k: number): boolean => {
      const ahead = parts.kern?.[k] ?? 0;
      return this.piece(style, word, parts, from, k) + (counted === 'signed' ? ahead : counted === 'positive' ? Math.max(0, ahead) : 0) <= room;
    };
    // The pieces grow with k, so the last that fits is found by halving.
    let lo = from + 1;
    let hi = parts.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (fits(mid)) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    if (!allowedOnly) return found;
    for (let k = found; k > from; k--) if (parts.breaks[k] === 1) return k;
    return -1;
  }

  /** The width of the characters from a to b of a word that a line break cuts. */
  private piece(style: TextStyle, word: string, parts: WordParts, a: number, b: number): number {
    if (parts.prefix !== null) return parts.prefix[b]! - parts.prefix[a]! - (parts.kern === null ? 0 : parts.kern[a]!);
    const chars = parts.chars;
    return this.part(style, chars === null ? word.slice(a, b) : chars.slice(a, b).join(''));
  }

  /**
   * The characters of a word and how to measure its pieces: by adding up the characters' widths,
   * with the kerning of each pair of them when that is needed to add up to the word's width, or
   * (where even that does not add up: ligatures, scripts that shape) by measuring each piece whole.
   */
  private wordParts(style: TextStyle, word: string, whole: number): WordParts {
    let parts = style.words.get(word);
    if (parts !== undefined) return parts;
    const chars = STANDS_ALONE.test(word) ? null : this.graphemes(word);
    const n = chars === null ? word.length : chars.length;
    const charAt = (i: number): string => (chars === null ? word[i]! : chars[i]!);
    const breaks = new Uint8Array(n + 1);
    const rules = this.breakRules();
    for (let i = 1; i < n; i++) if (rules.pairs[clusterBreakClass(charAt(i - 1)) * rules.size + clusterBreakClass(charAt(i))] === 1) breaks[i] = 1;
    let prefix: Float64Array | null = new Float64Array(n + 1);
    let kern: Float64Array | null = null;
    for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i]! + this.part(style, charAt(i));
    if (Math.abs(prefix[n]! - whole) > ADDS_UP) {
      kern = new Float64Array(n + 1);
      for (let i = 1; i < n; i++) {
        const a = charAt(i - 1);
        const b = charAt(i);
        kern[i] = this.part(style, a + b) - this.part(style, a) - this.part(style, b);
      }
      for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i]! + kern[i]! + this.part(style, charAt(i));
      if (Math.abs(prefix[n]! - whole) > ADDS_UP) {
        prefix = null;
        kern = null;
      }
    }
    parts = { chars, length: n, prefix, kern, breaks };
    style.words.set(word, parts);
    return parts;
  }

  private graphemes(text: string): string[] {
    if (!this.segmenter) return Array.from(text);
    const out: string[] = [];
    for (const s of this.segmenter.segment(text)) out.push(s.segment);
    return out;
  }
}

const SPACE = 32;
const TAB = 9;
const NEWLINE = 10;

/** Whether two readings of the styles break lines and kern pairs of marks and cuts the same way. */
function sameTextRules(a: Styles, b: Styles): boolean {
  const bytes = (x: Uint8Array | undefined, y: Uint8Array | undefined): boolean => x === y || (x !== undefined && y !== undefined && x.length === y.length && x.every((v, i) => v === y[i]));
  const rules = a.breaks === b.breaks || (a.breaks !== undefined && b.breaks !== undefined && a.breaks.size === b.breaks.size && bytes(a.breaks.pairs, b.breaks.pairs) && bytes(a.breaks.afterSpaces, b.breaks.afterSpaces));
  const trims = (t: Styles['trims']): string => JSON.stringify(t ?? []);
  const cuts = (c: CutKerning | undefined): string => (c === undefined ? '' : `${c.tail} ${c.ahead}`);
  return rules && trims(a.trims) === trims(b.trims) && cuts(a.cutKerning) === cuts(b.cutKerning);
}
let PLAIN_BREAKS: BreakRules | null = null;

/** The kerning of pairs of punctuation marks in pixels at a font size, by before × 65536 + after. */
function trimsAt(trims: Trims | undefined, size: number): Map<number, number> {
  const out = new Map<number, number>();
  for (const [pair, em] of trims ?? []) out.set(pair.charCodeAt(0) * 65536 + pair.charCodeAt(1), em * size);
  return out;
}
const DIGITS = /^[0-9]{2,}$/;
const DIGIT_PROBES = ['1234567890', '9876543210', '74174', '0770', '1111111', '2024'];

interface FlexItem {
  readonly basis: number;
  min: number;
}

/**
 * The widths of a row's items shrunk to fit a width: the overflow is taken from every item in
 * proportion to its width, an item that reaches its smallest width keeps that and the rest is
 * shared again among the others.
 */
function shrunkWidths(items: readonly FlexItem[], width: number): number[] {
  const out = items.map((it) => it.basis);
  const frozen = items.map((it) => it.basis <= it.min);
  for (let round = 0; round <= items.length; round++) {
    let used = 0;
    let scaled = 0;
    for (let i = 0; i < items.length; i++) {
      if (frozen[i]) used += out[i]!;
      else {
        used += items[i]!.basis;
        scaled += items[i]!.basis;
      }
    }
    const overflow = used - width;
    if (overflow <= 0 || scaled === 0) break;
    let clamped = false;
    for (let i = 0; i < items.length; i++) {
      if (frozen[i]) continue;
      const it = items[i]!;
      const w = it.basis - (overflow * it.basis) / scaled;
      if (w < it.min) {
        out[i] = it.min;
        frozen[i] = true;
        clamped = true;
      } else out[i] = w;
    }
    if (!clamped) break;
  }
  return out;
}

/** Text widths as the page lays them out: in sixty-fourths of a pixel, rounded up. */
function snap(w: number): number {
  return Math.ceil(w * 64 - 1e-6) / 64;
}

/** The rows the tag chips take when they wrap at a width. */
function tagRows(chips: readonly number[], width: number, gap: number): number {
  let rows = 1;
  let x = 0;
  for (const w of chips) {
    if (x > 0 && x + gap + w > width) {
      rows++;
      x = w;
    } else x += x > 0 ? gap + w : w;
  }
  return rows;
}

