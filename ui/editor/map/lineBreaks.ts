// Where a topic's title may break, as the page's own engine breaks it. Titles wrap between any two
// characters (`word-break: break-all`), except where the engine keeps characters together: mostly
// punctuation against its neighbours, and engines differ there (one keeps a closing mark with the
// letter before it, another breaks before it). Rather than carry one engine's rules, the page lays
// out one character of each class of characters beside one of each other class, once, and reads
// off where its lines broke; the measurer, on the page and in the title worker, looks breaks up in
// that table. Characters fall into classes that every engine measured so far treats alike.

/**
 * One character of each class, and the characters that belong to it besides; characters that no
 * class names fall into one by their kind (`breakClassOf`).
 */
const CLASSES: readonly string[] = [
  '!',
  '"',
  '#&*',
  '$',
  '%',
  "'",
  '([{',
  ')]',
  '+',
  ',.:;',
  '-',
  '/',
  '0123456789',
  '<',
  'a=>^_`~ABCDEFGHIJKLMNOPQRSTUVWXYZbcdefghijklmnopqrstuvwxyz',
  '。?、，．！？）」』】》〉〕］｝',
  '@',
  '\\',
  '|',
  '}',
  'é',
  '中',
  '々ゝ〜',
  '・：；…‥',
  '（「『【《〈〔［｛',
  '“‘’”«»',
  '‐',
  '–',
  '—',
  '€−£¥±',
  '·•§',
  '°℃',
  '‰′″',
  '¡¿',
  '\u00a0',
  '\u200b',
  '´',
  // Grapheme clusters of more than one code point, which engines break around as a piece.
  'e\u0301',
  '👍🏽',
];

const LETTER = CLASSES.indexOf('é');
const IDEOGRAPH = CLASSES.indexOf('中');
const OPENING = CLASSES.findIndex((c) => c.startsWith('（'));
const CLOSING = CLASSES.findIndex((c) => c.startsWith('。'));
const QUOTE = CLASSES.findIndex((c) => c.startsWith('“'));
const CURRENCY = CLASSES.findIndex((c) => c.startsWith('€'));
const DASH = CLASSES.indexOf('–');
const MARKED = CLASSES.indexOf('e\u0301');
const EMOJI_SEQUENCE = CLASSES.indexOf('👍🏽');

/** Classes of the characters the table names, by code point. */
const NAMED = new Map<number, number>();
CLASSES.forEach((members, k) => {
  if (k !== MARKED && k !== EMOJI_SEQUENCE) for (const ch of members) NAMED.set(ch.codePointAt(0)!, k);
});

const IDEOGRAPHIC = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Extended_Pictographic}\u3000-\u303f\uff01-\uff60]/u;

/** The break class of a character (a code point; of a grapheme cluster, its first). */
export function breakClassOf(codePoint: number): number {
  const named = NAMED.get(codePoint);
  if (named !== undefined) return named;
  if (codePoint < 128) return CLASSES.indexOf('a=>^_`~ABCDEFGHIJKLMNOPQRSTUVWXYZbcdefghijklmnopqrstuvwxyz');
  const s = String.fromCodePoint(codePoint);
  if (IDEOGRAPHIC.test(s)) return IDEOGRAPH;
  if (/\p{Ps}/u.test(s)) return OPENING;
  if (/\p{Pe}/u.test(s)) return CLOSING;
  if (/[\p{Pi}\p{Pf}]/u.test(s)) return QUOTE;
  if (/\p{Sc}/u.test(s)) return CURRENCY;
  if (/\p{Pd}/u.test(s)) return DASH;
  return LETTER;
}

/** The break class of a grapheme cluster: its character's, or one of the classes of clusters of several. */
export function clusterBreakClass(cluster: string): number {
  const first = cluster.codePointAt(0)!;
  if (cluster.length <= (first > 0xffff ? 2 : 1)) return breakClassOf(first);
  return /^[\p{Extended_Pictographic}\p{Regional_Indicator}]/u.test(cluster) ? EMOJI_SEQUENCE : MARKED;
}

/** Where the page's engine breaks lines, by the classes of the characters on either side. */
export interface BreakRules {
  readonly size: number;
  /** 1 at before × size + after where a line may break between two characters. */
  readonly pairs: Uint8Array;
  /** 1 at before × size + after where a line may break after spaces between two characters. */
  readonly afterSpaces: Uint8Array;
}

