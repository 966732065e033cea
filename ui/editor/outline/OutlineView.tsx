// The outline view: the scrolling "qv-outline" element with its column of rows, bound to a
// document store while it is mounted. The rows themselves are kept by the binding, not by React.
// It can be kept hidden behind the map ("hidden"): neither painted nor following changes, it shows
// again with its rows brought up to date rather than made anew.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { viewStore as pageViewStore, type ViewStore } from '../map/viewStore';
import { useTranslate } from '../messages/useTranslate';
import type { DocumentStore } from '../model';
import { bindOutline, type OutlineBinding } from './binding';
import { installOutlinePointer } from './pointer';
import './outline.css';

export interface OutlineViewProps {
  readonly store: DocumentStore;
  /** The page's view store unless given. */
  readonly view?: ViewStore;
  /** Called with the binding once it is made, and with null when it goes. */
  readonly onBinding?: (binding: OutlineBinding | null) => void;
  /** Kept behind the map: not shown, following no change (default false). */
  readonly hidden?: boolean;
}

export function OutlineView(props: OutlineViewProps) {
  const { store, view = pageViewStore, onBinding, hidden = false } = props;
  const t = useTranslate();
  const flip = useStore(view, (s) => s.flipPhase);
  const outline = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const bindingCallback = useRef(onBinding);
  bindingCallback.current = onBinding;
  const binding = useRef<OutlineBinding | null>(null);
  const hiddenNow = useRef(hidden);
  hiddenNow.current = hidden;

  useLayoutEffect(() => {
    const made = bindOutline(store, view, { outline: outline.current!, column: column.current! });
    const stopPointer = installOutlinePointer({ store, view, binding: made });
    made.setShown(!hiddenNow.current);
    binding.current = made;
    bindingCallback.current?.(made);
    return () => {
      bindingCallback.current?.(null);
      binding.current = null;
      stopPointer();
      made.dispose();
    };
  }, [store, view]);
  // Shown: before the frame. Hidden: once the map has taken the focus, as a title field that stops
  // being editable while it holds the focus makes the page lay itself out on the spot.
  useLayoutEffect(() => {
    if (!hidden) binding.current?.setShown(true);
  }, [hidden]);
  useEffect(() => {
    if (hidden) binding.current?.setShown(false);
  }, [hidden]);

  return (
    <div ref={outline} className="qv-outline" data-flip={flip === null || hidden ? undefined : flip === 'fade' ? 'fade' : ''} hidden={hidden} aria-hidden={hidden || undefined}>
      <div ref={column} className="qv-outline__col" role="tree" aria-label={t('outline.aria')} tabIndex={hidden ? -1 : 0} />
    </div>
  );
}
