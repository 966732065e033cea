// The page's one animation-frame loop. A frame is requested only while something wants one: the
// map's own step (moving boxes, a zoom animation, a relayout waiting for its frame) says whether it
// wants the next, and work queued for the next frame or for a number of frames runs after it.
export class FrameLoop {
  private handle = 0;
  private readonly nextWork = new Set<() => void>();
  private waiters: { frames: number; run: () => void }[] = [];

  /** `step` runs first in every frame and answers whether it wants another. */
  constructor(private readonly step: () => boolean) {}

  request(): void {
    if (this.handle === 0) this.handle = requestAnimationFrame(this.frame);
  }

  /** Runs `work` once in the next frame; the same function asked twice runs once. */
  onNextFrame(work: () => void): void {
    this.nextWork.add(work);
    this.request();
  }

  /** Runs `work` after the given number of frames. */
  afterFrames(frames: number, work: () => void): void {
    this.waiters.push({ frames, run: work });
    this.request();
  }

  /** Cancels the requested frame and forgets the work waiting for frames. */
  stop(): void {
    if (this.handle !== 0) cancelAnimationFrame(this.handle);
    this.handle = 0;
    this.nextWork.clear();
    this.waiters = [];
  }

  private readonly frame = (): void => {
    this.handle = 0;
    let more = this.step();
    if (this.nextWork.size > 0) {
      const work = [...this.nextWork];
      this.nextWork.clear();
      for (const w of work) w();
    }
    if (this.waiters.length > 0) {
      const due: (() => void)[] = [];
      this.waiters = this.waiters.filter((w) => {
        w.frames--;
        if (w.frames <= 0) due.push(w.run);
        return w.frames > 0;
      });
      for (const run of due) run();
      if (this.waiters.length > 0) more = true;
    }
    if (more) this.request();
  };
}
