// The layout engine of the map view: places every shown topic of a document.
export type {
  EdgeKind,
  LayoutInput,
  LayoutKind,
  LayoutResult,
  LayoutSource,
  LayoutTopic,
  Rect,
  Side,
  SizeOf,
  TopicRect,
  TopicSize,
} from './types';
export type { RectColumns, SlotDiff } from './rectTable';
export type { ShownOrder, ShownTree } from './workingTree';
export { shownOrderOfPlaces, shownTreeOfOrderSteps } from './workingTree';
export { changedRects, changedSlots, columnsFor, computeLayout, computeLayoutSteps, shownTopics, shownTopicsSteps, slotChanges, rectColumnsOf, layoutWithLeaf, layoutWithLeaves, rectChanges, resizeLayout } from './computeLayout';
export { edgeKindOf, LAYOUT_KINDS } from './kinds';
export { estimateTopicSize } from './estimate';
export { unionRect } from './geometry';
export { sourceFromDocument, type LayoutDocument } from './source';
