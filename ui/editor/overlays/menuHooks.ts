// Behaviour the pop-up menus share: placement inside the window, closing on a press elsewhere, on
// the window losing focus and (for context menus) on the wheel.

import { useEffect, useLayoutEffect, type RefObject } from 'react';
import { clampToWindow } from './placement';

/** Places the element at (x, y), moved to stay inside the window, before it is painted. */
export function useWindowPlacement(ref: RefObject<HTMLElement | null>, x: number, y: number, layoutKey: unknown): void {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const at = clampToWindow(
      x,
      y,
      { width: element.offsetWidth, height: element.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    element.style.left = `${at.x}px`;
    element.style.top = `${at.y}px`;
  }, [ref, x, y, layoutKey]);
}

/** Calls `close` on a pointer press outside the root and the owner, on window blur and, when asked, on the wheel. */
export function useDismiss(
  ref: RefObject<HTMLElement | null>,
  owner: HTMLElement | null,
  close: () => void,
  options: { readonly wheel: boolean },
): void {
  useEffect(() => {
    const onPress = (event: PointerEvent): void => {
      const target = event.target;
      if (target instanceof Node && (ref.current?.contains(target) || owner?.contains(target))) return;
      close();
    };
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('blur', close);
    if (options.wheel) window.addEventListener('wheel', close, { capture: true, passive: true });
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('blur', close);
      window.removeEventListener('wheel', close, { capture: true });
    };
  }, [ref, owner, close, options.wheel]);
}
