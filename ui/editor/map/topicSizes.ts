// Topic box sizes from text metrics, with no page around them: the part of the measurer that a
// worker runs as well as the page. Given the topic styles (read once on the page, where the style
// sheet is) and a canvas context whose fonts are the page's, it measures each title with the
// canvas's text metrics and wraps it the way the topic element wraps it (every line break kept, a
// line broken between any two characters once it is full, spaces at a break hanging), then puts
// the box together from the parts the element shows. Each title's metrics are cached per text and
// style, so a map of thousands of topics costs one measure per distinct title.
import type { TopicSize } from '../layout';
import { isImageOnly, showsTitleAlone } from '../model/document';
import type { Topic } from '../model';

export interface TopicMeasurer {
  /** The size of a topic's box at a depth from the shown root. */
  size(topic: Topic, depth: number): TopicSize;
  /** The size of the box of a topic that shows its title alone (no tags, marks, icons or image). */
  titleSize(title: string, depth: number): TopicSize;
  /** Whether the size of a title shown alone at a depth is known without measuring. */
  knowsTitle(title: string, depth: number): boolean;
  /** Forgets every cached metric and style (after fonts load). */
  clear(): void;
}

/** Text drawn in one style. */
export interface TextStyle {
  readonly font: string;
  /** Widths of single lines, by text. */
  readonly widths: Map<string, number>;
  /** Line counts, by available width and text. */
  readonly wraps: Map<number, Map<string, number>>;
  /** Added after every character, in pixels. */
  readonly spacing: number;
  readonly upper: boolean;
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

export interface Styles {
  readonly levels: readonly [LevelStyle, LevelStyle, LevelStyle];
  readonly rowGap: number;
  readonly prio: { readonly text: TextStyle; readonly extraW: number; readonly line: number; readonly extraH: number };
  readonly tag: { readonly text: TextStyle; readonly extraW: number; readonly h: number };
  readonly tagGap: number;
  readonly tagRowGap: number;
  readonly tagsTop: number;
  readonly imgMax: number;
}

export type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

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
  private readonly nativeSpacing: boolean;
  private readonly segmenter: Intl.Segmenter | null;

  constructor(
    private readonly readStyles: () => Styles,
    private readonly ctx: Context,
  ) {
    this.nativeSpacing = 'letterSpacing' in ctx;
    this.segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  }

  /** Counts `clear` calls: sizes measured elsewhere before one of them are not taken. */
  generation = 0;

  clear(): void {
    this.generation++;
    this.styles = null;
    this.sizes = new WeakMap();
    this.titled = [new Map(), new Map(), new Map()];
    this.current = null;
  }

  /** The topic styles it measures with, read when first needed. */
  stylesNow(): Styles {
    return (this.styles ??= this.readStyles());
  }

  /** Takes the sizes of titles shown alone at a level (0 to 2), measured elsewhere with `stylesNow()`. */
  learnTitles(titles: readonly string[], level: number, sizes: readonly TopicSize[]): void {
    const known = this.titled[Math.min(level, 2)]!;
    for (let i = 0; i < titles.length; i++) if (!known.has(titles[i]!)) known.set(titles[i]!, sizes[i]!);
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
    return (known[level] ??= this.sizeAt(topic, level));
  }

  titleSize(title: string, depth: number): TopicSize {
    return this.titledSize({ id: '', parentId: null, childIds: [], title, tags: [], collapsed: false }, Math.min(depth, 2));
  }

  private titledSize(topic: Topic, level: number): TopicSize {
    const known = this.titled[level]!;
    let size = known.get(topic.title);
    if (size === undefined) known.set(topic.title, (size = this.lineSize(topic.title, level) ?? this.sizeAt(topic, level)));
    return size;
  }

  /**
   * The size of a box that holds one line of title and nothing else, as `sizeAt` gives it, when
   * the line fits the box's widest: most titles of a map, found from the line's width alone.
   * Null for any other title.
   */
  private lineSize(title: string, level: number): TopicSize | null {
    if (title === '' || title.includes('\n')) return null;
    const lv = this.stylesNow().levels[level]!;
    const w = snap(this.width(lv.text, title));
    if (w > lv.maxW - 2 * lv.padX) return null;
    return { w: Math.round(w + 2 * lv.padX), h: Math.round(lv.line + 2 * lv.padY) };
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
    // they overflow, the row shrinks every item that can wrap (the title, the priority's and the
    // progress's text) in proportion to its width, down to its widest character.
    const items: FlexItem[] = [];
    let rowH = lv.line;
    if (topic.task) items.push({ basis: lv.task, min: lv.task });
    if (topic.priority !== undefined) {
      const text = `P${topic.priority}`;
      const { text: style, extraW, line, extraH } = st.prio;
      items.push({ basis: this.width(style, text) + extraW, min: this.widestCharacter(style, text) + extraW, wrap: { text, style, extraW, line, extraH } });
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
      const text = `${topic.task.progress}%`;
      const wrap = { text, style: lv.text, extraW: 0, line: lv.line, extraH: 0 };
      items.push({ basis: this.width(lv.text, text), min: this.widestCharacter(lv.text, text), wrap });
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
      titleItem.min = Math.min(titleW, this.widestCharacter(lv.text, title));
      const widths = shrunkWidths(items, contentW - gaps);
      const avail = widths[items.indexOf(titleItem)]!;
      lines = 0;
      for (const p of paragraphs) lines += this.lineCount(lv.text, p, avail);
      // A priority or progress squeezed below its width wraps too, and can make the row taller.
      items.forEach((it, i) => {
        const w = it.wrap;
        if (w && widths[i]! < it.basis) rowH = Math.max(rowH, this.lineCount(w.style, w.text, widths[i]! - w.extraW) * w.line + w.extraH);
      });
    }
    rowH = Math.max(rowH, lines * lv.line);
    let h = imgH + rowH;
    if (chips.length > 0) {
      const rows = tagRows(chips, contentW, st.tagGap);
      h += st.tagsTop + rows * st.tag.h + (rows - 1) * st.tagRowGap;
    }
    return { w: Math.round(contentW + 2 * lv.padX), h: Math.round(h + 2 * lv.padY) };
  }

