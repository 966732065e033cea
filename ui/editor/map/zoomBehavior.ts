// The pan-and-zoom behaviour of the map element: dragging the background pans, Ctrl with the wheel
// (a trackpad pinch) and the system's pinch gestures zoom about the pointer, a plain wheel pans.
// Every transform change moves the world layer and the dot grid at once.
import { select } from 'd3-selection';
import { zoom as d3zoom, zoomIdentity, zoomTransform, type D3ZoomEvent, type ZoomBehavior } from 'd3-zoom';
import type { ZoomController } from './renderer';
import { FAR_SCALE, MAX_SCALE, MIN_SCALE, dotGrid, wheelPan, type ZoomTransform } from './zoomMath';

export interface ZoomInstallOptions {
  readonly map: HTMLElement;
  readonly world: HTMLElement;
  /** The transform to start from. */
  readonly initial: ZoomTransform;
  /** Called after every transform change, with the new transform. */
  readonly onChange: (transform: ZoomTransform) => void;
  /** Called when the user starts a gesture (press, wheel or pinch). */
  readonly onGesture: () => void;
  /**
   * The map element's size as last reported, when known: a transform set in the middle of a frame
   * then does not make the page lay itself out to read it.
   */
  readonly size?: () => { w: number; h: number } | null;
}

export interface InstalledZoom {
  readonly controller: ZoomController;
  /** Removes every handler; returns the last transform. */
  uninstall(): ZoomTransform;
}

/** Presses on these never pan: topics, editable text, interface chrome, cross-branch hit areas. */
const NO_PAN = '.qv-node, [contenteditable]:not([contenteditable="false"]), .qv-ui, .qv-hit';
/** A plain wheel gesture counts as running until the wheel has been still this long. */
const WHEEL_IDLE_MS = 150;

/** Whether the zoom behaviour takes an input event. */
export function takesInput(event: { type: string; button?: number; ctrlKey?: boolean; shiftKey?: boolean; metaKey?: boolean; altKey?: boolean; target?: EventTarget | null }): boolean {
  if (event.type === 'wheel') return event.ctrlKey === true;
  if (event.type === 'dblclick') return false;
  const target = event.target;
  if (target instanceof Element && target.closest(NO_PAN)) return false;
  if (event.shiftKey || event.metaKey || event.altKey) return false;
  if (event.type.startsWith('touch')) return true;
  return event.button === 0 || event.button === 1;
}

export function installZoom(options: ZoomInstallOptions): InstalledZoom {
  const { map, world, onChange, onGesture } = options;
  const selection = select<HTMLElement, unknown>(map);
  let idle: ReturnType<typeof setTimeout> | undefined;
  let far: boolean | null = null;

  const apply = (t: ZoomTransform): void => {
    world.style.transform = `translate(${t.x}px, ${t.y}px) scale(${t.k})`;
    // Written only when it changes: it restyles the elements that draw differently from afar.
    if (far !== t.k < FAR_SCALE) {
      far = t.k < FAR_SCALE;
      map.toggleAttribute('data-far', far);
    }
    const dots = dotGrid(t);
    map.style.setProperty('--dot-size', `${dots.size}px`);
    map.style.setProperty('--dot-x', `${dots.x}px`);
    map.style.setProperty('--dot-y', `${dots.y}px`);
    onChange(t);
  };

  const viewport = (): { w: number; h: number } => options.size?.() ?? { w: map.clientWidth, h: map.clientHeight };
  const behavior: ZoomBehavior<HTMLElement, unknown> = d3zoom<HTMLElement, unknown>()
    .extent(() => {
      const v = viewport();
      return [
        [0, 0],
        [v.w, v.h],
      ];
    })
    .scaleExtent([MIN_SCALE, MAX_SCALE])
    .filter((event: Event) => takesInput(event as MouseEvent))
    .on('start', (event: D3ZoomEvent<HTMLElement, unknown>) => {
      if (!event.sourceEvent) return;
      onGesture();
      map.setAttribute('data-panning', '');
    })
    .on('zoom', (event: D3ZoomEvent<HTMLElement, unknown>) => {
      const { x, y, k } = event.transform;
      apply({ x, y, k });
    })
    .on('end', (event: D3ZoomEvent<HTMLElement, unknown>) => {
      if (event.sourceEvent && idle === undefined) map.removeAttribute('data-panning');
    });
  selection.call(behavior).on('dblclick.zoom', null);

  const set = (t: ZoomTransform): void => {
    behavior.transform(selection, zoomIdentity.translate(t.x, t.y).scale(t.k));
  };
  const get = (): ZoomTransform => {
    const { x, y, k } = zoomTransform(map);
    return { x, y, k };
  };

  // A wheel without Ctrl pans; with Ctrl the behaviour zooms, and the page itself must never zoom.
  const onWheel = (event: WheelEvent): void => {
    event.preventDefault();
    if (event.ctrlKey) return;
    onGesture();
    const { dx, dy } = wheelPan(event.deltaX, event.deltaY, event.deltaMode, viewport().h);
    const k = get().k;
    map.setAttribute('data-panning', '');
    clearTimeout(idle);
    idle = setTimeout(() => {
      idle = undefined;
      map.removeAttribute('data-panning');
    }, WHEEL_IDLE_MS);
    behavior.translateBy(selection, dx / k, dy / k);
  };

  // The system's pinch gestures (where the web view sends them): scale about the gesture point.
  let gestureScale = 1;
  const onGestureStart = (event: Event): void => {
    event.preventDefault();
    onGesture();
    gestureScale = get().k;
  };
  const onGestureChange = (event: Event): void => {
    event.preventDefault();
    const g = event as Event & { scale?: number; clientX?: number; clientY?: number };
    const box = map.getBoundingClientRect();
    const point: [number, number] = [(g.clientX ?? box.left + box.width / 2) - box.left, (g.clientY ?? box.top + box.height / 2) - box.top];
    behavior.scaleTo(selection, gestureScale * (g.scale ?? 1), point);
  };

  map.addEventListener('wheel', onWheel, { passive: false });
  map.addEventListener('gesturestart', onGestureStart);
  map.addEventListener('gesturechange', onGestureChange);
  set(options.initial);

  return {
    controller: {
      get,
      set,
      viewport,
    },
    uninstall() {
      const last = get();
      clearTimeout(idle);
      map.removeEventListener('wheel', onWheel);
      map.removeEventListener('gesturestart', onGestureStart);
      map.removeEventListener('gesturechange', onGestureChange);
      selection.on('.zoom', null);
      map.removeAttribute('data-panning');
      map.removeAttribute('data-far');
      return last;
    },
  };
}
