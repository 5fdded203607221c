// The page's own tooltips: a tooltip belongs to its control and goes with it.
import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeShell } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, text } from './render.js';

const game = { slug: 'moon', title: 'Moon', coverUrl: null, coverGradient: '', glyph: 'M', builds: [] };
const prog = (phase, extra = {}) => ({ slug: 'moon', phase, received: 5, total: 10, bytesPerSec: 1, message: '', ...extra });

let page;
let container;
let delay;

beforeEach(async () => {
  vi.useFakeTimers();
  installFakeShell();
  page = await loadPage();
  const tooltips = await import('../src/services/tooltips.js');
  tooltips.installTooltips();
  delay = tooltips.tooltipDelay;
  page.handleInstallProgress(prog('downloading'));
  const { InstallButton } = await import('../src/components/InstallButton.jsx');
  ({ container } = await show(<InstallButton game={game} />));
});

const tip = () => document.querySelector('.tooltip:not([hidden])');
const hover = async (el) => {
  el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  await vi.advanceTimersByTimeAsync(delay);
};
const leave = async (el) => {
  el.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
  await flush();
};

describe('tooltips', () => {
  it('show the control’s title once the pointer rests on it, with the view’s own held back, and give it back on leaving', async () => {
    const pause = container.querySelector('.install__pause');
    await hover(pause);
    expect(text(tip())).toBe('Pause');
    expect(tip().getAttribute('role')).toBe('tooltip');
    expect(pause.hasAttribute('title')).toBe(false);
    await leave(pause);
    expect(tip()).toBe(null);
    expect(pause.getAttribute('title')).toBe('Pause');
  });

  it('go with their control: after Pause, no "Pause" over the new ✕, which keeps its own title', async () => {
    const pause = container.querySelector('.install__pause');
    await hover(pause);
    pause.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    pause.click();
    page.handleInstallProgress(prog('paused'));
    await flush();
    expect(container.querySelector('.install__pause')).toBe(null);
    expect(tip()).toBe(null);
    expect(document.querySelector('.tooltip')?.textContent ?? '').toBe('');
    const cancel = container.querySelector('.install__cancel');
    expect(cancel.getAttribute('title')).toBe('Cancel');
    await hover(cancel);
    expect(text(tip())).toBe('Cancel');
  });

  it('follow a title the control changes while the pointer is on it', async () => {
    const pause = container.querySelector('.install__pause');
    await hover(pause);
    pause.setAttribute('title', 'Pozastavit');
    await flush();
    expect(text(tip())).toBe('Pozastavit');
    expect(pause.hasAttribute('title')).toBe(false);
    await leave(pause);
    expect(pause.getAttribute('title')).toBe('Pozastavit');
  });
});
