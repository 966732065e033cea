import { describe, expect, test } from 'vitest';
import type { LayoutKind } from '../model';
import { indicatorBar, mapDropTarget, type DropLine } from './dropTargets';
import { boxes, laidOut, mapOf } from './testMaps';

// Boxes are 80 × 24, the root 120 × 40 centred on (0, 0). In `balanced` A and B grow right, C and D left.
const tree = ['R', [['A', ['A1', 'A2', 'A3']], 'B', ['C', ['C1']], 'D+']] as const;

describe('mapDropTarget', () => {
  const cases: [string, LayoutKind, string[], [number, number], [string, string | null, DropLine] | null][] = [
    ['too far from every box', 'balanced', [], [1000, 1000], null],
    // The balanced root: the side of its centre picks the group; the end of the right group is
    // the place before the first left-hand child.
    ['right half of the root, below its right-hand children', 'balanced', [], [10, 30], ['R', 'C', { x1: 76, y1: 36, x2: 116, y2: 36 }]],
    ['right half of the root, above B', 'balanced', [], [10, 0], ['R', 'B', { x1: 76, y1: 0, x2: 116, y2: 0 }]],
    ['left half of the root, below its left-hand children', 'balanced', [], [-10, 30], ['R', null, { x1: -116, y1: 36, x2: -76, y2: 36 }]],
    ['outer third of a right-hand topic', 'balanced', [], [170, -20], ['A', 'A2', { x1: 204, y1: -36, x2: 244, y2: -36 }]],
    ['inner part of a topic, below its centre', 'balanced', [], [120, -10], ['R', 'B', { x1: 108, y1: 0, x2: 188, y2: 0 }]],
    ['inner part of a topic, above its centre', 'balanced', [], [120, -25], ['R', 'A', { x1: 108, y1: -36, x2: 188, y2: -36 }]],
    ['a dragged subtree is never a target', 'balanced', ['A', 'A1', 'A2', 'A3'], [120, -25], ['R', 'B', { x1: 108, y1: 0, x2: 188, y2: 0 }]],
    ['outer third of a left-hand topic', 'balanced', [], [-180, -18], ['C', null, { x1: -244, y1: 0, x2: -204, y2: 0 }]],
    ['a collapsed topic takes drops at its end', 'balanced', [], [-186, 20], ['D', null, { x1: -244, y1: 18, x2: -204, y2: 18 }]],
    // Org chart: the lower third makes children, above it the side of the centre decides.
    ['org root', 'org', [], [0, 30], ['R', 'C', { x1: 6, y1: 36, x2: 6, y2: 76 }]],
    ['org, lower third of a topic', 'org', [], [-150, 90], ['A', 'A2', { x1: -190, y1: 108, x2: -190, y2: 148 }]],
    ['org, upper part left of the centre', 'org', [], [-170, 70], ['R', 'A', { x1: -190, y1: 68, x2: -190, y2: 92 }]],
    // Directory: right of the indent and below the centre makes children.
    ['directory root', 'directory', [], [0, -30], ['R', 'A', { x1: -36, y1: 38, x2: 44, y2: 38 }]],
    ['directory, indented and below the centre', 'directory', [], [20, 60], ['A', 'A1', { x1: -12, y1: 74, x2: 68, y2: 74 }]],
    ['directory, at the left below the centre', 'directory', [], [0, 60], ['R', 'B', { x1: -36, y1: 74, x2: 44, y2: 74 }]],
  ];
  test.each(cases)('%s', (_name, layout, excluded, [x, y], expected) => {
    const doc = mapOf(tree, layout);
    const place = mapDropTarget(doc, laidOut(doc), new Set(excluded), { x, y });
    expect(place && [place.parentId, place.beforeId, place.line]).toEqual(expected);
  });
});

describe('mapDropTarget, the boxes looked at', () => {
  // The root far away; A right of the origin, B left of it at the same distance, C tall and thin.
  const doc = mapOf(['R', ['A', 'B', 'C']]);
  const layout = boxes([
    ['R', 5000, 5000, 120, 40],
    ['A', 100, 0, 10, 10],
    ['B', -110, 0, 10, 10],
    ['C', 200, -2000, 50, 4000],
  ]);
  test.each([
    // Beside A, before it; beside C (the last), at the end; beside B, after it (before C).
    ['a tie goes to the box first in the layout', [0, 5], ['R', 'A']],
    ['a box whose edge is in reach though its cells are far', [60, 1500], ['R', null]],
    ['just out of reach of the tall box', [39, 1500], null],
    ['on negative coordinates', [-150, 8], ['R', 'C']],
  ] as const)('%s', (_name, [x, y], expected) => {
    const place = mapDropTarget(doc, layout, new Set(), { x, y });
    expect(place && [place.parentId, place.beforeId]).toEqual(expected);
  });
});

describe('indicatorBar', () => {
  const t = { x: 5, y: 5, k: 2 };
  test('a horizontal line is a bar 2 px high from its left end, raised by 1 px', () => {
    expect(indicatorBar({ x1: 40, y1: 10, x2: 0, y2: 10 }, t)).toEqual({ left: 5, top: 24, width: 80, height: 2 });
  });
  test('a vertical line is a bar 2 px wide from its upper end', () => {
    expect(indicatorBar({ x1: 10, y1: 40, x2: 10, y2: 0 }, t)).toEqual({ left: 25, top: 5, width: 2, height: 80 });
  });
});
