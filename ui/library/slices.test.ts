import { expect, test } from 'vitest';
import { nextTask, utf8InSlices, utf8TextInSlices } from './slices';

test.each([
  ['one piece', ['{"a": "b"}']],
  ['several pieces with text outside ASCII', ['{"t": "Ünï', 'code 中心', '主题"}']],
  ['a surrogate pair split between pieces', ['emoji \uD83D', '\uDE00 end']],
  ['a lone surrogate at the very end', ['x', '\uD800']],
  ['no pieces', []],
])('%s: the bytes are those of the whole text', async (_name, pieces) => {
  const bytes = await utf8InSlices(pieces, 0);
  expect(bytes).toEqual(new TextEncoder().encode(pieces.join('')));
});

test('other tasks run between the slices', async () => {
  let ranBetween = false;
  void nextTask().then(() => (ranBetween = true));
  const done = utf8InSlices(['a', 'b', 'c'], 0).then(() => ranBetween);
  expect(await done).toBe(true);
});

test('bytes decoded in pieces give the whole text, a character split between pieces and a byte-order mark kept', async () => {
  // Pieces are 256 KiB: a four-byte character straddles the first boundary, and text in three scripts fills the rest.
  const text = `\uFEFF${'a'.repeat(256 * 1024 - 2)}😀${'中心 é '.repeat(60_000)}`;
  expect(await utf8TextInSlices(new TextEncoder().encode(text), 0)).toBe(text);
  expect(await utf8TextInSlices(new Uint8Array(0))).toBe('');
});
