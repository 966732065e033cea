import { describe, expect, test } from 'vitest';
import { ease } from './easing';
import {
  allInside,
  clampScale,
  dotGrid,
  ensureVisibleTransform,
  fitTransform,
  resizedTransform,
  wheelPan,
  zoomAboutCentre,
  zoomStep,
} from './zoomMath';

const V = { w: 1000, h: 800 };

describe('zoom arithmetic', () => {
  test('scales stay within 10 % and 400 %', () => {
    expect([0.01, 0.1, 1, 4, 9].map(clampScale)).toEqual([0.1, 0.1, 1, 4, 4]);
  });

  test('zooming keeps the world point under the viewport centre, and stops at the limits', () => {
    const t = { x: 120, y: -40, k: 2 };
    const z = zoomAboutCentre(t, 1.25, V);
    expect(z.k).toBe(2.5);
    expect(((500 - z.x) / z.k)).toBeCloseTo((500 - t.x) / t.k, 9);
    expect(((400 - z.y) / z.k)).toBeCloseTo((400 - t.y) / t.k, 9);
    expect(zoomAboutCentre({ x: 0, y: 0, k: 3.5 }, 1.25, V).k).toBe(4);
    expect(zoomAboutCentre({ x: 0, y: 0, k: 0.11 }, 0.8, V).k).toBe(0.1);
  });

  test('fitting a small map keeps scale 1 and centres it below the inset', () => {
    const t = fitTransform({ x: -50, y: -20, w: 100, h: 40 }, 48, 1, V, 56);
    expect(t).toEqual({ x: 500, y: 56 + (800 - 56) / 2, k: 1 });
  });

  test('fitting takes the tighter axis, never zooms out below 0.1 and never beyond the maximum', () => {
    const wide = fitTransform({ x: 0, y: 0, w: 1808, h: 100 }, 48, 1, V, 56);
    expect(wide.k).toBeCloseTo(0.5, 9);
    expect(fitTransform({ x: 0, y: 0, w: 500_000, h: 900_000 }, 48, 1, V, 56).k).toBe(0.1);
    expect(fitTransform({ x: 0, y: 0, w: 10, h: 10 }, 96, 0.7, V, 0).k).toBe(0.7);
  });

  test('a box inside the margins does not move the view', () => {
    expect(ensureVisibleTransform({ x: 48, y: 72, w: 100, h: 30 }, { x: 0, y: 0, k: 1 }, V, 48, 56)).toBeNull();
  });

  test.each([
    // Off the left edge: its left edge comes to the 48 px margin.
    [{ x: -20, y: 300, w: 100, h: 30 }, { dx: 68, dy: 0 }],
    // Off the right and the bottom edges.
    [{ x: 950, y: 790, w: 100, h: 30 }, { dx: -98, dy: -68 }],
    // Under the toolbar: the top margin is 16 px below the 56 px inset.
    [{ x: 400, y: 60, w: 100, h: 30 }, { dx: 0, dy: 12 }],
    // Wider than the view: its left edge stays at the margin.
    [{ x: 100, y: 300, w: 2000, h: 30 }, { dx: -52, dy: 0 }],
  ])('a box at %o is scrolled by %o', (rect, shift) => {
    const t = { x: 0, y: 0, k: 1 };
    expect(ensureVisibleTransform(rect, t, V, 48, 56)).toEqual({ x: shift.dx, y: shift.dy, k: 1 });
  });

  test('a fitted map stays fitted when the viewport changes; a panned one keeps its centre', () => {
    const fitOld = { x: 10, y: 20, k: 0.5 };
    const fitNew = { x: 110, y: 20, k: 0.6 };
    const before = { w: 1000, h: 800 };
    const after = { w: 1200, h: 700 };
    expect(resizedTransform({ x: 11.5, y: 18.5, k: 0.501 }, before, after, fitOld, fitNew)).toBe(fitNew);
    expect(resizedTransform({ x: 40, y: 20, k: 0.5 }, before, after, fitOld, fitNew)).toEqual({ x: 140, y: -30, k: 0.5 });
  });

  test('only boxes at least the margin inside every edge count as inside', () => {
    const t = { x: 0, y: 0, k: 1 };
    expect(allInside([{ x: 96, y: 96, w: 100, h: 100 }], t, V, 96)).toBe(true);
    expect(allInside([{ x: 96, y: 96, w: 100, h: 100 }, { x: 95, y: 300, w: 10, h: 10 }], t, V, 96)).toBe(false);
  });

  test('an animation step moves the scale geometrically and ends on the target', () => {
    const from = { x: 0, y: 0, k: 1 };
    const to = { x: -300, y: 100, k: 4 };
    expect(zoomStep(from, to, V, 0)).toEqual(from);
    expect(zoomStep(from, to, V, 0.5).k).toBeCloseTo(2, 9);
    expect(zoomStep(from, to, V, 1)).toBe(to);
  });

  test('a plain wheel pans 16 px a line, one view height a page, pixels as they come', () => {
    expect(wheelPan(0, 3, 1, 800)).toEqual({ dx: -0, dy: -48 });
    expect(wheelPan(0, 1, 2, 800)).toEqual({ dx: -0, dy: -800 });
    expect(wheelPan(5, -7, 0, 800)).toEqual({ dx: -5, dy: 7 });
  });

  test('the dot grid doubles until it is at least 12 px', () => {
    expect(dotGrid({ x: 3, y: 4, k: 1 })).toEqual({ size: 24, x: 3, y: 4 });
    expect(dotGrid({ x: 0, y: 0, k: 0.1 }).size).toBeCloseTo(19.2, 9);
    expect(dotGrid({ x: 0, y: 0, k: 0.4 }).size).toBeCloseTo(19.2, 9);
  });

  test('the easing curves start at 0, end at 1 and the symmetric one crosses at the middle', () => {
    expect([ease.expo(-1), ease.expo(0), ease.expo(1), ease.expo(2)]).toEqual([0, 0, 1, 1]);
    expect(ease.inOut(0.5)).toBeCloseTo(0.5, 6);
    // The expo curve is most of the way there early on.
    expect(ease.expo(0.3)).toBeGreaterThan(0.7);
  });
});
