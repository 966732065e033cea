import { expect, test } from 'vitest';
import { nextTask, utf8InSlices } from './slices';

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
