// Lines of text measured by adding up: the widths of single characters and the kerning of each
// pair of them, measured once per font, are summed along a paragraph in one pass that also breaks
// it into lines the way the topic element does (a line broken at the last place where it is full
// and a break is allowed (lineBreaks.ts), spaces and tabs hanging at its end, tabs advancing to the
// next tab stop).
// No text is sliced, joined or split into grapheme clusters on the way, so a title costs a few
// table lookups per character.
//
// Adding up is only taken where it gives what the canvas gives for the text measured whole: every
// word (a run of characters between spaces and tabs) is measured whole the first time it is met
// and compared with its sum, and a paragraph with a word whose sum differs (a ligature, a script
// that shapes, kerning that looks further than one neighbour) is left to the caller, as is one with
// a character that joins its neighbours into one grapheme cluster. Runs of Chinese and Japanese
// characters are taken without measuring each whole, once a probe has shown that such characters
// add up in the font: pairs of Han characters as unkerned, any other pair (kana, full-width marks)
// with its kerning measured.

import { breakClassOf, fitLimit, plainBreakRules, type BreakRules, type CutKerning } from './lineBreaks';

/** Set once a character's classes are found. */
const KNOWN = 1;
/** Each UTF-16 unit of it is a grapheme cluster of its own, whatever is next to it. */
const ALONE = 2;
/** A Chinese or Japanese character or mark: words of them add up once their pairs' kerning is known. */
const IDEOGRAPHIC = 4;
/**
 * A Han character: pairs of them do not kern (kana and full-width marks may: a font can set a
 * comma or full stop closer to the kana before it).
 */
const HAN = 8;
/** A full-width punctuation mark that the page may set closer to another (`TRIM_MARKS`). */
const MARK = 16;

/** Full-width punctuation marks that the page may set closer together in pairs, which a canvas may not. */
export const TRIM_MARKS = '、。，．：；！？（）「」『』【】《》〈〉〔〕［］｛｝・';

const SPACE = 32;
const TAB = 9;
const LETTER_CLASS = breakClassOf(97);

export { fitLimit };

/** How far a sum of parts may be from the width measured whole and still be taken, in pixels. */
export const ADDS_UP = 1e-3;

/**
 * Characters that each are a grapheme cluster of their own, whatever comes next to them (no
 * combining marks, joiners, variation selectors, surrogates, Hangul jamo, prepended marks, soft
 * hyphens or carriage returns).
 */
const ALONE_CHARS = /^[\t\n\u0020-\u007e\u00a0-\u00ac\u00ae-\u02ff\u0370-\u0482\u048a-\u0590\u1e00-\u1fff\u2010-\u2027\u2030-\u205e\u20a0-\u20bf\u2100-\u23ff\u2500-\u25ff\u3000-\u3029\u3030-\u3098\u309b-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7a3\uf900-\ufaff\uff01-\uff9d\uffa0-\uffef]$/;
const IDEOGRAPHIC_CHARS = /^[\u3000-\u3029\u3030-\u3098\u309b-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff01-\uff60]$/;
const HAN_CHARS = /^[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]$/;
/** Text made only of characters that each are a grapheme cluster of their own. */
export const STANDS_ALONE = new RegExp(`^${ALONE_CHARS.source.slice(1, -1)}*$`);

/** The classes of each UTF-16 unit, found the first time it is looked at. */
const charClasses = new Uint8Array(65536);
/** The break class of each UTF-16 unit that stands alone; 255 until found. */
const breakClasses = new Uint8Array(65536).fill(255);

function classOf(c: number): number {
  let k = charClasses[c]!;
  if (k === 0) {
    const s = String.fromCharCode(c);
    k = KNOWN;
    if (ALONE_CHARS.test(s)) k |= ALONE;
    if (IDEOGRAPHIC_CHARS.test(s)) k |= IDEOGRAPHIC;
    if (HAN_CHARS.test(s)) k |= HAN;
    if (TRIM_MARKS.includes(s)) k |= MARK;
    charClasses[c] = k;
  }
  return k;
}

