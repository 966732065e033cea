import { useEffect, useState } from 'react';
import { isDesktop, invoke, listen, shellOp } from './ipc';

// The first screen: shows that the page booted and whether it talks to the native side.
export function App() {
  const [status, setStatus] = useState(isDesktop ? 'connecting' : 'browser');
  useEffect(() => {
    if (!isDesktop) return;
    // A quit or window close from the system: nothing to save yet, so close at once.
    const unlisten = listen('qv:quit', () => {
      void shellOp('window|close');
    });
    invoke<string>('settings_path').then(
      (name) => setStatus(`ready (${name})`),
      (err: unknown) => setStatus(`error: ${String(err)}`),
    );
    return unlisten;
  }, []);
  return (
    <main className="qv-app" data-status={status}>
      <h1>Trellune</h1>
      <p className="qv-app__status">{status}</p>
    </main>
  );
}
