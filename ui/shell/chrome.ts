// The window chrome the page provides itself. Where the page draws the window's title area itself
// (the native chrome flag), the top band drags the window and its double click runs the system's
// title-bar command; elsewhere, on Linux among them, the window keeps its system decorations, the
// flag is false and nothing is installed.
import type { ViewStore } from '../editor/map/viewStore';
import { invoke, isDesktop, shellOp } from '../platform/ipc';
import { isMacPlatform } from '../platform/desktop';

/** The page draws the window's title area: set as "data-native" on the shell's root. */
export const nativeChrome: boolean = isDesktop && isMacPlatform;

/** The height of the top band, in px ("--qv-band"). */
export const BAND_PX = 56;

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