function breakClass(c: number): number {
  let k = breakClasses[c]!;
  if (k === 255) breakClasses[c] = k = breakClassOf(c);
  return k;
}

/**
 * A Chinese text and a Japanese one: their characters must add up to their widths for pairs of them
 * to be taken as unkerned (pairs of punctuation marks, which engines set closer, are asked about
 * one by one).
 */
const IDEOGRAPH_PROBES = ['市场调研与产品规划，这是一个很长的中文标题。', '「引用」と括弧、句読点。ひらがなカタカナ'];

/** What adding up needs of one font: its characters' widths and their pairs' kerning, measured once each. */
export class FontSums {
  /** Width of each UTF-16 unit alone; NaN until measured. */
  private readonly widths = new Float64Array(65536).fill(NaN);
  /** Kerning of each pair of ASCII characters, at before × 128 + after; NaN until measured. */
  private readonly asciiPairs = new Float64Array(128 * 128).fill(NaN);
  /** Kerning of other pairs, by before × 65536 + after. */
  private readonly pairs = new Map<number, number>();
  /** Words that add up to their width measured whole, by their hash; the word, to tell hashes apart. */
  private readonly wordsByHash = new Map<number, string>();
  /** Whether words add up, for words whose hashes collide with another word's. */
  private readonly words = new Map<string, boolean>();
  /** Whether Chinese and Japanese characters add up without kerning; undefined until probed. */
  private ideographs: boolean | undefined;
  /** The natural width of the last paragraph `lines` went through: spaces and tabs at its end included. */
  width = 0;
  /** The widest character measured. */
  private widest = 0;

  /** Where lines break; the plain rules, unread, while the page's are not known (`rulesKnown`). */
  private rules: BreakRules;
  private rulesKnown: boolean;
  private cutKerning: CutKerning;

  /**
   * `measure` gives the width of a text measured whole in the font; `tab` the advance of a tab at
   * a distance from the line's start; `rules` where lines break; `trims` how the page kerns pairs
   * of full-width punctuation marks (by before × 65536 + after), which the canvas may not, or how
   * to ask the page that when the first such pair is met;
   * `cutKerning` how it counts kerning where a line breaks inside a word (`probeCutKerning`).
   * Null `rules` while the page was not asked: a paragraph that fits its line with room to spare
   * does not depend on them, and any other answers -1 until `useRules` gives them.
   */
  constructor(
    private readonly measure: (text: string) => number,
    private readonly tab: (x: number) => number,
    rules: BreakRules | null,
    private trims: ReadonlyMap<number, number> | (() => ReadonlyMap<number, number>),
    cutKerning: CutKerning = { tail: false, ahead: 'positive' },
  ) {
    this.rules = rules ?? plainBreakRules();
    this.rulesKnown = rules !== null;
    this.cutKerning = cutKerning;
  }

  /** The page's rules of breaking and of kerning at cuts, once asked: every paragraph adds up from now on. */
  useRules(rules: BreakRules, cutKerning: CutKerning = { tail: false, ahead: 'positive' }): void {
    this.rules = rules;
    this.rulesKnown = true;
    this.cutKerning = cutKerning;
  }

  /** Forgets which words add up (another map's words): the characters' widths and pairs' kerning stay. */
  forgetWords(): void {
    this.wordsByHash.clear();
    this.words.clear();
  }

