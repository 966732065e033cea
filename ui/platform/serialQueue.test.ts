import { describe, expect, it } from 'vitest';
import { SerialQueue } from './serialQueue';

function deferred(): { promise: Promise<void>; resolve: () => void; reject: (e: Error) => void } {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('SerialQueue', () => {
  it('starts each piece only when the one before it has settled, failed or not', async () => {
    const queue = new SerialQueue();
    const log: string[] = [];
    const first = deferred();
    const second = deferred();
    const a = queue.run(async () => {
      log.push('a starts');
      await first.promise;
      log.push('a ends');
      return 'a';
    });
    const b = queue.run(async () => {
      log.push('b starts');
      await second.promise;
    });
    const c = queue.run(() => {
      log.push('c runs');
      return 3;
    });
    await Promise.resolve();
    expect(log).toEqual(['a starts']);
    first.resolve();
    await expect(a).resolves.toBe('a');
    expect(log).toEqual(['a starts', 'a ends', 'b starts']);
    second.reject(new Error('b failed'));
    await expect(b).rejects.toThrow('b failed');
    await expect(c).resolves.toBe(3);
    expect(log).toEqual(['a starts', 'a ends', 'b starts', 'c runs']);
  });

  it('a piece that throws at once fails alone', async () => {
    const queue = new SerialQueue();
    const bad = queue.run(() => {
      throw new Error('at once');
    });
    const good = queue.run(() => 'after');
    await expect(bad).rejects.toThrow('at once');
    await expect(good).resolves.toBe('after');
  });

  it('settles once everything queued so far has settled, without failing', async () => {
    const queue = new SerialQueue();
    await expect(queue.settled()).resolves.toBeUndefined();
    const gate = deferred();
    let done = false;
    void queue.run(() => gate.promise).catch(() => undefined);
    const settled = queue.settled().then(() => {
      done = true;
    });
    // Queued after the wait began: the wait does not cover it.
    const later = deferred();
    void queue.run(() => later.promise);
    await Promise.resolve();
    expect(done).toBe(false);
    gate.reject(new Error('failed'));
    await settled;
    expect(done).toBe(true);
    later.resolve();
  });
});
