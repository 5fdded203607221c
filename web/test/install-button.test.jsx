import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details, record, progress, installedMap } from './games.js';

const slug = 'moon-runner';
const meta = { coverUrl: null, coverGradient: details(slug).coverGradient, glyph: 'M', title: 'Moon Runner' };
const desktopOnly = details(slug, { builds: [{ id: 'w', platform: 'WINDOWS', version: '1', sizeBytes: 5 }] });
const browserOnly = { ...desktopOnly, webUrl: 'https://play.parlune.com/moon/' };

let shell;
let page;
beforeEach(async () => {
  shell = installFakeShell();
  page = await loadFrame();
});

function setState({ installed, job, running, update, paused }) {
  const s = page.state;
  if (installed) s.installedGames.value = installedMap([record(slug)]);
  if (job) s.installProgress.value = new Map([[slug, job]]);
  if (running) s.runningGames.value = new Set([slug]);
  if (update) s.gameUpdates.value = new Map([[slug, update]]);
  if (paused !== undefined) s.pausedDownloads.value = new Map([[slug, paused]]);
}

// The first rule that applies decides: each row is a state, what the button says and what a click does.
const cases = [
  {
    name: 'downloading with a known total',
    state: { installed: true, running: true, job: progress(slug, 'downloading', { received: 50, total: 200, bytesPerSec: 1048576 }) },
    bar: { text: 'Downloading 25 % · 1.0 MB/s', fill: '25%', phase: 'downloading' },
    click: '.install__pause',
    command: ['install_pause', { slug }],
  },
  {
    name: 'downloading before the total is known',
    state: { job: progress(slug, 'downloading', { received: 50, bytesPerSec: 10 }) },
    bar: { text: 'Downloading', fill: '0%', phase: 'downloading' },
  },
  {
    name: 'downloading past the total',
    state: { job: progress(slug, 'downloading', { received: 300, total: 200, bytesPerSec: 0 }) },
    bar: { text: 'Downloading 100 % · 0 B/s', fill: '100%', phase: 'downloading' },
  },
  { name: 'queued', state: { job: progress(slug, 'queued') }, bar: { text: 'Starting…', fill: '2%', phase: 'queued' } },
  { name: 'verifying', state: { job: progress(slug, 'verifying') }, bar: { text: 'Verifying', fill: '100%', phase: 'verifying' } },
  { name: 'extracting', state: { job: progress(slug, 'extracting') }, bar: { text: 'Unpacking', fill: '100%', phase: 'extracting' } },
  {
    name: 'running, with an update waiting',
    state: { installed: true, running: true, update: '2.0', job: progress(slug, 'done') },
    label: '● Playing',
    disabled: true,
  },
  {
    name: 'installed with an update',
    state: { installed: true, update: '1.1' },
    label: '⟳ Update · v1.1',
    command: ['install', { slug, meta }],
  },
  { name: 'installed', state: { installed: true }, label: '▶ Play', command: ['launch', { slug }] },
  {
    name: 'a partial download',
    state: { paused: 4096 },
    label: '⏵ Resume',
    cancel: true,
    command: ['install', { slug, meta }],
  },
  { name: 'a paused job', state: { job: progress(slug, 'paused') }, label: '⏵ Resume', cancel: true },
  {
    name: 'a failed job whose partial file stays',
    state: { job: progress(slug, 'error', { message: 'disk full' }), paused: 10 },
    label: '⏵ Resume',
    cancel: true,
  },
  {
    name: 'a failed job without a partial file',
    state: { job: progress(slug, 'error') },
    label: '⬇ Install 1.0 MB',
    command: ['install', { slug, meta }],
  },
  { name: 'a cancelled job', state: { job: progress(slug, 'cancelled') }, label: '⬇ Install 1.0 MB' },
  { name: 'a build for this platform', state: {}, label: '⬇ Install 1.0 MB', size: '1.0 MB' },
  {
    name: 'only a browser game here',
    game: browserOnly,
    state: {},
    label: '▶ Play in browser',
    command: ['open_player', { slug, url: 'https://play.parlune.com/moon/', gameId: 'id-moon-runner', title: 'Moon Runner', lang: 'en' }],
  },
  { name: 'nothing for this platform', game: desktopOnly, state: {}, label: 'Not available for your system yet', disabled: true },
  {
    name: 'a game carrying no builds',
    game: { slug, title: 'Moon Runner', coverUrl: null, coverGradient: meta.coverGradient, glyph: 'M' },
    state: {},
    label: 'Not available for your system yet',
    disabled: true,
  },
];

describe('InstallButton', () => {
  it.each(cases)('$name', async (c) => {
    setState(c.state);
    const { container } = page.mount(page.ui.InstallButton, { game: c.game ?? details(slug) });
    await tick();
    if (c.bar) {
      const bar = container.querySelector('.install__bar');
      expect(bar.classList.contains(`install__bar--${c.bar.phase}`)).toBe(true);
      expect(textOf(container.querySelector('.install__label'))).toBe(c.bar.text);
      expect(container.querySelector('.install__fill').style.width).toBe(c.bar.fill);
      expect(container.querySelector('.install__pause') !== null).toBe(c.bar.phase === 'downloading');
      expect(container.querySelector('.install__btn')).toBe(null);
    } else {
      const button = container.querySelector('.install__btn');
      expect(textOf(button)).toBe(c.label);
      // Inert: disabled, or (Playing, which keeps the focus of Play) marked so and doing nothing.
      expect(button.disabled || button.getAttribute('aria-disabled') === 'true').toBe(!!c.disabled);
      if (c.disabled) {
        const before = shell.calls.length;
        fireEvent.click(button);
        await tick();
        expect(shell.calls.slice(before).filter((call) => call.command !== 'api')).toEqual([]);
      }
      expect(container.querySelector('.install__cancel') !== null).toBe(!!c.cancel);
      if (c.size) expect(textOf(button.querySelector('.install__size'))).toBe(c.size);
    }
    if (c.command) {
      const before = shell.calls.length;
      fireEvent.click(container.querySelector(c.click ?? '.install__btn'));
      await tick();
      expect(shell.calls.slice(before).filter((call) => call.command !== 'api')).toEqual([
        { command: c.command[0], args: c.command[1] },
      ]);
    }
  });

  it('the "✕" beside Resume cancels the job', async () => {
    setState({ paused: 4096 });
    const { container } = page.mount(page.ui.InstallButton, { game: details(slug) });
    await tick();
    expect(container.querySelector('.install__cancel').title).toBe('Cancel');
    fireEvent.click(container.querySelector('.install__cancel'));
    await tick();
    expect(shell.callsOf('install_cancel')).toEqual([{ slug }]);
  });

  it('follows the job as its progress arrives, then offers Play', async () => {
    const { container } = page.mount(page.ui.InstallButton, { game: details(slug), big: true });
    await tick();
    expect(container.querySelector('.install').classList.contains('install--big')).toBe(true);
    fireEvent.click(container.querySelector('.install__btn'));
    await tick();
    expect(textOf(container.querySelector('.install__label'))).toBe('Starting…');
    page.handleInstallProgress(progress(slug, 'downloading', { received: 512, total: 1024, bytesPerSec: 2048 }));
    await tick();
    expect(textOf(container.querySelector('.install__label'))).toBe('Downloading 50 % · 2 KB/s');
    shell.on('installed_list', { installed: [record(slug)], paused: [] });
    page.handleInstallProgress(progress(slug, 'done'));
    await tick();
    expect(textOf(container.querySelector('.install__btn'))).toBe('▶ Play');
  });
});
