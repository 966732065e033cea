import { describe, expect, it } from 'vitest';
import { isAscii, utf8Text } from './utf8Text';

const encode = (s: string): Uint8Array => new TextEncoder().encode(s);
const utf8 = (b: Uint8Array): string => new TextDecoder('utf-8', { ignoreBOM: true }).decode(b);

/** `bytes` placed at `offset` in a larger buffer, so that the words do not start at its beginning. */
function at(bytes: Uint8Array, offset: number): Uint8Array {
  const buffer = new Uint8Array(offset + bytes.length + 3).fill(0xff);
  buffer.set(bytes, offset);
  return buffer.subarray(offset, offset + bytes.length);
}

describe('utf8Text', () => {
  const long = 'x'.repeat(300_000);
  it.each([
    ['empty', ''],
    ['short ASCII', '{"a":1}'],
    ['ASCII shorter and longer than a word', 'abcdefg'],
    ['a long ASCII text', long],
    ['a high byte first', 'é' + long],
    ['a high byte in the middle of a long text', long + 'ü' + long],
    ['a high byte in the last bytes after the words', long + 'ab€'],
    ['a byte-order mark', '\ufeff{"a":1}'],
    ['CJK and emoji', '中心主题 🌍'],
  ])('%s, at every alignment', (_name, text) => {
    const whole = encode(text);
    for (const offset of [0, 1, 2, 3]) {
      // Short texts are also cut short by a byte or more: every length meets every alignment.
      for (let cut = 0; cut <= Math.min(3, whole.length) && (cut === 0 || whole.length < 16); cut++) {
        const bytes = at(whole.subarray(0, whole.length - cut), offset);
        expect(isAscii(bytes)).toBe(bytes.every((b) => b < 0x80));
        expect(utf8Text(bytes)).toBe(utf8(bytes));
      }
    }
  });
});
