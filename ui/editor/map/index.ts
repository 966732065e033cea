// Public interface of the map view: renderer, zoom and pan, the view store, the map component.
export type { Depths, Painter, Track, TrackFrame, ZoomController } from './renderer';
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
export type { MapBinding, MapBindingOptions, MapElements } from './mapBinding';
export { bindMap } from './mapBinding';
export type { MapViewProps } from './MapView';
export { MapView } from './MapView';
export { ZoomWidget, zoomPercent } from './ZoomWidget';
