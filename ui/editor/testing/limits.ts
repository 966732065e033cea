/**
 * Time limits of the unit tests. Every test gets the suite's limit (vite.config.ts), set for a busy
 * 2-core machine; the few that walk tens of thousands of topics or many random sequences get this
 * one of their own, so that a loaded machine slows them down without failing them.
 */
export const HEAVY_TEST_MS = 180_000;
