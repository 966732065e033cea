import { useEffect } from 'react';
import { useStore } from 'zustand';
import { dialogStore } from '../library/dialogs';
import { bootState, boot, currentPage } from './boot';

// The application's screen for now: the open map's title, the library's state and any open dialog.
export function App() {
  const status = useStore(bootState, (s) => s.status);
  const { controller, library } = currentPage();
  const openId = useStore(controller.open, (s) => s.id);
  const failed = useStore(controller.open, (s) => s.failed);
  const loaded = useStore(library.api, (s) => s.loaded);
  const count = useStore(library.api, (s) => s.maps.length);
  const live = useStore(library.live);
  const dialog = useStore(dialogStore, (s) => s.open);
  useEffect(() => {
    void boot();
  }, []);
  useEffect(() => {
    if (!dialog) return;
    // Escape gives the dialog's cancel answer.
    const onKey = (e: KeyboardEvent): void => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      dialog.answer(dialog.request.cancelValue);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [dialog]);
  const title = openId === null ? '' : library.displayTitle(library.entry(openId));
  return (
    <main className="qv-app" data-status={status}>
      <h1 className="qv-app__title" data-open-id={openId ?? ''}>
        {openId === null ? 'Trellune' : title || live.title}
      </h1>
      <p className="qv-app__status">
        {status}
        {failed ? ' · not saved' : ''}
      </p>
      <p className="qv-app__library" data-loaded={String(loaded)} data-maps={count}>
        {loaded ? `${count} maps` : '…'}
      </p>
      {dialog && (
        <div className="qv-dialog qv-ui" role="dialog" aria-modal="true" data-dialog={dialog.seq}>
          <h2 className="qv-dialog__title">{dialog.request.title}</h2>
          {dialog.request.message !== undefined && <p className="qv-dialog__message">{dialog.request.message}</p>}
          <div className="qv-dialog__buttons">
            {dialog.request.buttons.map((b) => (
              <button
                key={b.value}
                type="button"
                className={b.primary ? 'qv-dialog__button is-primary' : 'qv-dialog__button'}
                data-value={b.value}
                autoFocus={b.primary}
                onClick={() => dialog.answer(b.value)}
              >
                {b.label}
              </button>
            ))}
          </div>
        </div>
      )}
    </main>
  );
}
