import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The platform's web domain shown in the texts; the native build passes the same value it compiles in.
const webDomain = process.env.PARLUNE_WEB_DOMAIN || 'parlune.com';

export default defineConfig({
  plugins: [preact()],
  define: {
    __PLATFORM_DOMAIN__: JSON.stringify(webDomain),
  },
  // The shell serves the files from app://localhost/ and builds its own policy; absolute paths from /.
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // One script and one style sheet: the page is a single bundle.
    cssCodeSplit: false,
    modulePreload: false,
    // Kept at Vite's default: the small Vietnamese display-font faces end up as data: URLs in the style
    // sheet, which the policy's font-src 'self' data: expects.
    assetsInlineLimit: 4096,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) =>
          (info.names?.[0] ?? info.name ?? '').endsWith('.css')
            ? 'assets/style-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    // A deadline of a test or hook as long as the one ctest gives the whole run (TIMEOUT 1800 in
    // tests/web/CMakeLists.txt): a test's clock starts after the run's, so it never ends a test that
    // ctest would have let finish on a slow machine, and a test that hangs outside ctest still ends.
    testTimeout: 1800000,
    hookTimeout: 1800000,
    env: { TZ: 'UTC' },
    maxWorkers: '50%',
    // Two runs that ctest starts as two tests: the page's units in happy-dom, and the suites that
    // drive headless Chromium. Each keeps to a share of the machine so neither starves the other.
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'happy-dom',
          include: ['test/**/*.test.{js,jsx}'],
          exclude: ['test/**/*.browser.test.js'],
          setupFiles: ['test/setup.js'],
        },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          environment: 'node',
          include: ['test/**/*.browser.test.js'],
          // One suite at a time: each already runs a few pages in one browser at once.
          fileParallelism: false,
        },
      },
    ],
  },
});
