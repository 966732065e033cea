import { defineConfig } from 'vitest/config';

// The page is compiled into the executable; the build output is the input of the asset packer.
export default defineConfig({
  root: 'ui',
  base: '/',
  build: {
    outDir: '../build/ui-dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'happy-dom',
  },
});
