// Titles measured by adding up characters and pairs against the same titles measured word by word,
// on a canvas whose text metrics kern some pairs and join one run of three characters.
import { describe, expect, test } from 'vitest';
import { CanvasMeasurer, textStyle, type Context, type Styles } from './topicSizes';
import { plainBreakRules, type BreakRules, type CutKerning } from './lineBreaks';
import { TRIM_MARKS } from './textSums';
import { seededRandom } from '../testing/seededRandom';
import type { Topic } from '../model';

/** A canvas of made-up metrics: widths by character, kerning for some pairs (kana before a full-width mark too), "ffi" narrower than its pairs say. */
function fakeCanvas(): Context {
  const kerning: Record<string, number> = { AV: -1.25, VA: -1.25, To: -0.75, av: -0.5, 'y.': -0.5, 'r,': -0.25, 'ナ。': -1.25, 'ナ，': -2 };
  const ctx = {
    font: '',
    letterSpacing: '0px',
    measureText(text: string) {
      const spacing = parseFloat(this.letterSpacing) || 0;
      let w = 0;
      let prev = '';
      for (const ch of text) {
        const c = ch.codePointAt(0)!;
        w += (c >= 0x3000 ? 15 : 4 + (c % 11) * 0.75) + spacing;
        // Any other two letters kern a little, so that the kerning at a word's cuts adds up to something.
        w += kerning[prev + ch] ?? (/[a-z]/.test(prev) && /[a-z]/.test(ch) ? -(((prev.charCodeAt(0) * 7 + c * 13) % 5) * 0.125) : 0);
        prev = ch;
      }
      for (let i = text.indexOf('ffi'); i >= 0; i = text.indexOf('ffi', i + 1)) w -= 1.5;
      return { width: w } as TextMetrics;
    },
  };
  return ctx as unknown as Context;
}

function styles(cutKerning?: CutKerning): Styles {
  const level = (size: number, spacing: number, pad: number, maxW: number) => ({
    text: textStyle(`400 ${size}px X`, size, spacing, false),
    line: size + 7,
    padX: pad,
    padY: 4,
    maxW,
    icon: 14,
    task: 14,
  });
  return {
    levels: [level(24, -0.5, 24, 400), level(15, 0, 16, 320), level(15, 0, 8, 320)],
    rowGap: 4,
    prio: { text: textStyle('500 11px M', 11, 0.8, true), extraW: 10, line: 14, extraH: 2 },
    tag: { text: textStyle('500 11px M', 11, 0.8, true), extraW: 24, h: 24 },
    tagGap: 4,
    tagRowGap: 4,
    tagsTop: 4,
    imgMax: 240,
    cutKerning,
  };
}

const PIECES = ['AVAVA', 'Toyota', 'avocado', 'office', 'affine', 'fi', 'ffi', 'plan', 'way.', 'for,', 'Supercalifragilisticexpialidocious', '市场调研', '这是一个很长的中文标题', 'カタカナ。', 'カタカナ，调研', '(x)', '"quoted"', '2024', 'x', 'a-b'];
const GAPS = [' ', ' ', ' ', '  ', '\t', '\n', ''];

function randomTitle(random: () => number): string {
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(random() * xs.length)]!;
  let title = '';
  for (let n = 1 + Math.floor(random() * 24); n > 0; n--) title += pick(PIECES) + (n > 1 ? pick(GAPS) : '');
  return random() < 0.1 ? `${title} ` : title;
}

