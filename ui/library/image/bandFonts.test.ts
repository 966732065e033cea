import { describe, expect, test } from 'vitest';
import { bandFaces, faceRules, parseRanges } from './bandFonts';
import { EXTENDED_RANGE, fontFaces, LATIN_RANGE } from './fontFaces';

const face = (family: string, range: string) => `@font-face{font-family:'${family}';src:url(data:x);unicode-range:${range};}`;
const faces = [face('Sans', EXTENDED_RANGE), face('Sans', LATIN_RANGE), face('Mono', EXTENDED_RANGE), face('Mono', LATIN_RANGE), "@font-face{font-family:'Other';}"].join('\n');
const root = ":root{--font-sans:'Sans', system-ui; --font-mono:'Mono', monospace; --title-font: 600 14px var(--font-mono)}";
const frame = '.qv-export{font-family:var(--font-sans)}';
const code = '.qv-code{font-family:var(--font-mono)}';
const titled = '.qv-title{font: var(--title-font)}';
const all = [root, frame, code, titled].join('\n');

describe('the font faces a band of a drawing carries', () => {
  test('the export fonts are read as four faces of two families with their ranges', () => {
    const rules = faceRules(fontFaces);
    expect(rules.map((r) => r.family)).toEqual(['Inter Variable', 'Inter Variable', 'JetBrains Mono Variable', 'JetBrains Mono Variable']);
    expect(rules.every((r) => r.ranges && r.ranges.length > 5)).toBe(true);
    expect(parseRanges('U+0000-00FF, U+0131,U+4??')).toEqual([[0, 0xff], [0x131, 0x131], [0x400, 0x4ff]]);
    expect(parseRanges('U+0000-00FF,nonsense')).toEqual([[0, 0x10ffff]]);
  });

  test.each([
    ['plain text, sans rules only', [root, frame], '<div>Plan</div>', ['Sans:0000', 'Other']],
    ['an extended-Latin letter', [root, frame], '<div>Győr</div>', ['Sans:0100', 'Sans:0000', 'Other']],
    ['a rule of the band sets the mono family', [root, frame, code], '<div>x</div>', ['Sans:0000', 'Mono:0000', 'Other']],
    ['through a property made of another', [root, frame, titled], '<div>x</div>', ['Sans:0000', 'Mono:0000', 'Other']],
    ['an element sets it inline', [root, frame], '<div style="font-family: var(--font-mono)">Łódź</div>', ['Sans:0100', 'Sans:0000', 'Mono:0100', 'Mono:0000', 'Other']],
    ['a property defined but never used', [root], '<div>x</div>', ['Other']],
  ])('%s', (_, css, markup, want) => {
    const pick = bandFaces(faces, all);
    const picked = pick(css.join(','), () => css.join('\n'), markup);
    const rules = faceRules(faces);
    const names = faceRules(picked.text).map((r) => (r.ranges ? `${r.family}:${r.ranges[0]![0].toString(16).padStart(4, '0')}` : r.family));
    expect(names).toEqual(want);
    expect(picked.key.split(',').map((i) => rules[Number(i)]!.text).join('\n')).toBe(picked.text);
  });
});
