/** A small fast seeded generator (mulberry32) for tests and benchmarks: numbers in [0, 1). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Draws of a seeded generator: whole numbers, chances and picks. */
export class Draws {
  constructor(private readonly rnd: () => number) {}

  /** A whole number from 0 to k - 1. */
  int(k: number): number {
    return Math.floor(this.rnd() * k);
  }
  chance(p: number): boolean {
    return this.rnd() < p;
  }
  pick<T>(xs: readonly T[]): T {
    return xs[this.int(xs.length)]!;
  }
}
