// Region paths: members gathered per class and region, and long curves cut between regions where
// their dashes start afresh.
import { afterEach, describe, expect, test } from 'vitest';
import { REGION_SIZE, RegionPaths, cutCurve, regionOf } from './regionPaths';

const SVG = 'http://www.w3.org/2000/svg';

describe('region paths', () => {
  const layer = document.createElementNS(SVG, 'g');
  afterEach(() => layer.replaceChildren());

  test('one path per class and region, rewritten on flush and removed once empty', () => {
    const paths = new RegionPaths(() => layer);
    paths.set('a', 'qv-rel', regionOf({ x: 10, y: 10 }), 'M0,0L1,1');
    paths.set('b', 'qv-rel', regionOf({ x: 20, y: 20 }), 'M2,2L3,3');
    paths.set('c', 'qv-rel', regionOf({ x: REGION_SIZE + 5, y: 0 }), 'M4,4L5,5');
    paths.set('d', 'qv-summary', regionOf({ x: 10, y: 10 }), 'M6,6L7,7');
    paths.flush();
    const ds = () => [...layer.children].map((e) => `${e.getAttribute('class')} ${e.getAttribute('d')}`).sort();
    expect(ds()).toEqual(['qv-rel M0,0L1,1M2,2L3,3', 'qv-rel M4,4L5,5', 'qv-summary M6,6L7,7']);
    // A member that moves to another region leaves its old path.
    paths.set('a', 'qv-rel', regionOf({ x: REGION_SIZE + 5, y: 0 }), 'M0,0L9,9');
    paths.delete('d');
    paths.flush();
    expect(ds()).toEqual(['qv-rel M2,2L3,3', 'qv-rel M4,4L5,5M0,0L9,9']);
    paths.clear();
    expect(layer.children).toHaveLength(0);
  });

  test.each([
    ['inside one region', { x: 10, y: 10 }, { x: 400, y: 300 }],
    ['across two regions', { x: 100, y: 100 }, { x: REGION_SIZE + 300, y: 200 }],
    ['across many regions, upwards and left', { x: 5 * REGION_SIZE, y: 3 * REGION_SIZE }, { x: -2 * REGION_SIZE, y: -REGION_SIZE / 2 }],
  ])('a curve %s is cut where it changes region, after whole dash periods, into pieces that join', (_, p0, p3) => {
    const c1 = { x: p0.x + (p3.x - p0.x) / 3, y: p0.y + (p3.y - p0.y) / 3 + 60 };
    const c2 = { x: p0.x + (2 * (p3.x - p0.x)) / 3, y: p0.y + (2 * (p3.y - p0.y)) / 3 + 60 };
    const whole = `M${p0.x},${p0.y}C…`;
    const pieces = cutCurve(p0, c1, c2, p3, 10, whole);
    if (regionOf(p0) === regionOf(p3)) {
      expect(pieces).toEqual([{ region: regionOf(p0), d: whole }]);
      return;
    }
    expect(pieces.length).toBeGreaterThan(1);
    const nums = (d: string) => d.slice(1).split(/[C ,]/).map(Number);
    for (let i = 0; i < pieces.length; i++) {
      const n = nums(pieces[i]!.d);
      expect(n.every(Number.isFinite)).toBe(true);
      if (i === 0) expect([n[0], n[1]]).toEqual([p0.x, p0.y]);
      if (i === pieces.length - 1) expect([n[6], n[7]]).toEqual([p3.x, p3.y]);
      else expect(nums(pieces[i + 1]!.d).slice(0, 2)).toEqual(n.slice(6, 8));
      // Every piece but the last is a whole number of dash periods long.
      if (i < pieces.length - 1) {
        const length = arcLength(n);
        expect(Math.abs(length / 10 - Math.round(length / 10))).toBeLessThan(0.05);
      }
      // Consecutive pieces lie in different regions.
      if (i > 0) expect(pieces[i]!.region).not.toBe(pieces[i - 1]!.region);
    }
  });
});

/** The length of a cubic curve given as x0,y0 and its three further points. */
function arcLength(n: number[]): number {
  let length = 0;
  let px = n[0]!;
  let py = n[1]!;
  for (let i = 1; i <= 2000; i++) {
    const t = i / 2000;
    const u = 1 - t;
    const x = u * u * u * n[0]! + 3 * u * u * t * n[2]! + 3 * u * t * t * n[4]! + t * t * t * n[6]!;
    const y = u * u * u * n[1]! + 3 * u * u * t * n[3]! + 3 * u * t * t * n[5]! + t * t * t * n[7]!;
    length += Math.hypot(x - px, y - py);
    px = x;
    py = y;
  }
  return length;
}
