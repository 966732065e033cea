// The frame both corner cards share: a focusable region with a title, a close button, a body and one
// solid action button. While focus is inside, Escape closes the card and gives focus back to where it
// was before the card took it; Enter on the card itself presses the action.

import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { IconButton } from '../editor/messages/IconButton';
import { pushKeyLayer } from '../editor/overlays';

export interface NoticeCardProps {
  readonly className: string;
  /** Already translated, as every text below. Without it the card is no region of its own (its container is). */
  readonly regionLabel?: string;
  readonly title: string;
  readonly closeLabel: string;
  readonly onClose: () => void;
  readonly actionLabel: string;
  /** Runs the action; `restoreFocus` gives focus back to where it was before the card. */
  readonly onAction: (restoreFocus: () => void) => void;
  /** Hidden, keeping its place, and not pressed by Enter. */
  readonly actionHidden?: boolean;
  readonly children?: ReactNode;
}

export function NoticeCard(props: NoticeCardProps) {
  const card = useRef<HTMLElement>(null);
  const action = useRef<HTMLButtonElement>(null);
  const before = useRef<HTMLElement | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const restoreFocus = (): void => {
    const el = before.current;
    before.current = null;
    if (el?.isConnected) el.focus();
    else card.current?.blur();
  };

  useEffect(
    () =>
      pushKeyLayer((event) => {
        const el = card.current;
        if (!el || !el.contains(document.activeElement)) return false;
        const p = latest.current;
        if (event.key === 'Escape') {
          event.preventDefault();
          p.onClose();
          restoreFocus();
          return true;
        }
        if (event.key === 'Enter' && event.target === el && !event.metaKey && !event.ctrlKey && !event.altKey) {
          event.preventDefault();
          if (!p.actionHidden) action.current?.click();
          return true;
        }
        return false;
      }),
    [],
  );

  return (
    <section
      ref={card}
      className={`qv-notice qv-enter ${props.className}`}
      role={props.regionLabel === undefined ? undefined : 'region'}
      aria-label={props.regionLabel}
      tabIndex={0}
      onFocus={(e) => {
        const from = e.relatedTarget;
        if (from instanceof HTMLElement && !e.currentTarget.contains(from)) before.current = from;
      }}
    >
      <div className="qv-notice__head">
        <span className="qv-notice__title">{props.title}</span>
        <IconButton
          label={props.closeLabel}
          bare
          onClick={() => {
            props.onClose();
            restoreFocus();
          }}
        >
          <X />
        </IconButton>
      </div>
      <div className="qv-notice__body">{props.children}</div>
      <div className="qv-notice__actions">
        <button
          ref={action}
          type="button"
          className="qv-btn qv-btn--solid qv-btn--sm"
          style={props.actionHidden ? { visibility: 'hidden' } : undefined}
          tabIndex={props.actionHidden ? -1 : undefined}
          onClick={() => props.onAction(restoreFocus)}
        >
          {props.actionLabel}
        </button>
      </div>
    </section>
  );
}
