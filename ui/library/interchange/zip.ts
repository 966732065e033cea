// Reading ZIP archives without trusting them: entries are listed from the central directory and
// inflated only when asked for, each in small steps whose real output is counted, so an archive
// that claims little and inflates to much (or claims much) is refused before it fills the memory.
import { Inflate, zipSync } from 'fflate';
import { ImportError } from './importError';

/** Most bytes one archive may inflate to, all entries together. */
export const MAX_INFLATED = 100 * 1024 * 1024;
const STEP = 16 * 1024;
/** No DEFLATE stream inflates to more than this many bytes for each byte it holds. */
const MAX_DEFLATE_RATIO = 1032;

/** The bytes are no archive this reader can open. */
export class ZipError extends Error {}

/** One entry cannot be read: it is damaged, encrypted or packed in a way this reader does not unpack. */
export class UnreadableEntry extends ImportError {}

const MB = MAX_INFLATED / 1024 / 1024;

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
   * The entry's bytes, or null when there is no such entry. Fails with an `UnreadableEntry` naming
   * what is wrong with the entry, and with an `ImportError` when its stated or its real size would
   * take the archive's inflated total over the limit.
   */
  read(name: string): Uint8Array | null {
    const e = this.entries.get(name);
    if (!e) return null;
    if ((e.flags & 1) !== 0) throw new UnreadableEntry('io.archiveEncrypted', { name });
    if (e.method !== 0 && e.method !== 8) throw new UnreadableEntry('io.archiveMethod', { name });
    const budget = MAX_INFLATED - this.inflated;
    if (e.size > budget) throw new ImportError('io.unpackedTooLarge', { mb: MB });
    const b = this.bytes;
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    if (e.local + 30 > b.length || view.getUint32(e.local, true) !== 0x04034b50) throw new UnreadableEntry('io.archiveEntryDamaged', { name });
    const start = e.local + 30 + view.getUint16(e.local + 26, true) + view.getUint16(e.local + 28, true);
    if (start + e.compressed > b.length) throw new UnreadableEntry('io.archiveEntryDamaged', { name });
    const data = b.subarray(start, start + e.compressed);
    if (e.method === 0) {
      if (data.length !== e.size) throw new UnreadableEntry('io.archiveSizeWrong', { name });
      this.inflated += data.length;
      return data.slice();
    }
    // Inflated straight into one buffer of the stated size, which DEFLATE's greatest ratio bounds,
    // so a header that overstates costs no more memory than the data could really fill. Output past
    // the stated size is counted, not kept, until the stream ends or passes the limit, so the
    // message tells a header that understates from an archive that really unpacks to too much.
    const out = new Uint8Array(Math.min(e.size, data.length * MAX_DEFLATE_RATIO + 1024));
    let total = 0;
    const inflate = new Inflate((chunk) => {
      if (chunk.length > budget - total) throw new ImportError('io.unpackedTooLarge', { mb: MB });
      if (total + chunk.length <= out.length) out.set(chunk, total);
      total += chunk.length;
    });
    try {
      for (let i = 0; i < data.length; i += STEP) inflate.push(data.subarray(i, i + STEP), i + STEP >= data.length);
      if (data.length === 0) inflate.push(new Uint8Array(0), true);
    } catch (err) {
      if (err instanceof ImportError) throw err;
      throw new UnreadableEntry('io.archiveEntryDamaged', { name });
    }
    if (total > out.length) throw new UnreadableEntry('io.archiveSizeWrong', { name });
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
