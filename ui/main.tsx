import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './editor/theme/theme.css';
import './editor/messages/locale';
import { App } from './shell/App';
import { startPage } from './shell/boot';

const root = document.getElementById('root');
// Only the test build of the page carries the overlays demonstration; the release build drops it.
const overlaysDemo = import.meta.env.MODE === 'testpage' && new URLSearchParams(location.search).get('fixture') === 'overlays';
if (root && !overlaysDemo) {
  startPage();
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // The second frame after the first render has been painted; the start-up benchmark reads this mark.
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('qv-first-paint')));
}

if (overlaysDemo) {
  void import('./editor/overlays/demo').then((demo) => demo.mountOverlaysDemo());
}
