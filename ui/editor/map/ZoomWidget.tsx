// The zoom widget of the status row: zoom out, the scale as a percentage, zoom in.
import type { MouseEvent } from 'react';
import { useStore } from 'zustand';
import { runAction } from '../actions';
import { shortcutText } from '../keymap';
import { IconButton } from '../messages/IconButton';
import { useTranslate } from '../messages/useTranslate';
import { viewStore as pageViewStore, type ViewStore } from './viewStore';
import { MAX_SCALE, MIN_SCALE } from './zoomMath';

const EDGE = 0.000001;

/** "100%" for scale 1: the scale times 100, rounded, followed by "%". */
export function zoomPercent(k: number): string {
  return `${Math.round(k * 100)}%`;
}

export function ZoomWidget(props: { readonly view?: ViewStore }) {
  const view = props.view ?? pageViewStore;
  const k = useStore(view, (s) => s.zoom.k);
  const t = useTranslate();
  // A click must leave the keyboard focus where it is.
  const keepFocus = (event: MouseEvent) => event.preventDefault();
  return (
    <div className="qv-zoom qv-ui" role="group" aria-label={t('zoom.label')} onMouseDown={keepFocus}>
      <IconButton
        label={t('zoom.out')}
        shortcut={shortcutText('zoom.out') ?? undefined}
        disabled={k <= MIN_SCALE + EDGE}
        onClick={() => runAction('zoom.out')}
      >
        <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
          <path d="M6 12h12" />
        </svg>
      </IconButton>
      <span className="qv-zoom__value" aria-live="polite">
        {zoomPercent(k)}
      </span>
      <IconButton
        label={t('zoom.in')}
        shortcut={shortcutText('zoom.in') ?? undefined}
        disabled={k >= MAX_SCALE - EDGE}
        onClick={() => runAction('zoom.in')}
      >
        <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
          <path d="M6 12h12M12 6v12" />
        </svg>
      </IconButton>
    </div>
  );
}
