// The whole page over the sample shell, then one measurement of what the browser draws, written
// into #result (URI-encoded JSON). Query keys: check (the name of a measurement below), route.
import { installSampleShell } from './sample.js';

const params = new URLSearchParams(location.search);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const height = (el) => el.getBoundingClientRect().height;

async function show(route) {
  location.hash = `#${route}`;
  await wait(400);
}

const outline = () => {
  const el = document.activeElement;
  return { focused: el?.className ?? null, outline: getComputedStyle(el).outlineStyle };
};
const arrow = (key) => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

const checks = {
  // The ring after focus moved by the arrows once the pointer had set the focus, and none for the
  // pointer's own focus. A click leaves the engine counting the focus as not visible; focusVisible
  // false puts it in that state, as untrusted events cannot.
  async focus() {
    const [first, second] = $$('.game-card');
    const press = (el) => {
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      el.focus({ focusVisible: false });
    };
    press(first);
    const pointer = outline();
    arrow('ArrowRight');
    const keys = outline();
    press(second);
    const pointerAgain = outline();
    arrow('ArrowLeft');
    const keysAgain = outline();
    return { pointer, keys, pointerAgain, keysAgain, second: second.className };
  },

  // The fill of every kind of bar is as high as its track.
  async bars(shell) {
    shell.emit('install-progress', { slug: 'star-courier', phase: 'downloading', received: 510000, total: 879000, bytesPerSec: 1000, message: '' });
    await show('/downloads');
    const downloads = $$('.dl-row .bar').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    await show('/game/moon-run');
    const achievements = $$('.ach .bar').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    const progress = $$('.bar--progress').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    return { downloads, achievements, progress };
  },
};

const out = {};
try {
  const shell = installSampleShell({ reduceMotion: true });
  location.hash = `#${params.get('route') ?? '/store'}`;
  await import('../../src/main.jsx');
  await wait(300);
  // Geometry without motion: a page dumped headless renders no frames.
  const still = document.createElement('style');
  still.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
  document.head.append(still);
  Object.assign(out, await checks[params.get('check')](shell));
} catch (err) {
  out.error = String(err?.stack ?? err);
}
document.getElementById('result').textContent = encodeURIComponent(JSON.stringify(out));
