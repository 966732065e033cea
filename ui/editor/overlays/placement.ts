// Keeping a floating surface inside the window.

export interface Point {
  readonly x: number;
  readonly y: number;
}

/** The margin kept between a menu and every window edge. */
export const WINDOW_MARGIN = 8;

/**
 * Moves a box of the given size placed at (x, y) so that it stays `margin` inside a window of the
 * given size; a box larger than the window keeps its top-left corner at the margin.
 */
export function clampToWindow(
  x: number,
  y: number,
  size: { readonly width: number; readonly height: number },
  window: { readonly width: number; readonly height: number },
  margin: number = WINDOW_MARGIN,
): Point {
  return {
    x: clampAxis(x, size.width, window.width, margin),
    y: clampAxis(y, size.height, window.height, margin),
  };
}

function clampAxis(at: number, size: number, room: number, margin: number): number {
  return Math.max(margin, Math.min(at, room - margin - size));
}
