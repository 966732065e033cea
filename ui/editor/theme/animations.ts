// The page's element animations: enter, quick enter and leave, on the element animation interface
// so that they run off the main thread where they can. Each answers the running animation, or null
// when motion is reduced or the element cannot animate, so callers can cancel or await it.
import { cssEasing, type CurveName } from '../map/easing';
import { motionSettings } from './motion';

export const DURATION = { fast: 120, base: 200, slow: 300, page: 400, media: 500 } as const;
/** The small rise of a leave, in px. */
const LEAVE_RISE = 4;

export interface EnterOptions {
  /** Rises from this many px below to its place. */
  readonly offset?: number;
  readonly duration?: number;
  readonly curve?: CurveName;
}

/** Opacity 0 → 1 and blur 6 px → 0, optionally rising; 300 ms on the out curve unless told. */
export function enter(el: Element, options: EnterOptions = {}): Animation | null {
  const { offset = 0, duration = DURATION.slow, curve = 'out' } = options;
  return run(
    el,
    [
      { opacity: 0, filter: 'blur(6px)', transform: `translateY(${offset}px)` },
      { opacity: 1, filter: 'blur(0px)', transform: 'translateY(0px)' },
    ],
    { duration, easing: cssEasing(curve) },
  );
}

/** Opacity 1 → 0 while rising 4 px; 200 ms on the out curve; the end state stays. */
export function leave(el: Element): Animation | null {
  return run(
    el,
    [
      { opacity: 1, transform: 'translateY(0px)' },
      { opacity: 0, transform: `translateY(${-LEAVE_RISE}px)` },
    ],
    { duration: DURATION.base, easing: cssEasing('out'), fill: 'forwards' },
  );
}

function run(el: Element, frames: Keyframe[], timing: KeyframeAnimationOptions): Animation | null {
  if (motionSettings().reduced || typeof el.animate !== 'function') return null;
  return el.animate(frames, timing);
}
