// The outline's drop rule on rows of the assumed height: R 0–28, A 28–56, A1 56–84, B 84–112,
// C 112–140 (B collapsed over B1 where the table says so). The pointer's x picks the depth: 0 is
// far left, 52 is depth 1, 76 depth 2, 100 depth 3.
import { describe, expect, test } from 'vitest';
import { mapOf, type TreeShorthand } from '../map/testMaps';
import { RowGeometry } from './geometry';
import type { OutlineBinding } from './binding';
import { outlineDropAt } from './dropPoint';
import { dropIndicatorAt, outlineDropTarget, subtreeRanges } from './dropTarget';
import { OutlineRows } from './rows';

function setup(tree: TreeShorthand, dragged: readonly string[] = []) {
  const doc = mapOf(tree);
  const rows = OutlineRows.of(doc, null);
  const geometry = new RowGeometry();
  geometry.setRows(rows.ids);
  return { doc, rows, geometry, out: subtreeRanges(rows, dragged) };
}

const open: TreeShorthand = ['R', [['A', ['A1']], 'B', 'C']];
const folded: TreeShorthand = ['R', [['A', ['A1']], ['B+', ['B1']], 'C']];

describe('outlineDropTarget', () => {
  test.each<[string, TreeShorthand, string[], number, number, [string, string | null, number, number] | null, [number, number] | null]>([
    ['far left above everything: never beside the shown root, first under it', open, [], 0, 5, ['R', 'A', 1, 1], [44, 27]],
    ['far left below everything: the end of the shown root', open, [], 0, 500, ['R', null, 5, 1], [44, 139]],
    ['right of the row above: that row\'s child', open, [], 1000, 90, ['A1', null, 3, 3], [92, 83]],
    ['at depth 1 below a deeper row: after its ancestor at that depth', open, [], 52, 90, ['R', 'B', 3, 1], [44, 83]],
    ['at the depth of the row above: after it', open, [], 76, 90, ['A', null, 3, 2], [68, 83]],
    ['below an expanded row, to the right: before its first child', open, [], 1000, 50, ['A', 'A1', 2, 2], [68, 55]],
    ['into a collapsed row: the end of its hidden children', folded, [], 1000, 115, ['B', null, 4, 2], [68, 111]],
    ['with a branch dragged, its rows do not count', open, ['A'], 0, 5, ['R', 'B', 1, 1], [44, 83]],
    ['into a row whose only child is dragged: at its end', open, ['A1'], 1000, 60, ['A', null, 2, 2], [68, 83]],
    ['when only the shown root remains: the end of its children', ['R', ['A']], ['A'], 0, 40, ['R', null, 1, 1], [44, 27]],
  ])('%s', (_name, tree, dragged, x, y, want, line) => {
    const { doc, rows, geometry, out } = setup(tree, dragged);
    const place = outlineDropTarget(doc, rows, geometry, out, x, y);
    expect(place && [place.parentId, place.beforeId, place.slot, place.depth]).toEqual(want);
    const at = place && dropIndicatorAt(place, rows, geometry, out);
    expect(at && [at.x, at.y]).toEqual(line);
  });

  test('measured rows move the slots below them', () => {
    const { doc, rows, geometry } = setup(open);
    geometry.measure(rows.ids[1]!, 100);
    // A now spans 28–128: its middle is 78, so a pointer at 90 is below A and above A1.
    const place = outlineDropTarget(doc, rows, geometry, [], 1000, 90);
    expect(place && [place.parentId, place.beforeId, place.slot]).toEqual(['A', 'A1', 2]);
  });
});

describe('outlineDropAt', () => {
  // The outline spans the window from (100, 50) to (900, 650); its column starts at (120, 80).
  const rect = (left: number, top: number, width: number, height: number) =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
  function binding() {
    const { doc, rows, geometry } = setup(open);
    const outline = document.createElement('div');
    const column = document.createElement('div');
    outline.getBoundingClientRect = () => rect(100, 50, 800, 600);
    column.getBoundingClientRect = () => rect(120, 80, 700, 140);
    const b = { elements: { outline, column }, rows: () => rows, geometry } as unknown as OutlineBinding;
    return { doc, b };
  }
  test.each<[string, number, number, unknown]>([
    ['on a row: its topic, whether or not the row has an element', 300, 80 + 60, { kind: 'topic', id: 'A1' }],
    ['below the last row, far left: the end of the shown root', 130, 80 + 300, { kind: 'space', place: { parentId: 'R', beforeId: null, slot: 5, depth: 1 } }],
    ['outside the outline: nothing', 50, 300, null],
  ])('%s', (_name, x, y, want) => {
    const { doc, b } = binding();
    expect(outlineDropAt(b, doc, x, y)).toEqual(want);
  });
});
