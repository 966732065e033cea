import type { Rect } from './types';

/** The smallest rectangle covering both. */
export function unionRect(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x,
    y,
    w: Math.max(a.x + a.w, b.x + b.w) - x,
    h: Math.max(a.y + a.h, b.y + b.h) - y,
  };
}

/** Nearest whole number, halves towards positive infinity; never -0. */
export function roundHalfUp(v: number): number {
  return Math.round(v) + 0;
}
