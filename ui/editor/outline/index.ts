// Public interface of the outline view: its component, the row order and geometry, the drop rule
// and the outline's editing commands.
export type { OutlineViewProps } from './OutlineView';
export { OutlineView } from './OutlineView';
export type { OutlineBinding, OutlineElements } from './binding';
export { activeOutline, bindOutline, OVERSCAN } from './binding';
export type { OutlineDropHit } from './dropPoint';
export { outlineDropAt, showOutlineFileDrop } from './dropPoint';
export { OutlineRows } from './rows';
export { ROW_HEIGHT, RowGeometry } from './geometry';
export type { OutlineDropPlace, RowRanges } from './dropTarget';
export { INDENT, dropIndicatorAt, outlineDropTarget, subtreeRanges } from './dropTarget';
export type { OutlineEditing, OutlineEnv } from './commands';
export {
  outlineBackspace,
  outlineDeleteRowKeepChildren,
  outlineEditEnd,
  outlineIndent,
  outlineLeft,
  outlineMove,
  outlineReturn,
  outlineRight,
  outlineStep,
} from './commands';
export { ROW_DRAG_THRESHOLD, SCROLL_STEP, SCROLL_ZONE, installOutlinePointer } from './pointer';
