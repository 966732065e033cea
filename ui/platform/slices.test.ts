import { expect, test } from 'vitest';
import { concatBytes as joined } from '../library/interchange/bytes';
import { nextTask, piecesInSlices, utf8Parts, utf8TextInSlices } from './slices';

test.each([
  ['one piece', ['{"a": "b"}'], 64],
  ['several pieces with text outside ASCII', ['{"t": "Ünï', 'code 中心', '主题"}'], 64],
  ['a surrogate pair split between pieces', ['emoji \uD83D', '\uDE00 end'], 64],
  ['a lone surrogate at the very end', ['x', '\uD800'], 64],
  ['no pieces', [], 64],
  // Parts of a few bytes: characters of two, three and four bytes meet every part boundary.
  ['parts smaller than a piece', ['ab中心é😀', 'x😀yz', '主题' + 'q'.repeat(9)], 5],
  ['a piece of many parts', ['0123456789'.repeat(10)], 16],
])('%s: the parts hold the bytes of the whole text, whole characters each', (_name, pieces, partBytes) => {
  // Read as the bridge reads them: each part copied, and kept unchanged while the next one is made.
  const copies: Uint8Array[] = [];
  let previous: Uint8Array | null = null;
  for (const part of utf8Parts(pieces, partBytes)) {
    if (previous) expect(previous).toEqual(copies.at(-1));
    copies.push(part.slice());
    previous = part;
  }
  expect(joined(copies)).toEqual(new TextEncoder().encode(pieces.join('')));
  const decoder = new TextDecoder('utf-8', { fatal: true });
  for (const [i, part] of copies.entries()) {
    expect(part.length).toBeGreaterThan(0);
    expect(part.length).toBeLessThanOrEqual(partBytes);
    expect(() => decoder.decode(part), `part ${i}`).not.toThrow();
  }
});

test('a map of many parts is encoded in two buffers, whatever its size', () => {
  const buffers = new Set<ArrayBufferLike>();
  for (const part of utf8Parts(Array.from({ length: 100 }, () => 'x'.repeat(1000)), 1024)) buffers.add(part.buffer);
  expect(buffers.size).toBe(2);
});

test('pieces are made in slices, other tasks running between them, and a failure of one fails the whole', async () => {
  let ranBetween = false;
  void nextTask().then(() => (ranBetween = true));
  expect(await piecesInSlices(['a', '', 'b', 'c'], 0)).toEqual(['a', 'b', 'c']);
  expect(ranBetween).toBe(true);
  function* failing(): Generator<string, void, undefined> {
    yield 'a';
    throw new Error('no identifier');
  }
  await expect(piecesInSlices(failing(), 0)).rejects.toThrow('no identifier');
});

test('bytes decoded in pieces give the whole text, a character split between pieces and a byte-order mark kept', async () => {
  // Pieces are 256 KiB: a four-byte character straddles the first boundary, and text in three scripts fills the rest.
  const text = `\uFEFF${'a'.repeat(256 * 1024 - 2)}😀${'中心 é '.repeat(60_000)}`;
  expect(await utf8TextInSlices(new TextEncoder().encode(text), 0)).toBe(text);
  expect(await utf8TextInSlices(new Uint8Array(0))).toBe('');
});
