// Headless Chromium over a page served by Vite's development server on 127.0.0.1, for what
// happy-dom cannot do: layout, real focus and scrolling, screenshots. Tests that use it skip when
// no Chromium is installed.
import { execFile } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = fileURLToPath(new URL('..', import.meta.url));

function onPath(name) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    const path = join(dir, name);
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {}
  }
  return null;
}

/** The Chromium program, or null: PARLUNE_CHROMIUM, else chromium or chromium-browser on PATH. */
export const chromiumPath = process.env.PARLUNE_CHROMIUM || onPath('chromium') || onPath('chromium-browser');

/** Starts the development server on a free loopback port; answers {url(path), close()}. */
export async function startPageServer() {
  const { createServer } = await import('vite');
  const server = await createServer({
    root: webRoot,
    logLevel: 'silent',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, watch: null },
  });
  await server.listen();
  const { port } = server.httpServer.address();
  return {
    url: (path) => `http://127.0.0.1:${port}${path}`,
    close: () => server.close(),
  };
}

/** Runs headless Chromium with `args` on `url`; answers its standard output. */
export function runChromium(url, args, { timeout = 60000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'parlune-chromium-'));
  const all = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-dev-shm-usage',
    '--no-first-run',
    '--no-default-browser-check',
    '--hide-scrollbars',
    // Sandboxed frames in a process of their own get no virtual time, so their timers never run.
    '--disable-features=IsolateSandboxedIframes',
    '--force-device-scale-factor=1',
    `--user-data-dir=${profile}`,
    ...args,
    url,
  ];
  return new Promise((resolve, reject) => {
    execFile(chromiumPath, all, { timeout, maxBuffer: 64 * 1024 * 1024 }, (err, stdout, stderr) => {
      rmSync(profile, { recursive: true, force: true });
      if (err) reject(new Error(`chromium failed: ${err.message}\n${stderr}`));
      else resolve(stdout);
    });
  });
}

/** The page's DOM once its scripts have had `budget` ms of virtual time. */
export function dumpDom(url, { budget = 10000, size = '1280,800' } = {}) {
  return runChromium(url, [`--window-size=${size}`, `--virtual-time-budget=${budget}`, '--dump-dom']);
}

/** Writes a PNG of the page at the window size `width`×`height`. */
export function screenshot(url, file, { width = 1280, height = 800, budget = 10000 } = {}) {
  return runChromium(url, [`--window-size=${width},${height}`, `--virtual-time-budget=${budget}`, `--screenshot=${file}`]);
}
