// The toast in a polite live region; its countdown pauses while the pointer is over it.

import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { useTranslate } from '../messages/useTranslate';
import { dismissToast, runToastAction, startCountdown, TOAST_LIFETIME_MS, toastStore, type Countdown, type Toast } from './toasts';
import './overlays.css';

export function ToastHost() {
  const t = useTranslate();
  const toast = useStore(toastStore, (state) => state.toast);
  return (
    <div className="qv-toasts qv-ui" role="status" aria-live="polite" aria-label={t('toast.region')}>
      {toast ? <ToastView key={toast.id} toast={toast} /> : null}
    </div>
  );
}

function ToastView({ toast }: { readonly toast: Toast }) {
  const countdown = useRef<Countdown | null>(null);
  useEffect(() => {
    const timer = startCountdown(TOAST_LIFETIME_MS, () => dismissToast(toast.id));
    countdown.current = timer;
    return () => timer.cancel();
  }, [toast.id]);
  return (
    <div
      className="qv-toast qv-enter"
      onPointerEnter={() => countdown.current?.pause()}
      onPointerLeave={() => countdown.current?.resume()}
    >
      <span className="qv-toast__text">{toast.message}</span>
      {toast.actions?.map((action, i) => (
        <button key={i} type="button" className="qv-btn qv-btn--sm" onClick={() => runToastAction(toast, action)}>
          {action.label}
        </button>
      ))}
    </div>
  );
}
