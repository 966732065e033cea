import { defineConfig } from 'vitest/config';

// The page is compiled into the executable; the build output is the input of the asset packer.
// `vite build --mode testpage` makes the test build of the page instead (build/ui-test-dist): the
// same page plus the demonstration pages that the browser tests and benchmarks drive, which the
// release build never carries.
export default defineConfig(({ mode }) => {
  const testPage = mode === 'testpage';
  return {
    root: 'ui',
    base: '/',
    build: {
      outDir: testPage ? '../build/ui-test-dist' : '../build/ui-dist',
      emptyOutDir: true,
      target: 'es2022',
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      // Every style in the one sheet the page links: the application's code comes after the first frame, its styles may not.
      cssCodeSplit: false,
      sourcemap: false,
      rollupOptions: {
        // The test build's second entry shows a generated map on its own.
        input: { main: 'ui/index.html', ...(testPage ? { mapdemo: 'ui/mapdemo.html' } : {}) } as Record<string, string>,
        // Icon modules carry a "use client" marker meant for server rendering, which a page bundle ignores.
        onwarn(warning, warn) {
          if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
          warn(warning);
        },
      },
    },
    test: {
      root: '.',
      include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
      environment: 'happy-dom',
      // Set for a busy 2-core machine, where a test runs many times slower than on a quiet one; the
      // heaviest tests carry a longer limit of their own (ui/editor/testing/limits.ts).
      testTimeout: 30_000,
      hookTimeout: 30_000,
    },
  };
});
