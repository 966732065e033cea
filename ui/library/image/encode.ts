// Encoding a raster without holding up the page: its pixels are read a strip of rows at a time,
// each strip in a task of its own, and compressed as they come by the web view's zlib stream. The
// same strips make the PNG file and the PDF's compressed image.
import { concatBytes } from '../interchange/bytes';

/** About this many pixels are read and compressed in one task. */
const STRIP_PIXELS = 1 << 19;

/** The rows of one strip of the canvas as bytes: RGBA pixels, rows top to bottom, and how many rows. */
export type StripBytes = (rgba: Uint8ClampedArray, rows: number) => Uint8Array;

/** The canvas's pixels strip by strip, each turned into bytes by `bytes`, with a pause for the page between strips. */
export async function* canvasStrips(canvas: HTMLCanvasElement, bytes: StripBytes): AsyncGenerator<Uint8Array> {
  const g = canvas.getContext('2d');
  if (!g) throw new Error('no canvas context');
  const { width, height } = canvas;
  const step = Math.max(1, Math.floor(STRIP_PIXELS / width));
  for (let y = 0; y < height; y += step) {
    const rows = Math.min(step, height - y);
    yield bytes(g.getImageData(0, y, width, rows).data, rows);
    await nextTask();
  }
}

/** zlib-format compression (RFC 1950) of the chunks in order, by the web view's compression stream. */
export async function deflateChunks(chunks: AsyncIterable<Uint8Array> | Iterable<Uint8Array>): Promise<Uint8Array> {
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const out = new Response(stream.readable).arrayBuffer();
  try {
    for await (const c of chunks) await writer.write(c as Uint8Array<ArrayBuffer>);
    await writer.close();
  } catch (e) {
    await writer.abort(e).catch(() => undefined);
    await out.catch(() => undefined);
    throw e;
  }
  return new Uint8Array(await out);
}

/** PNG scanlines of RGBA rows: each row after a filter byte of 0 (no filter). */
export function pngRows(width: number): StripBytes {
  return (rgba, rows) => {
    const line = width * 4;
    const out = new Uint8Array(rows * (line + 1));
    for (let r = 0; r < rows; r++) out.set(rgba.subarray(r * line, (r + 1) * line), r * (line + 1) + 1);
    return out;
  };
}

const SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);

/** A PNG file of 8-bit RGBA pixels from its compressed scanlines. */
export function pngFile(width: number, height: number, compressed: Uint8Array): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  return concatBytes([SIGNATURE, chunk('IHDR', header), chunk('IDAT', compressed), chunk('IEND', new Uint8Array(0))]);
}

/** Length, type, data and the CRC-32 of type and data. */
function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

let table: Uint32Array | null = null;

export function crc32(bytes: Uint8Array): number {
  if (!table) {
    table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = table[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A pause that lets the page run what waits: input, frames, timers. */
export function nextTask(): Promise<void> {
  return new Promise((r) => setTimeout(r, 0));
}