describe('titles added up', () => {
  // Every way an engine counts kerning where it cuts a word.
  test.each([false, true].flatMap((tail) => (['positive', 'none', 'signed'] as const).map((ahead): CutKerning => ({ tail, ahead }))))('have the sizes that measuring them word by word gives, at every level (%o)', (way) => {
    const quick = new CanvasMeasurer(() => styles(way), fakeCanvas());
    const slow = new CanvasMeasurer(() => styles(way), fakeCanvas(), false);
    const random = seededRandom(11);
    const differ: string[] = [];
    for (let i = 0; i < 600; i++) {
      const title = randomTitle(random);
      for (const depth of [0, 1, 2]) {
        const a = quick.titleSize(title, depth);
        const b = slow.titleSize(title, depth);
        if (a.w !== b.w || a.h !== b.h) differ.push(`${depth} ${JSON.stringify(title)}: ${a.w}×${a.h}, word by word ${b.w}×${b.h}`);
      }
    }
    expect(differ).toEqual([]);
  });

  test('topics with link and notes icons beside their titles have the sizes that measuring them word by word gives', () => {
    const way: CutKerning = { tail: true, ahead: 'positive' };
    const quick = new CanvasMeasurer(() => styles(way), fakeCanvas());
    const slow = new CanvasMeasurer(() => styles(way), fakeCanvas(), false);
    const random = seededRandom(23);
    const icons: Partial<Topic>[] = [{ notes: 'n' }, { href: 'https://example.invalid/' }, { notes: 'n', href: 'https://example.invalid/' }];
    const differ: string[] = [];
    // Titles whose natural width falls on either side of what the icons leave, where the row wraps or not.
    const near = ['plan '.repeat(13), 'plan '.repeat(14), 'plan '.repeat(15), 'x'.repeat(60), 'x'.repeat(64), 'x'.repeat(68), '', '\n', 'plan\n'];
    const titles = [...near, ...Array.from({ length: 400 }, () => randomTitle(random))];
    for (const title of titles) {
      for (const extra of icons) {
        for (const depth of [0, 1, 2]) {
          const topic = { id: 't', parentId: null, childIds: [], title, tags: [], collapsed: false, ...extra } as Topic;
          const a = quick.size(topic, depth);
          const b = slow.size({ ...topic }, depth);
          if (a.w !== b.w || a.h !== b.h) differ.push(`${depth} ${Object.keys(extra).join('+')} ${JSON.stringify(title)}: ${a.w}×${a.h}, word by word ${b.w}×${b.h}`);
        }
      }
    }
    expect(differ).toEqual([]);
    // Some of them wrap beside the icons and would not alone.
    const wrapsBeside = titles.filter((title) => quick.size({ id: 'w', parentId: null, childIds: [], title, tags: [], collapsed: false, notes: 'n' } as Topic, 2).h > quick.titleSize(title, 2).h);
    expect(wrapsBeside.length).toBeGreaterThan(0);
  });

  test.each([
    ['a word that fits the line', 'Toyota plan', 1],
    ['a full line broken inside a word', 'plan '.repeat(7) + 'avocado avocado', 2],
    ['a word whose pieces do not add up ("ffi" is narrower whole)', 'affine '.repeat(9) + 'ffiffiffiffi', 2],
    ['a word longer than a line', 'Supercalifragilisticexpialidocious'.repeat(2), 2],
    ['Chinese, broken between any two characters', '这是一个很长的中文标题'.repeat(3), 2],
    ['a tab to the next stop', 'plan\tplan', 1],
  ])('%s', (_what, title, lines) => {
    const quick = new CanvasMeasurer(styles, fakeCanvas());
    const slow = new CanvasMeasurer(styles, fakeCanvas(), false);
    const size = quick.titleSize(title, 2);
    expect(size).toEqual(slow.titleSize(title, 2));
    expect((size.h - 8) / 22).toBe(lines);
  });
});

