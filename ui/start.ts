// The page's entry. The web view's first frame with anything in it takes long to come (half a
// second on a busy machine) and the frames after it wait for it; asked for before the
// application's code is loaded, it comes while that code is read and run, not after it. So the
// stored theme is put on the page, a frame of the page's background is asked for, and the
// application is loaded once that frame is on its way.
import { readAppearance, showTheme } from './editor/theme/appearance';

/** The longest the application waits for that frame, should the window paint none. */
const FRAME_WAIT_MS = 200;

showTheme(readAppearance().theme);

let loading = false;
const load = (): void => {
  if (loading) return;
  loading = true;
  import('./main').catch((e: unknown) => console.error('start', e));
};
if (document.visibilityState === 'hidden') load();
else {
  requestAnimationFrame(load);
  setTimeout(load, FRAME_WAIT_MS);
}