  /** The width of one line of text. */
  private width(style: TextStyle, text: string): number {
    const n = text.length;
    if (n > 1 && text.includes(' ')) {
      // Words recur far more than whole titles: a line of several words is measured word by word,
      // each word and each run of spaces once (no glyph of these fonts kerns against a space). The
      // line's own width is not kept: the size of the topic that shows it is.
      let w = 0;
      for (let i = 0; i < n; ) {
        const space = text.charCodeAt(i) === SPACE;
        let j = i + 1;
        while (j < n && (text.charCodeAt(j) === SPACE) === space) j++;
        w += this.part(style, text.slice(i, j));
        i = j;
      }
      return w;
    }
    let w = style.widths.get(text);
    if (w === undefined) style.widths.set(text, (w = this.measure(style, text)));
    return w;
  }

  /** The width of a word or a run of spaces, cached with the lines. */
  private part(style: TextStyle, text: string): number {
    let w = style.widths.get(text);
    if (w === undefined) {
      w = (DIGITS.test(text) ? this.number(style, text) : null) ?? this.measure(style, text);
      style.widths.set(text, w);
    }
    return w;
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
    for (const g of this.graphemes(text)) if (g !== '\n') w = Math.max(w, snap(this.width(style, g)));
    return w;
  }

  /** The lines a paragraph takes at a width, breaking between any two characters. */
  private lineCount(style: TextStyle, text: string, avail: number): number {
    let cache = style.wraps.get(avail);
    if (!cache) style.wraps.set(avail, (cache = new Map()));
    let n = cache.get(text);
    if (n === undefined) {
      n = this.wrap(style, text, avail);
      cache.set(text, n);
    }
    return n;
  }

  /**
   * Greedy line breaking as the topic element does it: a line ends at the last place that fits
   * where a break is allowed (between any two characters, but not before closing punctuation or
   * after opening punctuation, and after a run of spaces, which hang); when none fits, between
   * any two characters.
   */
  private wrap(style: TextStyle, text: string, avail: number): number {
    if (snap(this.measure(style, text)) <= avail) return 1;
    const g = this.graphemes(text);
    const fits = (a: number, b: number): boolean => snap(this.measure(style, g.slice(a, b).join('').trimEnd())) <= avail;
    const allowed: number[] = [];
    for (let i = 1; i < g.length; i++) if (breakAllowed(g[i - 1]!, g[i]!)) allowed.push(i);
    let lines = 0;
    let start = 0;
    while (start < g.length) {
      lines++;
      if (fits(start, g.length)) break;
      // The allowed breaks after `start`, and the last of them that fits.
      let lo = lowerBound(allowed, start + 1);
      let hi = allowed.length - 1;
      let end = -1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (fits(start, allowed[mid]!)) {
          end = allowed[mid]!;
          lo = mid + 1;
        } else hi = mid - 1;
      }
      if (end < 0) {
        // Nothing fits up to an allowed break: the longest run of characters that fits, at least one.
        let a = start + 1;
        let b = g.length;
        while (a < b) {
          const mid = (a + b + 1) >> 1;
          if (fits(start, mid)) a = mid;
          else b = mid - 1;
        }
        end = a;
      }
      // Spaces at the break hang at the end of the line.
      while (end < g.length && g[end] === ' ') end++;
      start = end;
    }
    return Math.max(1, lines);
  }

  private graphemes(text: string): string[] {
    if (!this.segmenter) return Array.from(text);
    const out: string[] = [];
    for (const s of this.segmenter.segment(text)) out.push(s.segment);
    return out;
  }
}

const SPACE = 32;
const DIGITS = /^[0-9]{2,}$/;
const DIGIT_PROBES = ['1234567890', '9876543210', '74174', '0770', '1111111', '2024'];

interface FlexItem {
  readonly basis: number;
  min: number;
  /** The text of an item that wraps when squeezed, with its style, line height and frame. */
  readonly wrap?: { readonly text: string; readonly style: TextStyle; readonly extraW: number; readonly line: number; readonly extraH: number };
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

/** Characters a line does not start with: closing punctuation, postfix signs, small kana. */
const NO_BREAK_BEFORE = /^[\p{Pe}\p{Pf}!%),.:;?\]}¢°‰′″℃、。，．：；？！」』】〕〉》〗〙〛ゝゞー々〻ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ・…‥\u200b]/u;
/** Characters a line does not end with: opening punctuation and prefix signs. */
const NO_BREAK_AFTER = /^[\p{Ps}\p{Pi}$£¥€#「『【〔〈《〖〘〚]/u;

/** Whether a line may break between two characters (a space always breaks after its run). */
function breakAllowed(before: string, after: string): boolean {
  if (after === ' ') return false;
  if (before === ' ') return true;
  return !NO_BREAK_BEFORE.test(after) && !NO_BREAK_AFTER.test(before);
}

/** The index of the first value not below `v` in an ascending list. */
function lowerBound(list: readonly number[], v: number): number {
  let a = 0;
  let b = list.length;
  while (a < b) {
    const m = (a + b) >> 1;
    if (list[m]! < v) a = m + 1;
    else b = m;
  }
  return a;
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