describe("the page's rules of breaking, asked only when a title needs them", () => {
  // Rules unlike the plain ones, so that a title measured by the wrong ones would show it: no break
  // between two characters, only after spaces.
  const size = plainBreakRules().size;
  const rules: BreakRules = { size, pairs: new Uint8Array(size * size), afterSpaces: new Uint8Array(size * size).fill(1) };
  const way: CutKerning = { tail: true, ahead: 'signed' };

  test('titles that fit their line with room to spare are measured without asking; the first that breaks asks once, and every size is the one the rules known from the start give', () => {
    let asked = 0;
    const lazy = new CanvasMeasurer(() => styles(), fakeCanvas(), true, () => {
      asked++;
      return { breaks: rules, cutKerning: way };
    });
    const known = new CanvasMeasurer(() => ({ ...styles(way), breaks: rules }), fakeCanvas());
    const differ: string[] = [];
    const compare = (title: string): void => {
      for (const depth of [0, 1, 2]) {
        const a = lazy.titleSize(title, depth);
        const b = known.titleSize(title, depth);
        if (a.w !== b.w || a.h !== b.h) differ.push(`${depth} ${JSON.stringify(title)}: ${a.w}×${a.h}, with the rules known ${b.w}×${b.h}`);
      }
    };
    for (const title of ['x', 'Toyota plan', 'カタカナ，调研', 'plan\tplan', 'AVAVA (x)\n"quoted" 2024']) compare(title);
    expect(asked).toBe(0);
    // A title that adds up and breaks differently by the plain rules than by the page's.
    const plain = new CanvasMeasurer(() => styles(way), fakeCanvas());
    const breaking = PIECES.flatMap((word) => [2, 3, 4, 5, 6].map((n) => `${word} `.repeat(n))).find(
      (title) => plain.titleSize(title, 2).h !== known.titleSize(title, 2).h,
    );
    expect(breaking).toBeDefined();
    compare(breaking!);
    expect(asked).toBe(1);
    const random = seededRandom(5);
    for (let i = 0; i < 400; i++) compare(randomTitle(random));
    expect(differ).toEqual([]);
    expect(asked).toBe(1);
    // Asked once, the rules are part of the styles that go to a title worker.
    expect(lazy.stylesWithRules().breaks).toBe(rules);
    expect(lazy.stylesWithRules().cutKerning).toBe(way);
  });
});

describe('how the page sets pairs of full-width marks, asked only when a title holds one', () => {
  // Every pair of marks set half an em closer, which the canvas does not show.
  const marks = [...TRIM_MARKS];
  const trims = marks.flatMap((a) => marks.map((b) => [a + b, -0.5] as const));
  const WITH_PAIRS = [...PIECES, '（括弧）、', '「引用」。', '市场（调研）'];

  test('titles without a pair are measured without asking; the first with one asks once, and every size is the one the trims known from the start give', () => {
    let asked = 0;
    const lazy = new CanvasMeasurer(() => styles(), fakeCanvas(), true, undefined, () => {
      asked++;
      return trims;
    });
    const known = new CanvasMeasurer(() => ({ ...styles(), trims }), fakeCanvas());
    const differ: string[] = [];
    const compare = (title: string): void => {
      for (const depth of [0, 1, 2]) {
        const a = lazy.titleSize(title, depth);
        const b = known.titleSize(title, depth);
        if (a.w !== b.w || a.h !== b.h) differ.push(`${depth} ${JSON.stringify(title)}: ${a.w}×${a.h}, with the trims known ${b.w}×${b.h}`);
      }
    };
    for (const title of ['Toyota plan', 'カタカナ，调研', '这是一个很长的中文标题。'.repeat(3), '（x）']) compare(title);
    expect(asked).toBe(0);
    compare('（括弧）、と');
    expect(asked).toBe(1);
    const random = seededRandom(7);
    const pick = <T>(xs: readonly T[]): T => xs[Math.floor(random() * xs.length)]!;
    for (let i = 0; i < 400; i++) {
      let title = '';
      for (let n = 1 + Math.floor(random() * 16); n > 0; n--) title += pick(WITH_PAIRS) + (n > 1 ? pick(GAPS) : '');
      compare(title);
    }
    expect(differ).toEqual([]);
    expect(asked).toBe(1);
    // Asked once, the trims are part of the styles that go to a title worker.
    expect(lazy.stylesComplete().trims).toBe(trims);
  });
});
