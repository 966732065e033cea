// Page-side frame timing for the browser benchmarks, installed with `page.addInitScript(frameTools)`
// or `page.evaluate(frameTools)` as `window.__frames`. A message posted from an animation frame is
// handled once that frame's rendering is done, so "painted" below means the main thread's part of
// the frame has ended.

/** Installs `window.__frames`: frameWith, untilPainted, settle, median, p95 and recordFrameWork. */
export function frameTools() {
  const channel = new MessageChannel();
  let painted = null;
  channel.port1.onmessage = () => painted?.();
  /** Runs `work` inside the next frame and resolves with the time until that frame is painted. */
  const frameWith = (work) =>
    new Promise((resolve) => {
      requestAnimationFrame(() => {
        const t0 = performance.now();
        work();
        painted = () => resolve(performance.now() - t0);
        channel.port2.postMessage(0);
      });
    });
  /** From a change made now (as an input event would) to the end of the next painted frame. */
  const untilPainted = (work) =>
    new Promise((resolve) => {
      const t0 = performance.now();
      work();
      requestAnimationFrame(() => {
        painted = () => resolve(performance.now() - t0);
        channel.port2.postMessage(0);
      });
    });
  /** Waits until the map demo's renderer has nothing moving (a no-op outside the demo page). */
  const settle = async () => {
    while (window.__mapDemo?.renderer.busy) await new Promise((r) => requestAnimationFrame(r));
  };
  /**
   * Records, for every frame until the returned stop function is called, the time from the frame's
   * start (its animation-frame time) to the end of its rendering: all the page's work in the frame.
   */
  const recordFrameWork = () => {
    const times = [];
    const port = new MessageChannel();
    const starts = [];
    let on = true;
    port.port1.onmessage = () => times.push(performance.now() - starts.shift());
    const tick = (t) => {
      if (!on) return;
      starts.push(t);
      port.port2.postMessage(0);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return () => {
      on = false;
      return times;
    };
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
  window.__frames = { frameWith, untilPainted, settle, recordFrameWork, median, p95 };
}
