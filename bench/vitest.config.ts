import { defineConfig } from 'vitest/config';

// Page benchmarks run as plain scripts under vitest (node environment) and print `BENCH` lines.
export default defineConfig({
  test: {
    root: '.',
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
