// The map view: the map element with its layers, bound to a document store while it is mounted.
// It can be kept hidden behind the outline ("hidden"): the style sheet then neither lays out nor
// paints its contents and the binding follows no change, so that showing it again is one catch-up.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useStore } from 'zustand';
import type { DocumentStore } from '../model';
import { useTranslate } from '../messages/useTranslate';
import { bindMap, type MapBinding } from './mapBinding';
import { mapRenderer, TOOLBAR_INSET, type MapRenderer } from './renderer';
import { viewStore as pageViewStore, type ViewStore } from './viewStore';
import './map.css';

export interface MapViewProps {
  readonly store: DocumentStore;
  /** The page's view store unless given. */
  readonly view?: ViewStore;
  /** The page's renderer unless given. */
  readonly renderer?: MapRenderer;
  /** Offer the zoom actions their service while mounted (default true). */
  readonly provideZoomService?: boolean;
  /** Called with the binding once it is made, and with null when it goes. */
  readonly onBinding?: (binding: MapBinding | null) => void;
  /** Kept behind the outline: not shown, not laid out, following no change (default false). */
  readonly hidden?: boolean;
}

export function MapView(props: MapViewProps) {
  const { store, view = pageViewStore, renderer = mapRenderer, provideZoomService = true, onBinding, hidden = false } = props;
  const t = useTranslate();
  const layout = useStore(store.api, (s) => s.doc.layout);
  const presenting = useStore(view, (s) => s.presenting);
  const flip = useStore(view, (s) => s.flipPhase);
  const map = useRef<HTMLDivElement>(null);
  const world = useRef<HTMLDivElement>(null);
  const nodes = useRef<HTMLDivElement>(null);
  const back = useRef<SVGGElement>(null);
  const branches = useRef<SVGGElement>(null);
  const front = useRef<SVGGElement>(null);
  const labels = useRef<HTMLDivElement>(null);
  const hits = useRef<SVGSVGElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const bindingCallback = useRef(onBinding);
  bindingCallback.current = onBinding;
  const binding = useRef<MapBinding | null>(null);
  const hiddenNow = useRef(hidden);
  hiddenNow.current = hidden;

  // Set before the binding's first relayout so that the first fit already keeps the toolbar free.
  renderer.setTopInset(presenting ? 0 : TOOLBAR_INSET);

  useLayoutEffect(() => {
    const made = bindMap(
      store,
      view,
      renderer,
      {
        map: map.current!,
        world: world.current!,
        nodes: nodes.current!,
        branches: branches.current!,
        back: back.current!,
        front: front.current!,
        labels: labels.current!,
        hits: hits.current!,
        overlay: overlay.current!,
      },
      { provideZoomService },
    );
    made.setShown(!hiddenNow.current);
    binding.current = made;
    bindingCallback.current?.(made);
    return () => {
      bindingCallback.current?.(null);
      binding.current = null;
      made.dispose();
    };
  }, [store, view, renderer, provideZoomService]);

  // Before the owner's layout effects: what it installs on a map shown again finds it current.
  useLayoutEffect(() => {
    binding.current?.setShown(!hidden);
  }, [hidden]);

  useEffect(() => {
    renderer.setTopInset(presenting ? 0 : TOOLBAR_INSET);
  }, [renderer, presenting]);

  return (
    <div
      ref={map}
      className="qv-map qv-dots"
      data-layout={layout}
      data-flip={flip === null || hidden ? undefined : flip === 'fade' ? 'fade' : ''}
      hidden={hidden}
      aria-hidden={hidden || undefined}
      role="tree"
      aria-label={t('map.aria')}
      tabIndex={hidden ? -1 : 0}
    >
      <div ref={world} className="qv-world">
        <svg className="qv-edges" aria-hidden="true" width="1" height="1">
          <g ref={back} className="qv-extras-back" />
          <g ref={branches} />
          <g ref={front} className="qv-extras-front" />
        </svg>
        <div ref={nodes} className="qv-nodes" />
        <svg ref={hits} className="qv-hitmarks" aria-hidden="true" width="1" height="1" data-screen-only="" />
        <div ref={labels} className="qv-xlabels" />
      </div>
      <div ref={overlay} className="qv-overlay" />
    </div>
  );
}
