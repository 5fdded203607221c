// An open layer (the palette, the uninstall confirmation) keeps the keys and the gamepad: Tab, the
// arrows and the pad stay among its controls, and nothing behind it takes the focus or is activated.
import { describe, it, expect, beforeAll, afterAll, vi } from 'vitest';
import { installFakeShell, reply, settle } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details, record, installedMap } from './games.js';
import { useBoxLayout, restoreLayout } from './layout.js';

const slug = 'moon-runner';

// Every element a visible box at the same place: the layers' rules, not the geometry, decide.
beforeAll(() => useBoxLayout('0,0,10,10'));
afterAll(restoreLayout);

async function openGame(extra = {}) {
  const shell = installFakeShell();
  shell.route('GET', `/api/launcher/games/${slug}`, reply(200, details(slug, extra)));
  const page = await loadFrame({ hash: `#/game/${slug}` });
  page.state.installedGames.value = installedMap([record(slug)]);
  const root = page.mount(page.ui.AppShell).container;
  (await import('../src/input/index.js')).installInputHandlers();
  await tick();
  return { page, root, shell };
}

function press(key, mods = {}, target = document.activeElement) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  (target ?? document.body).dispatchEvent(event);
  return event;
}

const uninstallButton = (root) => [...root.querySelectorAll('.installed-card button')].find((b) => textOf(b) === '🗑 Uninstall');

async function openConfirm() {
  const opened = await openGame();
  uninstallButton(opened.root).focus();
  uninstallButton(opened.root).click();
  await tick();
  const [yes, no] = opened.root.querySelectorAll('.dialog button');
  return { ...opened, yes, no };
}

async function openPalette() {
  const opened = await openGame();
  opened.root.querySelector('.wish').focus();
  opened.page.state.paletteOpen.value = true;
  await tick();
  await tick(20);
  return { ...opened, input: opened.root.querySelector('.palette__input') };
}

describe('the uninstall confirmation keeps the focus', () => {
  it('Tab and Shift+Tab go round its two buttons', async () => {
    const { yes, no } = await openConfirm();
    expect(document.activeElement).toBe(yes);
    const steps = [
      [{}, no],
      [{}, yes],
      [{ shiftKey: true }, no],
      [{ shiftKey: true }, yes],
    ];
    for (const [mods, want] of steps) {
      expect(press('Tab', mods).defaultPrevented).toBe(true);
      expect(document.activeElement).toBe(want);
    }
  });

  it('focus that lands behind it goes to its first control; the arrows never leave it', async () => {
    const { root, yes } = await openConfirm();
    root.querySelector('.wish').focus();
    expect(document.activeElement).toBe(yes);
    press('ArrowDown');
    expect(root.querySelector('.dialog').contains(document.activeElement)).toBe(true);
  });

  it('Escape closes it without leaving the game and gives the focus back to Uninstall', async () => {
    const { root } = await openConfirm();
    const back = vi.spyOn(history, 'back');
    press('Escape');
    await tick();
    expect(root.querySelector('.dialog')).toBe(null);
    expect(back).not.toHaveBeenCalled();
    expect(location.hash).toBe(`#/game/${slug}`);
    expect(document.activeElement).toBe(uninstallButton(root));
    back.mockRestore();
  });
});

describe('the palette keeps the focus', () => {
  it('Tab, Shift+Tab and the arrows keep it in the palette, and Enter opens nothing behind it', async () => {
    const { root, input, shell } = await openPalette();
    expect(document.activeElement).toBe(input);
    for (const mods of [{}, { shiftKey: true }]) {
      expect(press('Tab', mods).defaultPrevented).toBe(true);
      expect(document.activeElement).toBe(input);
    }
    press('ArrowDown');
    expect(document.activeElement).toBe(input);
    // Focus put behind the palette by other means comes back to its input.
    const play = root.querySelector('.install__btn--play');
    play.focus();
    expect(document.activeElement).toBe(input);
    // An Enter aimed at a control behind it is held back.
    const enter = press('Enter', {}, play);
    expect(enter.defaultPrevented).toBe(true);
    await tick();
    expect(shell.callsOf('launch')).toEqual([]);
  });

  it('an arrow with the focus nowhere goes to the palette, not to the content behind it', async () => {
    const { input } = await openPalette();
    input.blur();
    expect(document.activeElement).toBe(document.body);
    press('ArrowDown', {}, document.body);
    expect(document.activeElement).toBe(input);
  });
});

