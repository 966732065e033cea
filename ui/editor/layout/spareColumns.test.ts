import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyColumn, prepareColumns, refillNow, slotList, sparesReady } from './spareColumns';

describe('spare columns', () => {
  it('hands out each spare once, as a copy of the column asked for, and new arrays for another size', () => {
    prepareColumns(5);
    refillNow();
    expect(sparesReady()).toEqual({ size: 5, floats: 8, slotLists: 8 });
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
    expect(sparesReady()).toEqual({ size: 2, floats: 8, slotLists: 8 });
    expect(taken.some((c) => c.buffer === other.buffer)).toBe(false);
  });

  it('keeps the spares of a large map for a topic more or less, and hands them out as columns of the size asked for', () => {
    prepareColumns(10_000);
    refillNow();
    const source = new Float64Array(10_001).fill(3);
    const grown = copyColumn(source);
    expect(sparesReady()).toEqual({ size: 10_000, floats: 7, slotLists: 8 });
    expect(grown.length).toBe(10_001);
    expect(grown.every((v) => v === 3)).toBe(true);
    const list = slotList(9_999);
    expect(list.length).toBe(9_999);
    expect(sparesReady()).toEqual({ size: 10_000, floats: 7, slotLists: 7 });
    // Twice the size is another map.
    copyColumn(new Float64Array(20_000));
    expect(sparesReady()).toMatchObject({ size: 20_000, floats: 0 });
  });

  describe('made while the page is idle', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('are made one a task where no idle period says how long it lasts, until every kind has its spares', async () => {
      vi.useFakeTimers();
      // A module of its own: no spares are waiting to be made from the tests before.
      vi.resetModules();
      const { prepareColumns, sparesReady } = await import('./spareColumns');
      prepareColumns(30_000);
      expect(sparesReady()).toMatchObject({ size: 30_000, floats: 0, slotLists: 0 });
      // Writing sixteen columns of a large map at once would be one long task.
      vi.advanceTimersToNextTimer();
      expect(sparesReady().floats + sparesReady().slotLists).toBe(1);
      vi.runAllTimers();
      expect(sparesReady()).toEqual({ size: 30_000, floats: 8, slotLists: 8 });
    });
  });
});
