import { describe, expect, test } from 'vitest';
import type { Direction } from '../commands';
import type { LayoutKind } from '../model';
import { nearestInDirection, spatialTarget } from './spatial';
import { boxes, laidOut, mapOf } from './testMaps';

// R has A (three children), B, C (one child) and D (collapsed); in `balanced` A and B grow right.
const tree = ['R', [['A', ['A1', 'A2', 'A3']], 'B', ['C', ['C1']], 'D+']] as const;

describe('spatialTarget', () => {
  const cases: [LayoutKind, string, Direction, string | null][] = [
    // Curved layouts: towards the side a topic grows on goes to a child, away from it to the parent.
    ['balanced', 'R', 'right', 'A'],
    ['balanced', 'R', 'left', 'C'],
    ['balanced', 'A', 'right', 'A2'],
    ['balanced', 'A1', 'left', 'A'],
    ['balanced', 'A2', 'right', null],
    ['balanced', 'C', 'right', 'R'],
    ['balanced', 'C', 'left', 'C1'],
    ['balanced', 'C1', 'right', 'C'],
    ['balanced', 'D', 'left', 'C1'],
    ['balanced', 'B', 'up', 'A'],
    ['balanced', 'R', 'up', 'A'],
    ['logic-left', 'R', 'left', 'B'],
    ['logic-left', 'R', 'right', null],
    // Org chart: down to the nearest child by x, up to the parent, sideways by distance.
    ['org', 'R', 'down', 'B'],
    ['org', 'A', 'down', 'A2'],
    ['org', 'A1', 'up', 'A'],
    ['org', 'R', 'up', null],
    ['org', 'A', 'right', 'B'],
    ['org', 'C1', 'down', null],
    // Directory: up and down in layout order, left to the parent, right to the first child.
    ['directory', 'R', 'up', null],
    ['directory', 'R', 'down', 'A'],
    ['directory', 'A3', 'down', 'B'],
    ['directory', 'D', 'down', null],
    ['directory', 'R', 'left', null],
    ['directory', 'A', 'left', 'R'],
    ['directory', 'A', 'right', 'A1'],
    ['directory', 'D', 'right', null],
    ['directory', 'B', 'right', null],
    // A topic without a box goes to the shown root.
    ['org', 'nowhere', 'down', 'R'],
  ];
  test.each(cases)('%s: %s %s → %s', (layout, from, direction, expected) => {
    const doc = mapOf(tree, layout);
    expect(spatialTarget(doc, laidOut(doc), from, direction)).toBe(expected);
  });

  test('a box whose centre is within 1 px of the start along the direction is never chosen', () => {
    const layout = boxes([
      ['S', 0, 0, 10, 10],
      ['N', 0.5, 20, 10, 10],
      ['F', 30, 40, 10, 10],
    ]);
    expect(nearestInDirection(layout, layout.rects.get('S')!, 'right')).toBe('F');
    expect(nearestInDirection(layout, layout.rects.get('S')!, 'down')).toBe('N');
  });

  test('equal costs go to the first box in layout order', () => {
    const layout = boxes([
      ['S', 0, 0, 10, 10],
      ['P', 20, -5, 10, 10],
      ['Q', 20, 5, 10, 10],
    ]);
    expect(nearestInDirection(layout, layout.rects.get('S')!, 'right')).toBe('P');
  });
});
