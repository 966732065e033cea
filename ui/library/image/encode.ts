// Encoding a raster without holding up the page: the drawing hands over its pixels a strip of rows at
// a time, top to bottom, and a worker turns each strip into the rows of the file's format (PNG
// scanlines, or the PDF's colours over white) and compresses them with the web view's zlib stream
// while the page draws the next one. The raster is never held whole: a large map's is some sixty
// megabytes, and on this engine touching that much fresh memory costs more than drawing into it.
// Where no worker can start (a plain test environment) the same code compresses on the page.
import { concatBytes } from '../interchange/bytes';
import { rgbaToRgb } from './pdf';

/** The rows a raster is encoded as: PNG scanlines of RGBA pixels, or RGB over white for the PDF. */
export type RowFormat = 'png' | 'rgb';

/** The rows of one strip as bytes of the format: RGBA pixels, rows top to bottom, and how many rows. */
export type StripBytes = (rgba: Uint8Array | Uint8ClampedArray, rows: number) => Uint8Array;

/** Takes a raster's strips top to bottom and gives their rows compressed as one zlib stream. */
export interface RowEncoder {
  /** Hands a strip over: its buffer belongs to the encoder from then on. */
  push(rgba: Uint8ClampedArray, rows: number): void;
  finish(): Promise<Uint8Array>;
  /** Drops what was pushed; nothing is finished. */
  cancel(): void;
}

/** An encoder of rows `width` pixels wide: in a worker when one starts, else on the page. */
export function rowEncoder(format: RowFormat, width: number): RowEncoder {
  if (typeof Worker !== 'undefined') {
    try {
      return new WorkerEncoder(new Worker(new URL('./encodeWorker.ts', import.meta.url), { type: 'module' }), format, width);
    } catch {
      // Refused by the page's policy or not supported: encoded here instead.
    }
  }
  return new StripDeflater(format, width);
}

export function stripBytes(format: RowFormat, width: number): StripBytes {
  return format === 'png' ? pngRows(width) : (rgba) => rgbaToRgb(rgba);
}

/** A zlib stream of strips, each first turned into the format's rows; the worker runs one of these. */
export class StripDeflater implements RowEncoder {
  private readonly writer: WritableStreamDefaultWriter<BufferSource>;
  private readonly out: Promise<ArrayBuffer>;
  private readonly bytes: StripBytes;
  private failed: unknown = null;

  constructor(format: RowFormat, width: number) {
    const stream = new CompressionStream('deflate');
    this.writer = stream.writable.getWriter();
    this.out = new Response(stream.readable).arrayBuffer();
    this.out.catch(() => undefined);
    this.bytes = stripBytes(format, width);
  }

  push(rgba: Uint8ClampedArray, rows: number): void {
    // Written without waiting: the stream queues the strips and compresses them in order.
    this.writer.write(this.bytes(rgba, rows) as Uint8Array<ArrayBuffer>).catch((e: unknown) => {
      this.failed ??= e;
    });
  }

  async finish(): Promise<Uint8Array> {
    await this.writer.close();
    if (this.failed) throw this.failed;
    return new Uint8Array(await this.out);
  }

  cancel(): void {
    this.writer.abort().catch(() => undefined);
  }
}

/** What the page sends the encoding worker, and what it answers. */
export type EncodeMessage =
  | { readonly kind: 'start'; readonly format: RowFormat; readonly width: number }
  | { readonly kind: 'rows'; readonly rgba: Uint8ClampedArray; readonly rows: number }
  | { readonly kind: 'finish' };
export type EncodeAnswer = { readonly ok: true; readonly bytes: Uint8Array } | { readonly ok: false; readonly message: string };

class WorkerEncoder implements RowEncoder {
  private readonly answer: Promise<Uint8Array>;

  constructor(
    private readonly worker: Worker,
    format: RowFormat,
    width: number,
  ) {
    this.answer = new Promise<Uint8Array>((resolve, reject) => {
      worker.onmessage = (e: MessageEvent<EncodeAnswer>) => (e.data.ok ? resolve(e.data.bytes) : reject(new Error(e.data.message)));
      worker.onerror = (e) => {
        e.preventDefault();
        reject(new Error('the encoding worker failed'));
      };
    });
    this.answer.catch(() => undefined).finally(() => worker.terminate());
    this.post({ kind: 'start', format, width });
  }

  push(rgba: Uint8ClampedArray, rows: number): void {
    this.post({ kind: 'rows', rgba, rows }, [rgba.buffer]);
  }

  finish(): Promise<Uint8Array> {
    this.post({ kind: 'finish' });
    return this.answer;
  }

  cancel(): void {
    this.worker.terminate();
  }

  private post(message: EncodeMessage, transfer: Transferable[] = []): void {
    this.worker.postMessage(message, transfer);
  }
}

/** zlib-format compression (RFC 1950) of the chunks in order, by the web view's compression stream. */
export async function deflateChunks(chunks: Iterable<Uint8Array>): Promise<Uint8Array> {
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const out = new Response(stream.readable).arrayBuffer();
  try {
    for (const c of chunks) await writer.write(c as Uint8Array<ArrayBuffer>);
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
    // Copied as plain bytes: from clamped bytes the engine copies one element at a time.
    const from = new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length);
    const out = new Uint8Array(rows * (line + 1));
    for (let r = 0; r < rows; r++) out.set(from.subarray(r * line, (r + 1) * line), r * (line + 1) + 1);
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
