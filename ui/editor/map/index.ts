// Public interface of the map view: renderer, zoom and pan, the view store, the map component.
export type { Depths, Painter, RelayoutOptions, TopicElementHost, Track, TrackFrame, ZoomController } from './renderer';
export { MapRenderer, TOOLBAR_INSET, mapRenderer } from './renderer';
export type { InspectorFocus, ViewFields, ViewMode, ViewState, ViewStore } from './viewStore';
export { INITIAL_VIEW, createViewStore, viewStore } from './viewStore';
export type { Viewport, ZoomTransform } from './zoomMath';
export {
  FIT_PADDING,
  IDENTITY,
  MAX_SCALE,
  MIN_SCALE,
  REVEAL_MARGIN,
  STEP_ZOOM_MS,
  ZOOM_MS,
  clampScale,
  fitTransform,
  toScreen,
} from './zoomMath';
export { edgePath } from './edgePath';
export type { CurveName } from './easing';
export { CURVES, cssEasing, ease, easingOf } from './easing';
export { hiddenCount, layoutSourceOf, shownDepths, shownRootOf } from './shown';
export type { TopicElementState } from './topicElement';
export { topicElementId } from './topicElement';
export { TopicLayer } from './topicLayer';
export { layoutBranchPaths, layoutTopicElements } from './layoutTopics';
export type { MapBinding, MapBindingOptions, MapElements } from './mapBinding';
export { bindMap } from './mapBinding';
export type { MapViewProps } from './MapView';
export { MapView } from './MapView';
export { SHOWN_MAP } from './shownView';
export { ZoomWidget, zoomPercent } from './ZoomWidget';
export type { Direction } from '../commands';
export { centre, nearestChild, nearestInDirection, spatialTarget } from './spatial';
export type { DropLine, DropPlace } from './dropTargets';
export { DROP_REACH, indicatorBar, mapDropTarget } from './dropTargets';
export type { ClickKeys } from './pointerSelection';
export { clickSelect, rectHits, withHits } from './pointerSelection';
export type { TitleEditorOptions } from './titleEditor';
export { PLAIN_TEXT_EDITING, TitleEditor, caretOffset, caretOnFirstLine, caretOnLastLine, selectedLength, setCaret } from './titleEditor';
export { titleText, titleTextOf } from './topicElement';
export { installMapTitles, liveTitleTopic } from './mapTitles';
export type { MapInteractionOptions } from './interaction';
export { DRAG_THRESHOLD, EDGE_PAN, EDGE_ZONE, installMapInteraction } from './interaction';
export type { InteractiveMapProps } from './InteractiveMap';
export { InteractiveMap } from './InteractiveMap';
