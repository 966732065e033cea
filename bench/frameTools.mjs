// Page-side frame timing for the benchmarks. The browser benchmarks install `frameTools` with
// `page.addInitScript(frameTools)` or `page.evaluate(frameTools)` as `window.__frames`; the
// application's benchmarks put `longestTask` into the scripts they hand to WebDriver by its source.
// A message posted from an animation frame is handled once that frame's rendering is done, so
// "painted" below means the main thread's part of the frame has ended.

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

/**
 * Runs `work` in the page and answers `{ longest, total }`: the longest stretch in which the main
 * thread ran nothing else meanwhile, and the time the work took. A timer sets itself again and
 * again, and each gap between two of its runs is the length of whatever ran in between (the work's
 * own tasks, the bridge's, rendering). Timers run in the order they fall due, so no task of the work
 * overtakes a beat that was due before it; the gaps of an idle thread are the timers' minimum delay
 * of about 4 ms. A script puts it in the page as `${longestTask}`, so it uses nothing from outside.
 */
export async function longestTask(work) {
  let longest = 0;
  let running = true;
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
  const start = performance.now();
  await work();
  const total = performance.now() - start;
  running = false;
  // The beat due after the work's last task closes its gap.
  await new Promise((r) => setTimeout(r, 10));
  return { longest, total };
}