/** Characters a line does not start with: closing punctuation, postfix signs, small kana. */
const NO_BREAK_BEFORE = /^[\p{Pe}\p{Pf}!%),.:;?\]}¢°‰′″℃、。，．：；？！」』】〕〉》〗〙〛ゝゞー々〻ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ・…‥\u200b]/u;
/** Characters a line does not end with: opening punctuation and prefix signs. */
const NO_BREAK_AFTER = /^[\p{Ps}\p{Pi}$£¥€#「『【〔〈《〖〘〚]/u;

/** Rules where no page could be asked: breaks between any two characters but around punctuation. */
export function plainBreakRules(): BreakRules {
  const size = CLASSES.length;
  const pairs = new Uint8Array(size * size);
  const afterSpaces = new Uint8Array(size * size).fill(1);
  for (let a = 0; a < size; a++) {
    for (let b = 0; b < size; b++) {
      const before = CLASSES[a]!;
      const after = CLASSES[b]!;
      pairs[a * size + b] = !NO_BREAK_BEFORE.test(after) && !NO_BREAK_AFTER.test(before) ? 1 : 0;
    }
  }
  return { size, pairs, afterSpaces };
}

/**
 * Text before each probe: a word that fits the probe's width, then a zero-width space, after which
 * every engine may break. The probe is as wide as this and the first character of the pair (and
 * the space after it, where there is one), so the second never fits on the first line: it starts the next line where the engine may break before
 * it, and takes the first character along where it may not. No line is ever too full to hold what
 * may not be broken, where an engine breaks anywhere. A letter stands before the pair, as it most
 * often does in titles: an engine may keep a mark that follows the space together with what comes
 * after it ("1,000" breaks after the comma, "\u200b,0" does not).
 */
const LEAD = 'WWWWWW\u200bx';

/**
 * Asks the page where it breaks: one probe element per pair of classes, in the style of a topic's
 * title (`probeClass`), laid out in `host` (LEAD).
 */
export function probeBreakRules(host: HTMLElement, probeClass: string): BreakRules {
  const size = CLASSES.length;
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:absolute;visibility:hidden;contain:layout style;left:0;top:0';
  const reps = CLASSES.map((c, k) => (k === MARKED || k === EMOJI_SEQUENCE ? c : String.fromCodePoint(c.codePointAt(0)!)));
  const pairEls: HTMLElement[] = [];
  const spacedEls: HTMLElement[] = [];
  const probe = (text: string): HTMLElement => {
    const el = document.createElement('span');
    el.className = probeClass;
    el.style.cssText = 'display:block;position:static;width:max-content;min-width:0;max-width:none;padding:0;border:0;margin:0';
    el.textContent = text;
    box.append(el);
    return el;
  };
  for (const a of reps) {
    for (const b of reps) {
      pairEls.push(probe(LEAD + a + b));
      spacedEls.push(probe(`${LEAD}${a} ${b}`));
    }
  }
  host.append(box);
  try {
    const range = document.createRange();
    // Every width is read before any is set: the page lays the probes out twice in all.
    const widthTo = (el: HTMLElement, end: number): number => {
      range.setStart(el.firstChild!, 0);
      range.setEnd(el.firstChild!, end);
      return range.getBoundingClientRect().width;
    };
    // The space after the first character is held within the width too, whether or not the page lets it hang.
    const widths = pairEls.map((el, k) => {
      const n = LEAD.length + reps[Math.floor(k / size)]!.length;
      return [widthTo(el, n), widthTo(spacedEls[k]!, n + 1)] as const;
    });
    widths.forEach(([pair, spaced], k) => {
      pairEls[k]!.style.width = `${pair + 0.5}px`;
      spacedEls[k]!.style.width = `${spaced + 0.5}px`;
    });
    const pairs = new Uint8Array(size * size);
    const afterSpaces = new Uint8Array(size * size);
    /** The top of the line that the code unit at `i` of a probe's text is on. */
    const lineTop = (el: HTMLElement, i: number): number => {
      const text = el.firstChild!;
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      // A character that starts a line can also answer an empty box at the end of the line before.
      const rects = range.getClientRects();
      let top = NaN;
      let widest = -1;
      for (const r of Array.from(rects)) {
        if (r.width >= widest) {
          widest = r.width;
          top = r.top;
        }
      }
      return top;
    };
    for (let k = 0; k < size * size; k++) {
      const n = LEAD.length + reps[Math.floor(k / size)]!.length;
      const pair = pairEls[k]!;
      pairs[k] = lineTop(pair, n) > lineTop(pair, LEAD.length) ? 1 : 0;
      const spaced = spacedEls[k]!;
      afterSpaces[k] = lineTop(spaced, n + 1) > lineTop(spaced, LEAD.length) ? 1 : 0;
    }
    return { size, pairs, afterSpaces };
  } finally {
    box.remove();
  }
}

/** How the page counts kerning where a line breaks inside a word. */
export interface CutKerning {
  /**
   * The rest of a cut word, where it fits what is left of the line, is measured as the word less
   * the pieces placed before it, each measured alone: it takes along the kerning at every cut. A
   * piece that does not fit is measured alone either way.
   */
  readonly tail: boolean;
  /**
   * How the kerning between a line's last character and the next one of its word counts in
   * whether the line fits: `positive`, the line must fit with it where it widens the line and as
   * it is set in the end; `signed`, with it whichever its sign (the advance as the word shapes it);
   * `none`, not at all.
   */
  readonly ahead: 'positive' | 'signed' | 'none';
}

/** The ways asked about, the most usual first: it is taken where the probes cannot tell. */
const WAYS: readonly CutKerning[] = [false, true].flatMap((tail) => (['positive', 'none', 'signed'] as const).map((ahead) => ({ tail, ahead })));

/**
 * How the page counts kerning where a line breaks inside a word (`CutKerning`): asked by laying
 * out long words of pairs that kern (closer, and apart) at several widths (`probeClass`, in `host`)
 * and seeing which way of counting breaks their lines where the page broke them; null when no way
 * can be told from another (the font in use kerns none of the pairs).
 */
export function probeCutKerning(host: HTMLElement, probeClass: string): CutKerning | null {
  // Words of several lengths at several widths, so that the last piece of a word is sometimes
  // just too wide for a line unless the kerning at the cuts before it counts.
  const patterns = ['AV', 'rr'];
  const cases = patterns.flatMap((pattern) =>
    [50, 57.3, 64.9, 80.2].flatMap((width) => [14, 17, 21, 26, 33, 41, 50, 80].map((n) => ({ pattern, width, n, fill: 0 }))),
  );
  // And words just too wide for a line of `fill` characters, or just wide enough, as the kerning
  // with the next character counts or does not (widths found once the pairs are measured).
  for (const pattern of patterns) for (const fill of [5, 8, 11, 16]) cases.push({ pattern, width: 0, n: fill + 4, fill });
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:absolute;visibility:hidden;contain:layout style;left:0;top:0';
  const block = (text: string, width: string): HTMLElement => {
    const el = document.createElement('span');
    el.className = probeClass;
    el.style.cssText = `display:block;position:static;width:${width};min-width:0;max-width:none;padding:0;border:0;margin:0`;
    el.textContent = text;
    box.append(el);
    return el;
  };
  const parts = patterns.map((p) => [p[0]!, p[1]!, p, p[1]! + p[0]!].map((t) => block(t, 'max-content')));
  const words = cases.map((c) => block(c.pattern.repeat(c.n).slice(0, c.n), `${c.width}px`));

  host.append(box);
  try {
    const range = document.createRange();
    const widthOf = (el: HTMLElement): number => {
      range.selectNodeContents(el);
      return range.getBoundingClientRect().width;
    };
    const metrics = new Map(
      patterns.map((p, k) => {
        const [a, b, ab, ba] = parts[k]!.map(widthOf) as [number, number, number, number];
        // The width of character i of the word, and the kerning between characters i − 1 and i.
        return [p, { w: (i: number): number => (i % 2 === 0 ? a : b), kern: (i: number): number => (i % 2 === 1 ? ab - a - b : ba - a - b) }];
      }),
    );
    const alone = (pattern: string, i: number, j: number): number => {
      const { w, kern } = metrics.get(pattern)!;
      let sum = 0;
      for (let m = i; m < j; m++) sum += w(m) + (m > i ? kern(m) : 0);
      return sum;
    };
    cases.forEach((c, k) => {
      if (c.fill === 0) return;
      // Halfway between the line's width without and with the kerning ahead, less the 64th a line may overflow by.
      c.width = alone(c.pattern, 0, c.fill) + metrics.get(c.pattern)!.kern(c.fill) / 2 - 1 / 64;
      words[k]!.style.width = `${c.width}px`;
    });
    /** Where each line after the first starts, counting kerning one way. */
    const starts = (pattern: string, width: number, n: number, way: CutKerning): string => {
      const { w, kern } = metrics.get(pattern)!;
      const limit = fitLimit(width);
      const out: number[] = [];
      let x = 0;
      let start = 0;
      let carried = 0;
      for (let i = 0; i < n; i++) {
        const nx = x + (i > start ? kern(i) : 0) + w(i);
        const ahead = i + 1 < n ? kern(i + 1) : 0;
        const reach = way.ahead === 'signed' ? nx + ahead : way.ahead === 'positive' ? nx + Math.max(0, ahead) : nx;
        if (reach > limit && i > start) {
          out.push(i);
          start = i;
          x = w(i);
          carried += kern(i);
          if (way.tail && alone(pattern, i, n) + carried <= limit) break;
        } else x = nx;
      }
      return out.join();
    };
    const pageStarts = words.map((el, k) => {
      const text = el.firstChild!;
      const tops: number[] = [];
      for (let i = 0; i < cases[k]!.n; i++) {
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        // A character that starts a line can also answer an empty box at the end of the line before.
        let top = NaN;
        let widest = -1;
        for (const r of Array.from(range.getClientRects())) {
          if (r.width >= widest) {
            widest = r.width;
            top = r.top;
          }
        }
        tops.push(top);
      }
      return tops.flatMap((t, i) => (i > 0 && t > tops[i - 1]! ? [i] : [])).join();
    });
    const scores = WAYS.map((way) => cases.filter((c, k) => starts(c.pattern, c.width, c.n, way) === pageStarts[k]).length);
    const best = Math.max(...scores);
    if (scores.every((n) => n === best)) return null;
    return WAYS[scores.indexOf(best)]!;
  } finally {
    box.remove();
  }
}

/** The widest a line may be and still fit a width: the page rounds text widths up to 64ths of a pixel and lets a line overflow by one 64th. */
export function fitLimit(avail: number): number {
  return (Math.floor(avail * 64) + 1 + 1e-6) / 64;
}
