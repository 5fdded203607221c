// Headless Chromium over a page served by Vite's development server on 127.0.0.1, for what
// happy-dom cannot do: layout, real focus and scrolling, screenshots. Driven with playwright-core
// over the browser's own protocol: one browser per suite, a page of its own for every case.
// Tests that use it skip when no Chromium is installed.
//
// No wait here has a deadline of its own (timeouts 0): each ends on the page's signal, and a page
// that never gives it is ended by the test's timeout, which is the run's.
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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

const flags = [
  // Root in a container: no user namespaces for the sandbox, no GPU.
  '--no-sandbox',
  '--disable-gpu',
  '--disable-dev-shm-usage',
  // Only loopback is reachable: the browser's own calls home would only be refused.
  '--disable-quic',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--no-default-browser-check',
  // Layout and pictures as in the window: no scroll bars drawn over the page, one pixel per px.
  '--hide-scrollbars',
  '--force-device-scale-factor=1',
];

/**
 * A home and XDG folders for one browser, below a fresh temporary folder: Chromium writes its
 * crash reports and caches there, whatever profile it is given, and never into the user's own.
 */
function browserFolders() {
  const root = mkdtempSync(join(tmpdir(), 'parlune-chromium-'));
  const env = { ...process.env };
  for (const [name, sub] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_DATA_HOME', 'share'],
    ['XDG_STATE_HOME', 'state'],
  ]) {
    env[name] = join(root, sub);
    mkdirSync(env[name]);
  }
  return { env, remove: () => rmSync(root, { recursive: true, force: true }) };
}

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

/**
 * The page server and one browser for a suite, with one context whose cache the suite's pages
 * share (the page's modules are fetched once); `close()` ends both.
 *   result(path, {width, height, reducedMotion})   the JSON a page of its own writes into #result
 *   shot(path, file, options)                      a PNG of such a page once it marks itself ready
 */
export async function startBrowser() {
  const folders = browserFolders();
  const [server, browser] = await Promise.all([
    startPageServer(),
    chromium.launch({ executablePath: chromiumPath, args: flags, timeout: 0, env: folders.env }),
  ]).catch((err) => {
    folders.remove();
    throw err;
  });
  const context = await browser.newContext({ deviceScaleFactor: 1 });
  context.setDefaultTimeout(0);

  async function open(path, { width = 1280, height = 800, reducedMotion = 'no-preference' } = {}) {
    const page = await context.newPage();
    await page.setViewportSize({ width, height });
    await page.emulateMedia({ reducedMotion });
    // A script that fails outside the runner's own error handling gives no signal: end the wait with it.
    page.failed = new Promise((resolve, reject) => {
      page.on('pageerror', (err) => reject(new Error(`${path}: ${err.stack ?? err}`)));
      page.on('crash', () => reject(new Error(`${path}: the page crashed`)));
    });
    page.failed.catch(() => {});
    await page.goto(server.url(path), { waitUntil: 'load' });
    return page;
  }

  /** Waits for `signal` in the page unless the page fails first; closes the page after. */
  async function using(path, options, signal) {
    const page = await open(path, options);
    try {
      return await Promise.race([signal(page), page.failed]);
    } finally {
      await page.close();
    }
  }

  return {
    result: (path, options) =>
      using(path, options, async (page) => {
        const written = page.locator('#result:not(:empty)');
        await written.waitFor({ state: 'attached' });
        return JSON.parse(await written.textContent());
      }),
    shot: (path, file, options) =>
      using(path, options, async (page) => {
        await page.locator('html[data-ready="1"]').waitFor({ state: 'attached' });
        await page.screenshot({ path: file });
      }),
    async close() {
      await browser.close();
      await server.close();
      folders.remove();
    },
  };
}
