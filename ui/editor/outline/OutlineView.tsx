// The outline view: the scrolling "qv-outline" element with its column of rows, bound to a
// document store while it is mounted. The rows themselves are kept by the binding, not by React.
import { useLayoutEffect, useRef } from 'react';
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
}

export function OutlineView(props: OutlineViewProps) {
  const { store, view = pageViewStore, onBinding } = props;
  const t = useTranslate();
  const flip = useStore(view, (s) => s.flipPhase);
  const outline = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const bindingCallback = useRef(onBinding);
  bindingCallback.current = onBinding;

  useLayoutEffect(() => {
    const binding = bindOutline(store, view, { outline: outline.current!, column: column.current! });
    const stopPointer = installOutlinePointer({ store, view, binding });
    bindingCallback.current?.(binding);
    return () => {
      bindingCallback.current?.(null);
      stopPointer();
      binding.dispose();
    };
  }, [store, view]);

  return (
    <div ref={outline} className="qv-outline" data-flip={flip === null ? undefined : flip === 'fade' ? 'fade' : ''}>
      <div ref={column} className="qv-outline__col" role="tree" aria-label={t('outline.aria')} tabIndex={0} />
    </div>
  );
}
