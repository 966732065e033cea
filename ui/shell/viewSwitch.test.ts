import { describe, expect, it } from 'vitest';
import { OVERSCAN, ROW_HEIGHT } from '../editor/outline';
import { rowsAround } from './viewSwitch';

/** The rows an outline of one-line rows gives elements to when it opens with row `at` in the middle. */
function rowsShown(n: number, at: number, height: number): number[] {
  const total = n * ROW_HEIGHT;
  const scrollTop = Math.max(0, Math.min(at * ROW_HEIGHT - (height - ROW_HEIGHT) / 2, total - height));
  const first = Math.max(0, Math.floor((scrollTop - OVERSCAN) / ROW_HEIGHT));
  const last = Math.min(n - 1, Math.floor((scrollTop + height + OVERSCAN) / ROW_HEIGHT));
  return Array.from({ length: last - first + 1 }, (_, i) => first + i);
}

describe('rowsAround', () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
  it.each([
    [5, 2],
    [100, 0],
    [100, 50],
    [100, 99],
    [1000, 3],
    [1000, 996],
    [1000, 500],
  ])('of %i rows around row %i holds every row the outline shows', (n, at) => {
    const around = new Set(rowsAround(ids(n), `t${at}`));
    for (const i of rowsShown(n, at, window.innerHeight)) expect(around.has(`t${i}`), `row ${i}`).toBe(true);
    expect(around.size).toBeLessThanOrEqual(Math.ceil((window.innerHeight + 2 * OVERSCAN) / ROW_HEIGHT) + 8);
  });

  it('is every row when the anchor is not among them', () => {
    const all = ids(50);
    expect(rowsAround(all, 'gone')).toBe(all);
  });
});
