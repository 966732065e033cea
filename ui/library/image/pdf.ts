// The one-page PDF of an image export, written byte by byte: a PDF 1.4 file whose page shows one
// raster image (the map at three times its size) scaled to the map's size in points. No PDF library:
// the file is six objects, a cross-reference table and a trailer, so the writer stays small and its
// output is checked exactly by the tests.
import { concatBytes } from '../interchange/bytes';

export interface PdfImage {
  /** The map's size in CSS pixels. */
  readonly width: number;
  readonly height: number;
  /** The raster's size in pixels. */
  readonly pixelWidth: number;
  readonly pixelHeight: number;
  /** The raster's RGB bytes, zlib-compressed. */
  readonly compressed: Uint8Array;
}

/** PDF points per CSS pixel. */
export const POINTS_PER_PX = 0.75;

/** "%PDF-1.4", a line feed, a comment of four bytes above 127 that marks the file as binary, a line feed. */
const HEADER = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 52, 10, 37, 226, 227, 207, 211, 10]);

/**
 * Colours composited over white, three bytes a pixel, rows top to bottom: the PDF image has no
 * alpha, and a transparent pixel must come out white, not black.
 */
export function rgbaToRgb(pixels: Uint8Array | Uint8ClampedArray): Uint8Array {
  const n = pixels.length >> 2;
  const out = new Uint8Array(n * 3);
  for (let i = 0, j = 0; i < n * 4; i += 4, j += 3) {
    const a = pixels[i + 3]!;
    if (a === 255) {
      out[j] = pixels[i]!;
      out[j + 1] = pixels[i + 1]!;
      out[j + 2] = pixels[i + 2]!;
    } else {
      const f = a / 255;
      const white = 255 * (1 - f);
      out[j] = Math.round(pixels[i]! * f + white);
      out[j + 1] = Math.round(pixels[i + 1]! * f + white);
      out[j + 2] = Math.round(pixels[i + 2]! * f + white);
    }
  }
  return out;
}

/** A length in points: rounded to two decimals, written in its shortest form. */
export function pdfNumber(v: number): string {
  return String(Math.round(v * 100) / 100);
}

/**
 * The title as a PDF literal string's contents: backslashes and parentheses escaped, and every
 * UTF-16 unit outside printable ASCII written as "?" (the string is in the PDF's one-byte encoding).
 */
export function pdfTitle(title: string): string {
  let out = '';
  for (let i = 0; i < title.length; i++) {
    const c = title.charCodeAt(i);
    if (c < 0x20 || c > 0x7e) out += '?';
    else if (c === 0x5c || c === 0x28 || c === 0x29) out += `\\${title[i]}`;
    else out += title[i];
  }
  return out;
}

/** The PDF file of one raster image on one page of the map's size. */
export function rasterPdf(image: PdfImage, title: string): Uint8Array {
  const pw = pdfNumber(image.width * POINTS_PER_PX);
  const ph = pdfNumber(image.height * POINTS_PER_PX);
  const chunks: Uint8Array[] = [HEADER];
  let size = HEADER.length;
  const offsets: number[] = [];
  const put = (part: string | Uint8Array): void => {
    const bytes = typeof part === 'string' ? ascii(part) : part;
    chunks.push(bytes);
    size += bytes.length;
  };
  const object = (body: readonly (string | Uint8Array)[]): void => {
    offsets.push(size);
    put(`${offsets.length} 0 obj\n`);
    for (const part of body) put(part);
    put('\nendobj\n');
  };
  const content = `q ${pw} 0 0 ${ph} 0 0 cm /Im0 Do Q`;
  object(['<< /Type /Catalog /Pages 2 0 R >>']);
  object(['<< /Type /Pages /Kids [3 0 R] /Count 1 >>']);
  object([`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pw} ${ph}] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>`]);
  object([`<< /Length ${content.length} >>\nstream\n`, content, '\nendstream']);
  object([
    `<< /Type /XObject /Subtype /Image /Width ${image.pixelWidth} /Height ${image.pixelHeight} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length ${image.compressed.length} >>\nstream\n`,
    image.compressed,
    '\nendstream',
  ]);
  object([`<< /Title (${pdfTitle(title)}) /Producer (Trellune) >>`]);
  const xref = size;
  put(`xref\n0 7\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`);
  put(`trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return concatBytes(chunks);
}

/** Text that is ASCII by construction, one byte a character. */
function ascii(text: string): Uint8Array {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}
