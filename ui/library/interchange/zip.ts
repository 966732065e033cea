// Reading ZIP archives without trusting them: entries are listed from the central directory and
// inflated only when asked for, each in small steps whose real output is counted, so an archive
// that claims little and inflates to much (or claims much) is refused before it fills the memory.
import { Inflate, zipSync } from 'fflate';

/** Most bytes one archive may inflate to, all entries together. */
export const MAX_INFLATED = 100 * 1024 * 1024;
const STEP = 16 * 1024;
/** No DEFLATE stream inflates to more than this many bytes for each byte it holds. */
const MAX_DEFLATE_RATIO = 1032;

export class ZipError extends Error {}

export const TOO_BIG_UNPACKED = `The archive is too large when unpacked (more than ${MAX_INFLATED / 1024 / 1024} MB).`;

interface Entry {
  readonly method: number;
  readonly flags: number;
  readonly compressed: number;
  readonly size: number;
  readonly local: number;
}

export class ZipReader {
  private readonly entries = new Map<string, Entry>();
  private inflated = 0;

  /** Fails with a `ZipError` when the bytes hold no readable central directory. */
  constructor(private readonly bytes: Uint8Array) {
    const b = bytes;
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    let end = -1;
    for (let i = b.length - 22; i >= Math.max(0, b.length - 22 - 0xffff); i--) {
      if (view.getUint32(i, true) === 0x06054b50) {
        end = i;
        break;
      }
    }
    if (end < 0) throw new ZipError('no central directory');
    const count = view.getUint16(end + 10, true);
    let p = view.getUint32(end + 16, true);
    const names = new TextDecoder();
    for (let n = 0; n < count; n++) {
      if (p + 46 > b.length || view.getUint32(p, true) !== 0x02014b50) throw new ZipError('damaged central directory');
      const nameLength = view.getUint16(p + 28, true);
      const skip = nameLength + view.getUint16(p + 30, true) + view.getUint16(p + 32, true);
      if (p + 46 + nameLength > b.length) throw new ZipError('damaged central directory');
      const name = names.decode(b.subarray(p + 46, p + 46 + nameLength));
      if (!this.entries.has(name)) {
        this.entries.set(name, {
          flags: view.getUint16(p + 8, true),
          method: view.getUint16(p + 10, true),
          compressed: view.getUint32(p + 20, true),
          size: view.getUint32(p + 24, true),
          local: view.getUint32(p + 42, true),
        });
      }
      p += 46 + skip;
    }
  }

  has(name: string): boolean {
    return this.entries.has(name);
  }

  /**
   * The entry's bytes, or null when it is missing, encrypted or stored in a way this reader does not
   * read. Fails with `TOO_BIG_UNPACKED` when its stated or its real size would take the archive's
   * inflated total over the limit, and when it inflates to more than it states.
   */
  read(name: string): Uint8Array | null {
    const e = this.entries.get(name);
    if (!e || (e.flags & 1) !== 0) return null;
    if (e.size > MAX_INFLATED - this.inflated) throw new ZipError(TOO_BIG_UNPACKED);
    const b = this.bytes;
    if (e.local + 30 > b.length) return null;
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    if (view.getUint32(e.local, true) !== 0x04034b50) return null;
    const start = e.local + 30 + view.getUint16(e.local + 26, true) + view.getUint16(e.local + 28, true);
    const data = b.subarray(start, Math.min(b.length, start + e.compressed));
    if (e.method === 0) {
      if (data.length !== e.size) return null;
      this.inflated += data.length;
      return data.slice();
    }
    if (e.method !== 8) return null;
    // Inflated straight into one buffer of the stated size, which DEFLATE's greatest ratio bounds,
    // so a header that overstates costs no more memory than the data could really fill.
    const out = new Uint8Array(Math.min(e.size, data.length * MAX_DEFLATE_RATIO + 1024));
    let total = 0;
    const inflate = new Inflate((chunk) => {
      if (chunk.length > out.length - total || total + chunk.length > MAX_INFLATED - this.inflated) throw new ZipError(TOO_BIG_UNPACKED);
      out.set(chunk, total);
      total += chunk.length;
    });
    try {
      for (let i = 0; i < data.length; i += STEP) inflate.push(data.subarray(i, i + STEP), i + STEP >= data.length);
      if (data.length === 0) inflate.push(new Uint8Array(0), true);
    } catch (err) {
      if (err instanceof ZipError) throw err;
      return null;
    }
    this.inflated += total;
    return total === out.length ? out : out.subarray(0, total);
  }
}

/** An archive of the entries in the given order, every one compressed with DEFLATE. */
export function writeZip(entries: readonly (readonly [string, Uint8Array])[]): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  for (const [name, bytes] of entries) files[name] = bytes;
  return zipSync(files, { level: 6 });
}
