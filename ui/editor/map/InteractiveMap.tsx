// The map view with its pointer handling and title editor: what the application shows for a map.
import { useCallback, useRef } from 'react';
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
}

export function InteractiveMap(props: InteractiveMapProps) {
  const { store, view = pageViewStore, renderer = mapRenderer, onBinding } = props;
  const remove = useRef<(() => void) | null>(null);
  const outer = useRef(onBinding);
  outer.current = onBinding;
  const bound = useCallback(
    (binding: MapBinding | null) => {
      remove.current?.();
      remove.current = null;
      const map = renderer.nodesLayer?.closest<HTMLElement>('.qv-map') ?? null;
      if (binding && map) {
        const stopTitles = installMapTitles(store, binding, renderer);
        const stopPointer = installMapInteraction({ store, view, renderer, binding, map });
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
      }
      outer.current?.(binding);
    },
    [store, view, renderer],
  );
  return <MapView store={store} view={view} renderer={renderer} onBinding={bound} />;
}
