// The page's modal dialog: shows the open request of the dialog store and answers it.

import { useId, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { useStore } from 'zustand';
import { defaultButton, dialogStore, type OpenDialog } from './dialogs';
import { openModalScope } from './modalScope';
import './overlays.css';

export function DialogHost() {
  const open = useStore(dialogStore, (state) => state.open);
  return open ? <DialogBox key={open.seq} open={open} /> : null;
}

function DialogBox({ open }: { readonly open: OpenDialog }) {
  const { request, answer } = open;
  const [checked, setChecked] = useState(false);
  const checkedRef = useRef(false);
  checkedRef.current = checked;
  const boxRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const textId = useId();
  const fallback = defaultButton(request);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    return openModalScope(box, {
      initial: primaryRef.current,
      onKey: (event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          answer(request.cancelValue, false);
        } else if (event.key === 'Enter' && !event.isComposing && event.keyCode !== 229) {
          // A focused button answers Enter with its own click.
          if (document.activeElement instanceof HTMLButtonElement || !fallback) return;
          event.preventDefault();
          answer(fallback.value, checkedRef.current);
        }
      },
    });
  }, [answer, request, fallback]);

  const onScrimPress = (event: PointerEvent<HTMLDivElement>): void => {
    if (event.target === event.currentTarget) answer(request.cancelValue, false);
  };
  const primaryIndex = fallback && request.buttons.some((b) => b.primary) ? request.buttons.indexOf(fallback) : -1;

  return (
    <div className="qv-scrim qv-overlay qv-ui" onPointerDown={onScrimPress}>
      <div
        ref={boxRef}
        className={`qv-dialog qv-enter${request.groups?.length ? ' qv-dialog--wide' : ''}`}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={request.message === undefined ? undefined : textId}
      >
        <h2 id={titleId} className="qv-dialog__title">
          {request.title}
        </h2>
        {request.message === undefined ? null : (
          <p id={textId} className="qv-dialog__text">
            {request.message}
          </p>
        )}
        {request.check === undefined ? null : (
          <label className="qv-check qv-dialog__check">
            <input type="checkbox" checked={checked} onChange={(event) => setChecked(event.target.checked)} />
            <span>{request.check}</span>
          </label>
        )}
        {request.groups?.map((group, g) => (
          <div key={g} className="qv-dialog__group" role="group" aria-label={group.label}>
            <div className="qv-label">{group.label}</div>
            <div className="qv-dialog__choices">
              {group.buttons.map((button, b) => (
                <button key={b} type="button" className="qv-btn qv-btn--sm" onClick={() => answer(button.value, false)}>
                  {button.label}
                </button>
              ))}
            </div>
          </div>
        ))}
        <div className="qv-dialog__actions">
          {request.buttons.map((button, b) => (
            <button
              key={b}
              ref={b === primaryIndex ? primaryRef : undefined}
              type="button"
              className={button.primary ? 'qv-btn qv-btn--solid' : 'qv-btn'}
              onClick={() => answer(button.value, checkedRef.current)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
