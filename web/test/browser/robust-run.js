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

const checks = {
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