  /**
   * The lines that the characters from `a` to `b` of `text` (a paragraph: no line breaks) take at a
   * width `avail` (Infinity: one line); `width` is then its natural width. -1 when it cannot be
   * added up: the caller measures it otherwise.
   */
  lines(text: string, a: number, b: number, avail: number): number {
    const limit = fitLimit(avail);
    const widths = this.widths;
    const asciiPairs = this.asciiPairs;
    let lines = 1;
    let lineStart = a;
    // The line's width so far, spaces and tabs at its end included.
    let x = 0;
    // The character before, on this line and in the same run of text, for kerning; -1 after a tab.
    let prev = -1;
    // The kerning between the character before and this one, when it was looked ahead for; NaN when not.
    let ahead = NaN;
    // The last place on this line where it may break, the line's width before it and the kerning into it.
    let brk = -1;
    let xAtBrk = 0;
    let kAtBrk = 0;
    // The last character that is not a space or tab, and whether spaces or tabs came after it.
    let visible = -1;
    let spaced = false;
    const rules = this.rules;
    const classes = rules.size;
    // The word under way: where it starts, its sum, its hash, whether it is all ideographs.
    let wordStart = -1;
    let wordW = 0;
    let hash = 0;
    let ideographic = true;
    // The kerning at the cuts made in the word under way so far, and (where the page measures the
    // rest of a cut word as the word less its pieces) the end of a rest that fits its line whole.
    let cutKerns = 0;
    let tailEnd = -1;
    // What the kerning at cuts took off this line's width: tab stops are found from where the text is set.
    let carried = 0;
    const tail = this.cutKerning.tail;
    for (let i = a; i <= b; i++) {
      const c = i < b ? text.charCodeAt(i) : SPACE;
      if (c === SPACE || c === TAB || i === b) {
        if (wordStart >= 0) {
          if (!this.addsUp(text, wordStart, i, wordW, hash, ideographic)) return -1;
          wordStart = -1;
        }
        if (i === b) break;
        spaced = true;
        if (c === TAB) {
          x += this.tab(x - carried);
          prev = -1;
        } else {
          const k = prev >= 0 ? this.kern(prev, c) : 0;
          x += k + this.charWidth(c, widths);
          prev = c;
        }
        ahead = NaN;
        continue;
      }
      const cls = charClasses[c]! || classOf(c);
      if ((cls & ALONE) === 0) return -1;
      let kerned = 0;
      if (prev >= 0) {
        if (ahead === ahead) kerned = ahead;
        else if ((prev | c) < 128) {
          kerned = asciiPairs[prev * 128 + c]!;
          if (kerned !== kerned) kerned = this.kern(prev, c);
        } else kerned = this.kern(prev, c);
      }
      ahead = NaN;
      let w = widths[c]!;
      if (w !== w) w = this.charWidth(c, widths);
      const k = kerned;
      if (wordStart < 0) {
        wordStart = i;
        cutKerns = 0;
        wordW = w;
        hash = (2166136261 ^ c) >>> 0;
        ideographic = (cls & IDEOGRAPHIC) !== 0;
      } else {
        wordW += kerned + w;
        hash = Math.imul(hash ^ c, 16777619) >>> 0;
        if ((cls & IDEOGRAPHIC) === 0) ideographic = false;
      }
      if (i > lineStart) {
        // Leading spaces break like spaces after a letter.
        let before = breakClasses[visible < 0 ? 97 : visible]!;
        if (before === 255) before = breakClass(visible < 0 ? 97 : visible);
        let after = breakClasses[c]!;
        if (after === 255) after = breakClass(c);
        if ((spaced ? rules.afterSpaces : rules.pairs)[before * classes + after] === 1) {
          brk = i;
          xAtBrk = x;
          kAtBrk = k;
        }
      }
      visible = c;
      spaced = false;
      const nx = x + k + w;
      // Within a word the page finds where the line is full from the word shaped whole, where a
      // character's advance takes in its kerning with the next one: the line must fit as the page
      // counts that (`CutKerning.ahead`). (No kerning is wider than the widest character.)
      let reach = nx;
      if (nx > limit - this.widest && i + 1 < b) {
        // Whether this character still fits may turn on the page's rules, as where the line breaks does.
        if (!this.rulesKnown) return -1;
        const next = text.charCodeAt(i + 1);
        if (next !== SPACE && next !== TAB && (classOf(next) & ALONE) !== 0) {
          ahead = this.kern(c, next);
          const counted = this.cutKerning.ahead;
          if (counted === 'signed' || (counted === 'positive' && ahead > 0)) reach += ahead;
        }
      }
      if (reach > limit && i >= tailEnd) {
        if (!this.rulesKnown) return -1;
        let cut = -1;
        carried = 0;
        if (brk > lineStart) {
          // Broken at the last place that allows it; what follows it starts the next line.
          lines++;
          x = nx - xAtBrk - kAtBrk;
          if (brk > wordStart) {
            cut = brk;
            cutKerns += kAtBrk;
          }
          lineStart = brk;
          brk = -1;
          // A run that allows no break and is longer than a line is cut between any two characters,
          // which the caller does.
          if (x > limit) return -1;
        } else if (i > lineStart) {
          // No place on this line allows a break: cut before this character.
          lines++;
          x = w;
          if (i > wordStart) {
            cut = i;
            cutKerns += k;
          }
          lineStart = i;
          brk = -1;
        } else x = nx;
        if (cut >= 0 && tail) {
          // The rest of the word, measured with the kerning at its cuts: when that fits, it stays whole on this line.
          let rest = x;
          let j = i + 1;
          for (let before = c; j < b; j++) {
            const d = text.charCodeAt(j);
            if (d === SPACE || d === TAB) break;
            if ((classOf(d) & ALONE) === 0) return -1;
            rest += this.kern(before, d) + this.charWidth(d, widths);
            before = d;
          }
          if (rest + cutKerns <= limit) {
            x += cutKerns;
            carried = cutKerns;
            tailEnd = j;
          }
        }
      } else x = nx;
      prev = c;
    }
    this.width = x;
    return lines;
  }

