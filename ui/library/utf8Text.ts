// UTF-8 bytes as text, quickly when they are plain ASCII. This engine's UTF-8 decoder takes about
// 100 ms for a large map's 17 MB; bytes that are all below 0x80 read the same in any
// ASCII-compatible encoding, and its single-byte decoder turns them into text in a few
// milliseconds. Finding out costs one pass over the bytes, four at a time.

/**
 * The text of UTF-8 bytes; a byte-order mark in front is kept, as the caller's decoder would keep it
 * with `ignoreBOM`, unless `keepMark` is false (JSON, which a mark in front is not).
 */
export function utf8Text(bytes: Uint8Array, keepMark = true): string {
  return new TextDecoder(isAscii(bytes) ? 'windows-1252' : 'utf-8', { ignoreBOM: keepMark }).decode(bytes);
}

/** Words looked at between two checks for a high bit: a file that is not ASCII is found out early. */
const STRETCH = 1 << 16;

export function isAscii(bytes: Uint8Array): boolean {
  const { length, byteOffset } = bytes;
  // The words start at a multiple of four: the bytes before them and after them are looked at one by one.
  const head = Math.min(length, (4 - (byteOffset & 3)) & 3);
  const count = (length - head) >>> 2;
  let bits = 0;
  for (let i = 0; i < head; i++) bits |= bytes[i]!;
  if (count > 0) {
    const words = new Uint32Array(bytes.buffer, byteOffset + head, count);
    for (let at = 0; at < count && (bits & 0x80808080) === 0; at += STRETCH) {
      const end = Math.min(count, at + STRETCH);
      for (let i = at; i < end; i++) bits |= words[i]!;
    }
  }
  for (let i = head + count * 4; i < length; i++) bits |= bytes[i]!;
  return (bits & 0x80808080) === 0;
}
