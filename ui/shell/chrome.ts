// The window chrome the page provides itself. Floating chrome (the toolbar, the corner control, the
// library's reopen button) sits over the map or the outline, so its wheel and pinch gestures are
// sent on to the view below. Where the page draws the window's title area itself (the native
// chrome flag), the top band drags the window and its double click runs the system's title-bar
// command; elsewhere, on Linux among them, the window keeps its system decorations, the flag is
// false and nothing is installed.
import { SHOWN_MAP } from '../editor/map/shownView';
import type { ViewStore } from '../editor/map/viewStore';
import { invoke, isDesktop, shellOp } from '../platform/ipc';
import { isMacPlatform } from '../platform/desktop';

/** The page draws the window's title area: set as "data-native" on the shell's root. */
export const nativeChrome: boolean = isDesktop && isMacPlatform;

/** The height of the top band, in px ("--qv-band"). */
export const BAND_PX = 56;

/** Pixels scrolled per wheel line on the outline. */
const LINE_PX = 16;

/** The view under the chrome: the map, else the outline. */
function viewBelow(): HTMLElement | null {
  return document.querySelector<HTMLElement>(`.qv-main ${SHOWN_MAP}`) ?? document.querySelector<HTMLElement>('.qv-main .qv-outline');
}

/** While `el` lives, sends wheel and pinch gestures made over it to the view below. Answers the undo. */
export function forwardGestures(el: HTMLElement): () => void {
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

/** Presses here may drag the window ... */
const DRAG_SURFACES = '.qv-main, .qv-map, .qv-outline, .qv-floatbar, .qv-lib__strip, .qv-settingspage, .qv-panelhead';
/** ... unless they land on something of their own. */
const NEVER_DRAG = [
  'button', 'a', 'input', 'select', 'textarea', 'label', '[role="radio"]', '[role="button"]',
  '[contenteditable]', '[data-no-drag]', '[data-extra]', '[data-row]',
  '.qv-node', '.qv-hit', '.qv-xlabel', '.qv-drag-ghost', '.qv-search', '.qv-present', '.qv-menu', '.qv-rowmenu', '.qv-scrim', '.qv-dialog',
].join(', ');

export interface TitleBarEnv {
  presenting(): boolean;
  /** The system's title-bar double-click command. */
  doubleClick(): Promise<unknown>;
  startDragging(): Promise<unknown>;
}

/** Whether a press lands on the page's title area and may drag the window. */
export function pressDrags(e: MouseEvent, presenting: boolean): boolean {
  if (e.button !== 0 || e.ctrlKey || presenting || e.clientY < 0 || e.clientY >= BAND_PX) return false;
  const target = e.target instanceof Element ? e.target : null;
  return target !== null && target.closest(DRAG_SURFACES) !== null && target.closest(NEVER_DRAG) === null;
}

/** The title area's drag and double click, as capturing listeners on the window. Answers the undo. */
export function installTitleBar(env: TitleBarEnv): () => void {
  const onPointerDown = (e: PointerEvent): void => {
    if (pressDrags(e, env.presenting())) e.stopPropagation();
  };
  const onMouseDown = (e: MouseEvent): void => {
    if (!pressDrags(e, env.presenting())) return;
    e.preventDefault();
    e.stopPropagation();
    (e.detail === 2 ? env.doubleClick() : env.startDragging()).catch((err: unknown) => console.error('window drag', err));
  };
  const onDoubleClick = (e: MouseEvent): void => {
    if (!pressDrags(e, env.presenting())) return;
    e.preventDefault();
    e.stopPropagation();
  };
  window.addEventListener('pointerdown', onPointerDown, true);
  window.addEventListener('mousedown', onMouseDown, true);
  window.addEventListener('dblclick', onDoubleClick, true);
  return () => {
    window.removeEventListener('pointerdown', onPointerDown, true);
    window.removeEventListener('mousedown', onMouseDown, true);
    window.removeEventListener('dblclick', onDoubleClick, true);
  };
}

/** The title bar of the page's window, on the shell's commands. */
export function titleBarEnv(view: ViewStore): TitleBarEnv {
  return {
    presenting: () => view.getState().presenting,
    doubleClick: () => invoke('titlebar_double_click'),
    startDragging: () => shellOp('window|start_dragging'),
  };
}
