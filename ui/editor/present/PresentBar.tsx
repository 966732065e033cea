// The presentation bar: previous, the position, next and end; shown only while presenting.
import { ChevronLeft, ChevronRight, X } from 'lucide-react';
import { useStore } from 'zustand';
import type { ViewStore } from '../map/viewStore';
import { IconButton } from '../messages/IconButton';
import { useTranslate } from '../messages/useTranslate';
import type { Presentation } from './presentation';
import './present.css';

export function PresentBar({ view, presentation }: { view: ViewStore; presentation: Presentation }) {
  const t = useTranslate();
  const index = useStore(view, (s) => s.presentIndex);
  const count = presentation.count();
  return (
    <div className="qv-present qv-ui" aria-live="polite">
      <IconButton label={t('present.prevAria')} disabled={index <= 0} onClick={() => presentation.show(index - 1)}>
        <ChevronLeft size={16} aria-hidden />
      </IconButton>
      <span className="qv-present__pos">{count === 0 ? '' : `${index + 1} / ${count}`}</span>
      <IconButton label={t('present.nextAria')} disabled={index >= count - 1} onClick={() => presentation.show(index + 1)}>
        <ChevronRight size={16} aria-hidden />
      </IconButton>
      <IconButton label={t('present.endAria')} onClick={() => presentation.end()}>
        <X size={16} aria-hidden />
      </IconButton>
    </div>
  );
}