describe('the enlarged screenshot', () => {
  const shots = ['https://cdn.test/1.png', 'https://cdn.test/2.png', 'https://cdn.test/3.png'];
  const big = (root) => root.querySelector('.lightbox img')?.getAttribute('src') ?? null;

  async function enlarge(i) {
    const opened = await openGame({ screenshots: shots });
    const thumbs = [...opened.root.querySelectorAll('.shots__item')];
    thumbs[i].focus();
    thumbs[i].click();
    await tick();
    return { ...opened, thumbs };
  }

  it('takes the focus; left and right go through the screenshots and stop at the ends', async () => {
    const { root } = await enlarge(1);
    expect(document.activeElement).toBe(root.querySelector('.lightbox'));
    const steps = [
      ['ArrowRight', shots[2]],
      ['ArrowRight', shots[2]],
      ['ArrowLeft', shots[1]],
      ['ArrowLeft', shots[0]],
      ['ArrowLeft', shots[0]],
      ['ArrowDown', shots[0]],
    ];
    for (const [key, want] of steps) {
      press(key);
      await tick();
      expect(big(root), key).toBe(want);
      expect(document.activeElement).toBe(root.querySelector('.lightbox'));
    }
  });

  it('Escape closes it on the game page and gives the focus to the thumbnail of the picture shown', async () => {
    const { root, thumbs } = await enlarge(0);
    const back = vi.spyOn(history, 'back');
    press('ArrowRight');
    await tick();
    press('Escape');
    await tick();
    expect(root.querySelector('.lightbox')).toBe(null);
    expect(back).not.toHaveBeenCalled();
    expect(location.hash).toBe(`#/game/${slug}`);
    expect(document.activeElement).toBe(thumbs[1]);
    back.mockRestore();
  });

  describe('with a gamepad', () => {
    let pad;
    async function advance(ms) {
      await settle();
      await vi.advanceTimersByTimeAsync(ms);
      await settle();
    }
    async function tap(i) {
      pad.buttons[i] = { pressed: true, value: 1 };
      await advance(16);
      pad.buttons[i] = { pressed: false, value: 0 };
      await advance(200);
    }
    async function enlargeWithPad(i) {
      const opened = await enlarge(i);
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
      pad = { id: 'pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
      Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => [pad] });
      window.dispatchEvent(new Event('gamepadconnected'));
      return opened;
    }

    it('the d-pad goes through the screenshots and B closes it onto its thumbnail', async () => {
      const { root, thumbs } = await enlargeWithPad(0);
      const back = vi.spyOn(history, 'back');
      await tap(15);
      expect(big(root)).toBe(shots[1]);
      await tap(15);
      expect(big(root)).toBe(shots[2]);
      await tap(14);
      expect(big(root)).toBe(shots[1]);
      await tap(1);
      expect(root.querySelector('.lightbox')).toBe(null);
      expect(back).not.toHaveBeenCalled();
      expect(document.activeElement).toBe(thumbs[1]);
      back.mockRestore();
    });

    it('A closes it and never swaps the picture', async () => {
      const { root, thumbs } = await enlargeWithPad(2);
      await tap(0);
      expect(root.querySelector('.lightbox')).toBe(null);
      expect(document.activeElement).toBe(thumbs[2]);
      await tap(0);
      // A on the thumbnail opens its own picture again.
      expect(big(root)).toBe(shots[2]);
    });
  });
});
