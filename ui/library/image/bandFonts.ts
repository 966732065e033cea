// The font faces one band of a drawing needs. Every image the engine draws parses and loads the font
// files it carries, whatever its text uses, and the four embedded files are most of a band's bytes:
// a band that shows no monospaced text and no extended-Latin letter carries one face instead of four.
// The SVG file itself keeps every face (it may be opened and edited anywhere).

/** One @font-face rule of the export's fonts, and what it covers. */
export interface FaceRule {
  readonly text: string;
  readonly family: string;
  /** Its unicode-range as inclusive code point ranges; null: every character. */
  readonly ranges: readonly (readonly [number, number])[] | null;
}

/** The @font-face rules of `fontFaces` (one or more rules, in any layout), in order. */
export function faceRules(fontFaces: string): FaceRule[] {
  const rules: FaceRule[] = [];
  for (const m of fontFaces.matchAll(/@font-face\s*\{[^}]*\}/g)) {
    const text = m[0];
    const family = /font-family\s*:\s*(['"]?)([^;'"}]+)\1/.exec(text)?.[2]?.trim() ?? '';
    const range = /unicode-range\s*:\s*([^;}]+)/.exec(text)?.[1];
    rules.push({ text, family, ranges: range ? parseRanges(range) : null });
  }
  return rules;
}

/** "U+0000-00FF,U+0131,U+4??" as inclusive ranges; an entry that cannot be read covers everything. */
export function parseRanges(list: string): [number, number][] {
  const ranges: [number, number][] = [];
  for (const raw of list.split(',')) {
    const m = /^\s*U\+([0-9A-F?]{1,6})(?:-([0-9A-F]{1,6}))?\s*$/i.exec(raw);
    if (!m) return [[0, 0x10ffff]];
    const [from, to] = m[2] ? [m[1]!, m[2]] : [m[1]!.replace(/\?/g, '0'), m[1]!.replace(/\?/g, 'F')];
    ranges.push([parseInt(from, 16), parseInt(to, 16)]);
  }
  return ranges;
}

/** The faces of one band: which of the export's faces (a key for caching), and their rules, one a line. */
export interface BandFaces {
  readonly key: string;
  readonly text: string;
}

/**
 * Picks, for each band, the faces its rules (`css`) and elements (`markup`) can draw with: a face
 * whose family they never name, directly or through a custom property, goes — unless no rule of the
 * page (`allCss`) names it either, when nothing says it is unused — and a face with a range goes when
 * no character of theirs falls in it. What the rules decide is kept by `cssKey`: most bands share
 * their rules, which are made (`cssOf`) only for a key not seen before or markup that sets a font.
 */
export function bandFaces(fontFaces: string, allCss: string): (cssKey: string, cssOf: () => string, markup: string) => BandFaces {
  const faces = faceRules(fontFaces);
  const known = faces.map((f) => f.family !== '' && namesFamily(allCss, f.family));
  const byCss = new Map<string, { names: boolean[]; points: Set<number> }>();
  return (cssKey, cssOf, markup) => {
    let made: string | undefined;
    const css = () => (made ??= cssOf());
    let seen = byCss.get(cssKey);
    if (!seen) {
      seen = { names: faces.map((f, i) => !known[i] || namesFamily(css(), f.family)), points: codePointsOutsideAscii(css()) };
      byCss.set(cssKey, seen);
    }
    const { names, points } = seen;
    const used = [...points, ...codePointsOutsideAscii(markup)];
    const styled = markup.includes('font');
    const picked: number[] = [];
    faces.forEach((f, i) => {
      if (!names[i] && !(styled && namesFamily(markup, f.family, css()))) return;
      if (!f.ranges || f.ranges.some(([a]) => a <= 0x7f) || used.some((c) => f.ranges!.some(([a, b]) => c >= a && c <= b))) picked.push(i);
    });
    return { key: picked.join(','), text: picked.map((i) => faces[i]!.text).join('\n') };
  };
}

/**
 * Whether `text` sets a font family list naming `family`, or uses a custom property whose value
 * names it (through other properties too) — those defined in `defs` (default: `text` itself).
 */
export function namesFamily(text: string, family: string, defs: string = text): boolean {
  const name = escapeRegExp(family);
  if (new RegExp(`(?<![\\w-])font(?:-family)?\\s*:[^;}]*${name}`).test(text)) return true;
  // The custom properties that stand for the family: defined with its name, or with another such property.
  const props = new Set<string>();
  const definitions = [...defs.matchAll(/(--[\w-]+)\s*:([^;}]*)/g)].map((m) => [m[1]!, m[2]!] as const);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [name, value] of definitions) {
      if (props.has(name)) continue;
      if (value.includes(family) || [...props].some((p) => value.includes(`var(${p}`))) {
        props.add(name);
        grew = true;
      }
    }
  }
  // A use is a var() outside the properties' own definitions.
  return [...props].some((p) => new RegExp(`(?<![\\w-])font(?:-family)?\\s*:[^;}]*var\\(\\s*${escapeRegExp(p)}\\s*[,)]`).test(text));
}

function codePointsOutsideAscii(text: string): Set<number> {
  const seen = new Set<number>();
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) < 0x80) continue;
    const c = text.codePointAt(i)!;
    seen.add(c);
    if (c > 0xffff) i++;
  }
  return seen;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
