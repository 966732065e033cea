import { expect, test } from 'vitest';
import { IdIndex } from './idIndex';

// Made empty it grows as identifiers come; made for about as many (or fewer) it starts large enough.
test.each([0, 100, 5000, 20000])('slots follow the order of adding, repeats are refused, and lookups survive growth (made for %i)', (expected) => {
  const index = new IdIndex(expected);
  const ids = Array.from({ length: 5000 }, (_, k) => (k % 3 === 0 ? `t${k}` : `Q${k}x-_${k * 7919}`));
  ids.forEach((id, k) => expect(index.add(id)).toBe(k));
  expect(index.add('t0')).toBe(-1);
  expect(index.add(ids[4321]!)).toBe(-1);
  expect(index.size).toBe(5000);
  expect(index.ids).toEqual(ids);
  // The identifiers handed out stay as they were when more are added.
  const handedOut = index.ids;
  expect(index.add('later')).toBe(5000);
  expect([handedOut.length, index.ids.length, index.idAt(5000)]).toEqual([5000, 5001, 'later']);
  // Lookups with equal text in other string objects.
  ids.forEach((id, k) => expect(index.slotOf(id.split('').join(''))).toBe(k));
  for (const absent of ['', 't1', '__proto__', 'constructor', 'Q1x-_7918']) expect(index.slotOf(absent)).toBe(-1);
});

test('an identifier inserted at a slot moves the later slots one on, through growth of the table', () => {
  const ids = Array.from({ length: 255 }, (_, k) => `t${k}`);
  let index = new IdIndex();
  for (const id of ids) index.add(id);
  const before = index;
  // 255 → 256 identifiers grows the table.
  for (const [slot, id] of [[0, 'a'], [256, 'b'], [100, 'c'], ...Array.from({ length: 4000 }, (_, k) => [k, `m${k}`] as const)] as const) {
    index = index.withInserted(slot, id);
    ids.splice(slot, 0, id);
  }
  expect(index.ids).toEqual(ids);
  expect(index.size).toBe(ids.length);
  ids.forEach((id, k) => expect(index.slotOf(id)).toBe(k));
  expect(index.add('a')).toBe(-1);
  expect(index.add('new')).toBe(ids.length);
  expect(index.idAt(ids.length)).toBe('new');
  // The index it was made from is left as it was.
  expect([before.size, before.slotOf('t0'), before.slotOf('a')]).toEqual([255, 0, -1]);
});
