// The font faces an exported image carries inside it: the Latin and extended-Latin files of the
// page's two bundled families as data URLs, so the SVG draws with the screen's fonts wherever it is
// opened, and so the rasteriser, which loads nothing from outside the image, draws them too. The
// files are part of this module, which the page loads only when an image is exported.
import interLatin from '@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?inline';
import interLatinExt from '@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2?inline';
import monoLatin from '@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2?inline';
import monoLatinExt from '@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2?inline';

export const LATIN_RANGE =
  'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD';
export const EXTENDED_RANGE =
  'U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF';

/** The families the page's style sheet names (--font-sans and --font-mono). */
const SANS = 'Inter Variable';
const MONO = 'JetBrains Mono Variable';

function face(family: string, url: string, range: string): string {
  // Bundlers name the type of a woff2 file in different ways; the rule always says font/woff2.
  const data = `data:font/woff2;base64,${url.slice(url.indexOf(',') + 1)}`;
  return `@font-face{font-family:'${family}';font-style:normal;font-display:block;font-weight:100 900;src:url(${data}) format('woff2-variations');unicode-range:${range};}`;
}

/** The four rules, extended Latin before Latin for each family, one a line. */
export const fontFaces: string = [
  face(SANS, interLatinExt, EXTENDED_RANGE),
  face(SANS, interLatin, LATIN_RANGE),
  face(MONO, monoLatinExt, EXTENDED_RANGE),
  face(MONO, monoLatin, LATIN_RANGE),
].join('\n');