  private charWidth(c: number, widths: Float64Array): number {
    let w = widths[c]!;
    if (w !== w) {
      widths[c] = w = this.measure(String.fromCharCode(c));
      if (w > this.widest) this.widest = w;
    }
    return w;
  }

  /** The kerning between two characters: their pair's width less theirs. */
  private kern(before: number, after: number): number {
    if (before < 128 && after < 128) {
      const at = before * 128 + after;
      let k = this.asciiPairs[at]!;
      if (k !== k) this.asciiPairs[at] = k = this.pairKern(before, after);
      return k;
    }
    const at = before * 65536 + after;
    const both = classOf(before) & classOf(after);
    if ((both & MARK) !== 0) {
      // Pairs of punctuation marks as the page sets them, which the canvas may not.
      if (typeof this.trims === 'function') this.trims = this.trims();
      const trimmed = this.trims.get(at);
      if (trimmed !== undefined) return trimmed;
    }
    if ((both & HAN) !== 0 && this.ideographsAddUp()) return 0;
    let k = this.pairs.get(at);
    if (k === undefined) this.pairs.set(at, (k = this.pairKern(before, after)));
    return k;
  }

  private pairKern(before: number, after: number): number {
    return this.measure(String.fromCharCode(before, after)) - this.charWidth(before, this.widths) - this.charWidth(after, this.widths);
  }

  private ideographsAddUp(): boolean {
    if (this.ideographs === undefined) {
      this.ideographs = IDEOGRAPH_PROBES.every((probe) => {
        let sum = 0;
        for (let i = 0; i < probe.length; i++) sum += this.charWidth(probe.charCodeAt(i), this.widths);
        return Math.abs(this.measure(probe) - sum) <= ADDS_UP;
      });
    }
    return this.ideographs;
  }

  /** Whether the word from a to b adds up to `sum`, its width measured whole (measured the first time it is met). */
  private addsUp(text: string, a: number, b: number, sum: number, hash: number, ideographic: boolean): boolean {
    if (ideographic && this.ideographsAddUp()) return true;
    const key = (hash ^ (b - a)) >>> 0;
    const known = this.wordsByHash.get(key);
    if (known !== undefined && sameText(known, text, a, b)) return true;
    const word = text.slice(a, b);
    let ok = this.words.get(word);
    if (ok === undefined) {
      ok = Math.abs(this.measure(word) - sum) <= ADDS_UP;
      if (ok && known === undefined) this.wordsByHash.set(key, word);
      else this.words.set(word, ok);
    }
    return ok;
  }
}

function sameText(word: string, text: string, a: number, b: number): boolean {
  if (word.length !== b - a) return false;
  for (let i = 0; i < word.length; i++) if (word.charCodeAt(i) !== text.charCodeAt(a + i)) return false;
  return true;
}
