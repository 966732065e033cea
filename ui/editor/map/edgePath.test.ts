import { describe, expect, test } from 'vitest';
import { edgePath } from './edgePath';

const P = { x: 0, y: 0, w: 100, h: 40 };

describe('edgePath', () => {
  test.each([
    // A right-hand child: from the parent's right edge to the child's left edge.
    ['curve', { x: 150, y: 60, w: 80, h: 30 }, 1, 'M100,20C125,20 125,75 150,75'],
    // A left-hand child: from the parent's left edge to the child's right edge.
    ['curve', { x: -130, y: -50, w: 80, h: 30 }, -1, 'M0,20C-25,20 -25,-35 -50,-35'],
    // Side 0 takes the direction from the centres; halves and fractions are written exactly.
    ['curve', { x: -90.5, y: 5, w: 40.25, h: 31 }, 0, 'M0,20C-25.125,20 -25.125,20.5 -50.25,20.5'],
    // Org: bottom centre to top centre, a vertical S-curve.
    ['org', { x: 10, y: 88, w: 60, h: 30 }, 0, 'M50,40C50,64 40,64 40,88'],
    // Elbow: down from 12 px inside the parent's left edge, then across to the child.
    ['elbow', { x: 24, y: 64, w: 90, h: 30 }, 0, 'M12,40V79H24'],
  ] as const)('%s to %o on side %d', (kind, child, side, expected) => {
    expect(edgePath(kind, P, child, side)).toBe(expected);
  });

  test.each([
    ['curve', { x: -90.5, y: 5.3, w: 40.25, h: 31 }, 0, 'M0,20C-25,20 -25,21 -50,21'],
    ['org', { x: 10.2, y: 88.7, w: 60, h: 30 }, 0, 'M50,40C50,64 40,64 40,89'],
    ['elbow', { x: 24.49, y: 64.5, w: 90, h: 30 }, 0, 'M12,40V80H24'],
  ] as const)('in motion, %s to %o on side %d is written to whole pixels, halves up', (kind, child, side, expected) => {
    expect(edgePath(kind, P, child, side, true)).toBe(expected);
  });

  test('never writes a negative zero', () => {
    expect(edgePath('elbow', { x: -12, y: -40, w: 10, h: 10 }, { x: 0, y: 0, w: 0, h: 0 }, 0)).toBe('M0,-30V0H0');
  });
});
