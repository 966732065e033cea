// The map view with its pointer handling and title editor: what the application shows for a map.
// Kept hidden behind the outline, the map keeps its binding but drops its pointer handling, title
// editor and cross-branch painter, which follow the store and the focus, and installs them again
// when it shows.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { installExtrasPainter } from '../extras/extrasPainter';
import { setActiveExtrasPainter } from '../extras/extrasService';
import type { DocumentStore } from '../model';
import { installMapInteraction } from './interaction';
import type { MapBinding } from './mapBinding';
import { installMapTitles } from './mapTitles';
import { MapView } from './MapView';
import { mapRenderer, type MapRenderer } from './renderer';
import { viewStore as pageViewStore, type ViewStore } from './viewStore';

export interface InteractiveMapProps {
  readonly store: DocumentStore;
  readonly view?: ViewStore;
  readonly renderer?: MapRenderer;
  /** Called with the binding once it is made, and with null when it goes. */
  readonly onBinding?: (binding: MapBinding | null) => void;
  /** Kept behind the outline (default false). */
  readonly hidden?: boolean;
}

export function InteractiveMap(props: InteractiveMapProps) {
  const { store, view = pageViewStore, renderer = mapRenderer, onBinding, hidden = false } = props;
  const remove = useRef<(() => void) | null>(null);
  const binding = useRef<MapBinding | null>(null);
  const shown = useRef(!hidden);
  shown.current = !hidden;
  const outer = useRef(onBinding);
  outer.current = onBinding;

  /** Installs the handlers on a shown, bound map and removes them from a hidden or unbound one. */
  const follow = useCallback(() => {
    const bound = binding.current;
    const map = renderer.nodesLayer?.closest<HTMLElement>('.qv-map') ?? null;
    const wanted = bound !== null && map !== null && shown.current;
    if (!wanted) {
      remove.current?.();
      remove.current = null;
      return;
    }
    if (remove.current !== null) return;
    const stopTitles = installMapTitles(store, bound, renderer);
    const stopPointer = installMapInteraction({ store, view, renderer, binding: bound, map });
    const { backLayer: back, frontLayer: front, labelsLayer: labels } = renderer;
    // Installed after the map's own handlers: its capturing handlers still see presses first.
    const extras = back && front && labels ? installExtrasPainter(store, renderer, { map, back, front, labels }) : null;
    const forgetExtras = extras ? setActiveExtrasPainter(extras) : () => undefined;
    remove.current = () => {
      forgetExtras();
      extras?.dispose();
      stopPointer();
      stopTitles();
    };
  }, [store, view, renderer]);

  const bound = useCallback(
    (next: MapBinding | null) => {
      remove.current?.();
      remove.current = null;
      binding.current = next;
      follow();
      outer.current?.(next);
    },
    [follow],
  );
  // Shown: before the frame, after the map view's own effect has brought the binding up to date.
  useLayoutEffect(() => {
    if (!hidden) follow();
  }, [hidden, follow]);
  // Hidden: once the outline has taken the focus, as a title field that stops being editable while
  // it holds the focus makes the page lay itself out on the spot.
  useEffect(() => {
    if (hidden) follow();
  }, [hidden, follow]);
  return <MapView store={store} view={view} renderer={renderer} onBinding={bound} hidden={hidden} />;
}
