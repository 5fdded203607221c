// Frames under happy-dom, which loads no frame pages: each frame gets a stand-in window that
// records what it is sent, and happy-dom's notice that it did not load the page is kept quiet.
import { beforeAll, afterAll } from 'vitest';

const frameWindows = new WeakMap();
const frames = { on: true };

/** Installs the stand-ins for the current test file; `frames.on = false` makes frames windowless. */
export function installFakeFrames() {
  const original = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
  const stderrWrite = process.stderr.write;
  beforeAll(() => {
    process.stderr.write = function (chunk, ...rest) {
      if (String(chunk).includes('Iframe page loading is disabled')) return true;
      return stderrWrite.call(this, chunk, ...rest);
    };
    Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
      configurable: true,
      get() {
        if (!frames.on) return null;
        if (!frameWindows.has(this)) {
          const win = { posted: [], postMessage: (message, origin) => win.posted.push({ message, origin }) };
          frameWindows.set(this, win);
        }
        return frameWindows.get(this);
      },
    });
  });
  afterAll(() => {
    process.stderr.write = stderrWrite;
    if (original) Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', original);
  });
  return frames;
}
