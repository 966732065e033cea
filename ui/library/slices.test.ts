import { expect, test } from 'vitest';
import { nextTask, utf8PartsInSlices, utf8TextInSlices } from './slices';

const joined = (parts: readonly Uint8Array[]): Uint8Array => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};

test.each([
  ['one piece', ['{"a": "b"}'], 64],
  ['several pieces with text outside ASCII', ['{"t": "Ünï', 'code 中心', '主题"}'], 64],
  ['a surrogate pair split between pieces', ['emoji \uD83D', '\uDE00 end'], 64],
  ['a lone surrogate at the very end', ['x', '\uD800'], 64],
  ['no pieces', [], 64],
  // Parts of a few bytes: characters of two, three and four bytes meet every part boundary.
  ['parts smaller than a piece', ['ab中心é😀', 'x😀yz', '主题' + 'q'.repeat(9)], 5],
  ['a piece of many parts', ['0123456789'.repeat(10)], 16],
])('%s: the parts hold the bytes of the whole text, whole characters each', async (_name, pieces, partBytes) => {
  const parts = await utf8PartsInSlices(pieces, partBytes, 0);
  const text = pieces.join('');
  expect(joined(parts)).toEqual(new TextEncoder().encode(text));
  const decoder = new TextDecoder('utf-8', { fatal: true });
  for (const [i, part] of parts.entries()) {
    expect(part.length).toBeGreaterThan(0);
    expect(part.length).toBeLessThanOrEqual(partBytes);
    // Each part fills a buffer of its own, and decodes by itself: no character is cut.
    expect(part.byteOffset === 0 && part.byteLength === part.buffer.byteLength).toBe(true);
    expect(() => decoder.decode(part), `part ${i}`).not.toThrow();
  }
});

test('other tasks run between the slices', async () => {
  let ranBetween = false;
  void nextTask().then(() => (ranBetween = true));
  const done = utf8PartsInSlices(['a', 'b', 'c'], 64, 0).then(() => ranBetween);
  expect(await done).toBe(true);
});

test('bytes decoded in pieces give the whole text, a character split between pieces and a byte-order mark kept', async () => {
  // Pieces are 256 KiB: a four-byte character straddles the first boundary, and text in three scripts fills the rest.
  const text = `\uFEFF${'a'.repeat(256 * 1024 - 2)}😀${'中心 é '.repeat(60_000)}`;
  expect(await utf8TextInSlices(new TextEncoder().encode(text), 0)).toBe(text);
  expect(await utf8TextInSlices(new Uint8Array(0))).toBe('');
});
