// Frame intervals recorded in the page, for the benchmarks that compare busy frames with idle ones.

/**
 * Runs in the page: starts recording the intervals between animation frames into `__frames`;
 * `__stopFrames()` ends the recording and answers them (the first, partial interval left out).
 */
export function recordFrames() {
  window.__frames = [];
  let last = performance.now();
  let on = true;
  const tick = (t) => {
    window.__frames.push(t - last);
    last = t;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__stopFrames = () => {
    on = false;
    return window.__frames.slice(1);
  };
}
