import { describe, expect, it } from 'vitest';
import { copyColumn, prepareColumns, refillNow, slotList, sparesReady } from './spareColumns';

describe('spare columns', () => {
  it('hands out each spare once, as a copy of the column asked for, and new arrays for another size', () => {
    prepareColumns(5);
    refillNow();
    expect(sparesReady()).toEqual({ size: 5, floats: 8, slotLists: 2 });
    const source = Float64Array.from([1, 2, 3, 4, 5]);
    const taken = Array.from({ length: 10 }, () => copyColumn(source));
    // Eight spares, then new arrays: all different buffers, none the source's.
    expect(new Set(taken.map((c) => c.buffer)).size).toBe(10);
    expect(taken.some((c) => c.buffer === source.buffer)).toBe(false);
    for (const c of taken) expect([...c]).toEqual([1, 2, 3, 4, 5]);
    taken[0]![0] = 9;
    expect(source[0]).toBe(1);
    const lists = [slotList(5), slotList(5), slotList(5)];
    expect(new Set(lists.map((l) => l.buffer)).size).toBe(3);

    // Another map size drops the spares of the last one.
    const other = copyColumn(Float64Array.from([7, 8]));
    expect([...other]).toEqual([7, 8]);
    expect(sparesReady()).toMatchObject({ size: 2, floats: 0 });
    refillNow();
    expect(sparesReady()).toEqual({ size: 2, floats: 8, slotLists: 2 });
    expect(taken.some((c) => c.buffer === other.buffer)).toBe(false);
  });
});
