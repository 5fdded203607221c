// Headless Chromium over a page served by Vite's development server on 127.0.0.1, for what
// happy-dom cannot do: layout, real focus and scrolling, screenshots. Tests that use it skip when
// no Chromium is installed.
import { execFile, spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

const commonFlags = [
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
];

/** Runs headless Chromium with `args` on `url`; answers its standard output. */
export function runChromium(url, args, { timeout = 60000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'parlune-chromium-'));
  const all = [...commonFlags, `--user-data-dir=${profile}`, ...args, url];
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

/**
 * One headless Chromium for many pages, driven over the DevTools protocol on a pipe: starting a
 * browser costs more than showing a page. Answers {shoot(url, file, {width, height}), close()}.
 */
export async function openBrowser({ timeout = 60000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'parlune-chromium-'));
  const child = spawn(chromiumPath, [...commonFlags, `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  const pending = new Map();
  let nextId = 1;
  let gone = null;
  let buffer = '';
  child.stdio[4].on('data', (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const waiter = pending.get(message.id);
      if (!waiter) continue;
      pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
    }
  });
  child.on('exit', (code, signal) => {
    gone = new Error(`chromium ended (${code ?? signal})\n${stderr}`);
    for (const waiter of pending.values()) waiter.reject(gone);
    pending.clear();
  });
  const send = (method, params = {}, sessionId) => {
    if (gone) return Promise.reject(gone);
    const id = nextId++;
    child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
  };
  const evaluate = async (expression, sessionId) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };

  // The page has set data-ready, its fonts are in and no animation that ends is still running.
  const settled = `new Promise((resolve) => {
    const still = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
    const check = () => document.documentElement?.dataset.ready === '1' && !still()
      ? document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))
      : setTimeout(check, 20);
    check();
  })`;

  /**
   * Shows `url` in a tab of its own at `width`×`height` and writes a PNG of it to `file`. The tabs
   * share the HTTP cache, so the page's modules load once; the page keeps nothing else.
   */
  async function shoot(url, file, { width = 1280, height = 800 } = {}) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    try {
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false }, sessionId);
      await send('Page.enable', {}, sessionId);
      await send('Page.navigate', { url }, sessionId);
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${url} did not get ready in ${timeout} ms`)), timeout);
      });
      try {
        // The page may not have its document yet: ask again until it answers.
        await Promise.race([late, (async () => {
          for (;;) {
            try {
              return await evaluate(settled, sessionId);
            } catch (err) {
              if (!/context|destroyed|navigat/i.test(err.message)) throw err;
            }
          }
        })()]);
      } finally {
        clearTimeout(timer);
      }
      const { data } = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
      writeFileSync(file, Buffer.from(data, 'base64'));
    } finally {
      await send('Target.closeTarget', { targetId }).catch(() => {});
    }
  }

  async function close() {
    if (!gone) {
      await send('Browser.close').catch(() => {});
      await new Promise((resolve) => (gone ? resolve() : child.once('exit', resolve)));
    }
    rmSync(profile, { recursive: true, force: true });
  }

  return { shoot, close };
}
