import { useEffect } from 'react';
import { useStore } from 'zustand';
import { DialogHost, handleKeyInLayers, ToastHost } from '../editor/overlays';
import { bootState, boot, currentPage } from './boot';

// The application's screen for now: the open map's title, the library's state, dialogs and toasts.
export function App() {
  const status = useStore(bootState, (s) => s.status);
  const { controller, library } = currentPage();
  const openId = useStore(controller.open, (s) => s.id);
  const failed = useStore(controller.open, (s) => s.failed);
  const loaded = useStore(library.api, (s) => s.loaded);
  const count = useStore(library.api, (s) => s.maps.length);
  const live = useStore(library.live);
  useEffect(() => {
    void boot();
  }, []);
  useEffect(() => {
    // No keymap is installed on this screen yet; the open dialog's key layer still gets every key.
    const onKey = (e: KeyboardEvent): void => {
      if (!e.defaultPrevented) handleKeyInLayers(e);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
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
      <DialogHost />
      <ToastHost />
    </main>
  );
}
