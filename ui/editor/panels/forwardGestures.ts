// Floating chrome (the toolbar, the corner control, the library's reopen button) sits over the map
// or the outline; the wheel and pinch gestures made over it are sent on to the view below, as if
// the chrome were not there.
import { SHOWN_MAP } from '../map/shownView';

/** Pixels scrolled per wheel line on the outline. */
const LINE_PX = 16;

/** The view under the chrome: the map, else the outline. */
function viewBelow(): HTMLElement | null {
  return document.querySelector<HTMLElement>(`.qv-main ${SHOWN_MAP}`) ?? document.querySelector<HTMLElement>('.qv-main .qv-outline');
}

/** While `el` lives, sends wheel and pinch gestures made over it to the view below. Answers the undo. */
function forwardGestures(el: HTMLElement): () => void {
  const onWheel = (e: WheelEvent): void => {
    const view = viewBelow();
    if (view === null) return;
    e.preventDefault();
    if (view.classList.contains('qv-map')) {
      const { deltaX, deltaY, deltaZ, deltaMode, ctrlKey, shiftKey, altKey, metaKey, clientX, clientY, screenX, screenY } = e;
      view.dispatchEvent(
        new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaX, deltaY, deltaZ, deltaMode, ctrlKey, shiftKey, altKey, metaKey, clientX, clientY, screenX, screenY }),
      );
      return;
    }
    const f = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? LINE_PX : e.deltaMode === WheelEvent.DOM_DELTA_PAGE ? view.clientHeight : 1;
    view.scrollBy(e.deltaX * f, e.deltaY * f);
  };
  // The system's pinch (where the web view sends it) zooms the map.
  const onGesture = (e: Event): void => {
    const map = document.querySelector<HTMLElement>(`.qv-main ${SHOWN_MAP}`);
    if (map === null) return;
    e.preventDefault();
    const g = e as Event & { scale?: number; clientX?: number; clientY?: number };
    map.dispatchEvent(Object.assign(new Event(e.type, { cancelable: true }), { scale: g.scale, clientX: g.clientX, clientY: g.clientY }));
  };
  el.addEventListener('wheel', onWheel, { passive: false });
  el.addEventListener('gesturestart', onGesture);
  el.addEventListener('gesturechange', onGesture);
  return () => {
    el.removeEventListener('wheel', onWheel);
    el.removeEventListener('gesturestart', onGesture);
    el.removeEventListener('gesturechange', onGesture);
  };
}

/** A ref callback that forwards the gestures of the element it is given for as long as it lives. */
export function forwardingRef(el: HTMLElement | null): (() => void) | undefined {
  return el === null ? undefined : forwardGestures(el);
}
