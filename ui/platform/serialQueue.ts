// Work that must not overlap (two saves of one map, two writes of one store file, two builds of the
// native menu) goes through a queue: each piece starts once every piece queued before it has
// settled, whether that one succeeded or failed, and its result or failure goes to its own caller
// alone, so one failed step never stops the ones behind it.
export class SerialQueue {
  // Never fails: a failure has already gone to the caller of the work that failed.
  private tail: Promise<unknown> = Promise.resolve();

  /** Runs `work` after everything queued before it settled; answers what `work` answers. */
  run<T>(work: () => T | Promise<T>): Promise<T> {
    const run = this.tail.then(() => work());
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Settles, never failing, once everything queued so far has settled. */
  settled(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}
