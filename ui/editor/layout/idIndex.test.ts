import { expect, test } from 'vitest';
import { IdIndex } from './idIndex';

test('slots follow the order of adding, repeats are refused, and lookups survive growth', () => {
  const index = new IdIndex();
  const ids = Array.from({ length: 5000 }, (_, k) => (k % 3 === 0 ? `t${k}` : `Q${k}x-_${k * 7919}`));
  ids.forEach((id, k) => expect(index.add(id)).toBe(k));
  expect(index.add('t0')).toBe(-1);
  expect(index.add(ids[4321]!)).toBe(-1);
  expect(index.size).toBe(5000);
  expect(index.ids).toEqual(ids);
  // Lookups with equal text in other string objects.
  ids.forEach((id, k) => expect(index.slotOf(id.split('').join(''))).toBe(k));
  for (const absent of ['', 't1', '__proto__', 'constructor', 'Q1x-_7918']) expect(index.slotOf(absent)).toBe(-1);
});
