// Byte helpers shared by the workbook format, topic images, image export and the text formats:
// base64, data addresses, joining chunks, the pixel size written in an image's header, and the
// encoding a text file's first bytes give away.
import { utf8Text } from '../utf8Text';

/** The engine's own encoder where it has one (ten times faster than building a string for btoa). */
type WithBase64 = Uint8Array & { toBase64?: () => string };

export function toBase64(bytes: Uint8Array): string {
  const own = (bytes as WithBase64).toBase64;
  if (typeof own === 'function') return own.call(bytes);
  // Spreading a chunk into the arguments is many times slower than handing it over whole.
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]));
  return btoa(parts.join(''));
}

/** The chunks one after the other in one array. */
export function concatBytes(chunks: readonly Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export function fromBase64(text: string): Uint8Array {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export interface DataUrl {
  readonly mediaType: string;
  readonly bytes: Uint8Array;
}

export function parseDataUrl(text: string): DataUrl | null {
  const m = /^data:([^,;]*)((?:;[^,;]*)*?)(;base64)?,(.*)$/s.exec(text);
  if (!m) return null;
  try {
    const bytes = m[3] ? fromBase64(m[4]!) : new TextEncoder().encode(decodeURIComponent(m[4]!));
    return { mediaType: m[1]!, bytes };
  } catch {
    return null;
  }
}

export interface PixelSize {
  readonly w: number;
  readonly h: number;
}

const be16 = (b: Uint8Array, i: number): number => (b[i]! << 8) | b[i + 1]!;
const be32 = (b: Uint8Array, i: number): number => ((b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!) >>> 0;

/** The size a PNG, GIF or JPEG header states, or null. */
export function imageSize(b: Uint8Array): PixelSize | null {
  if (b.length > 24 && b[0] === 137 && b[1] === 80) return { w: be32(b, 16), h: be32(b, 20) };
  if (b.length > 10 && b[0] === 0x47 && b[1] === 0x49) return { w: b[6]! | (b[7]! << 8), h: b[8]! | (b[9]! << 8) };
  if (b[0] === 255 && b[1] === 216) {
    let i = 2;
    while (i + 10 <= b.length) {
      if (b[i] !== 255) return null;
      const marker = b[i + 1]!;
      if (marker >= 192 && marker <= 207 && marker !== 196 && marker !== 200 && marker !== 204) {
        return { w: be16(b, i + 7), h: be16(b, i + 5) };
      }
      // A segment length below 2 would not move the walk on; the file is broken there.
      const length = be16(b, i + 2);
      if (length < 2) return null;
      i += 2 + length;
    }
  }
  return null;
}

/** The size an SVG states in its width and height, else in its view box; null when it states none. */
export function svgSize(bytes: Uint8Array): PixelSize | null {
  const head = new TextDecoder().decode(bytes.subarray(0, 4096));
  const tag = /<svg\b[^>]*>/i.exec(head)?.[0];
  if (!tag) return null;
  const num = (name: string): number | null => {
    const v = new RegExp(`\\s${name}\\s*=\\s*["']\\s*([0-9.]+)(px)?\\s*["']`, 'i').exec(tag);
    const n = v ? Number(v[1]) : NaN;
    return Number.isFinite(n) && n > 0 ? n : null;
  };
  const w = num('width');
  const h = num('height');
  if (w !== null && h !== null) return { w, h };
  const box = /\sviewBox\s*=\s*["']\s*[-0-9.]+[\s,]+[-0-9.]+[\s,]+([0-9.]+)[\s,]+([0-9.]+)\s*["']/i.exec(tag);
  if (box) {
    const bw = Number(box[1]);
    const bh = Number(box[2]);
    if (bw > 0 && bh > 0) return { w: bw, h: bh };
  }
  return null;
}

export type TextEncodingName = 'utf-8' | 'utf-16le' | 'utf-16be';

/**
 * The encoding the first bytes show: a byte-order mark, or "<?" written in 16-bit units, as an XML
 * declaration in UTF-16 begins without a mark; null when they show none.
 */
export function sniffEncoding(b: Uint8Array): TextEncodingName | null {
  if (b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return 'utf-8';
  if (b[0] === 0xff && b[1] === 0xfe) return 'utf-16le';
  if (b[0] === 0xfe && b[1] === 0xff) return 'utf-16be';
  if (b[0] === 0x3c && b[1] === 0 && b[2] === 0x3f && b[3] === 0) return 'utf-16le';
  if (b[0] === 0 && b[1] === 0x3c && b[2] === 0 && b[3] === 0x3f) return 'utf-16be';
  return null;
}

/** A text file's bytes as text: in the encoding its first bytes show, else as UTF-8; a mark is dropped. */
export function decodeText(bytes: Uint8Array): string {
  const sniffed = sniffEncoding(bytes);
  return sniffed === null ? utf8Text(bytes) : new TextDecoder(sniffed).decode(bytes);
}

/** Half of a surrogate pair standing alone: a broken character. */
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** The engine's own test for lone surrogates, where it has one. */
const ownWellFormed = (String.prototype as { isWellFormed?: (this: string) => boolean }).isWellFormed;

/** Whether the text holds no half of a surrogate pair alone. */
export function isWellFormedText(text: string): boolean {
  if (ownWellFormed !== undefined) return ownWellFormed.call(text);
  LONE_SURROGATE.lastIndex = 0;
  return !LONE_SURROGATE.test(text);
}

/** Where the first half of a surrogate pair standing alone is; -1 when there is none. */
export function firstLoneSurrogate(text: string): number {
  LONE_SURROGATE.lastIndex = 0;
  return LONE_SURROGATE.exec(text)?.index ?? -1;
}

/** The text with every half of a surrogate pair standing alone replaced by U+FFFD. */
export function wellFormedText(text: string): string {
  return isWellFormedText(text) ? text : text.replace(LONE_SURROGATE, '\ufffd');
}
