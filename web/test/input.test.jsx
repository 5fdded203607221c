// The main window's input layer: keyboard rules, sections, the gamepad loop and the context-menu rule.
import { describe, it, expect, beforeEach, afterEach, beforeAll, afterAll, vi } from 'vitest';
import { installFakeShell, settle } from './fake-shell.js';
import { loadPage, removePageListeners } from './page.js';
import { useAttributeLayout, restoreLayout } from './layout.js';
import { installFakeFrames } from './frames.js';

installFakeFrames();

beforeAll(useAttributeLayout);
afterAll(restoreLayout);

let page;
let input;

async function openPage(hash = '#/store') {
  installFakeShell();
  page = await loadPage({ hash });
  page.router.installRouter();
  input = await import('../src/input/index.js');
  input.installInputHandlers();
  // One row of controls in the content area, a search field and a select above it.
  document.body.innerHTML = `
    <aside><button id="side" data-rect="0,100,100,30">Side</button></aside>
    <main>
      <input id="field" data-rect="120,0,300,30">
      <select id="choice" data-rect="440,0,100,30"><option>a</option></select>
      <textarea id="notes" data-rect="560,0,100,30"></textarea>
      <button id="a" data-rect="120,100,100,30">A</button>
      <button id="b" data-rect="240,100,100,30">B</button>
      <button id="c" data-rect="360,100,100,30">C</button>
      <button id="d" data-rect="480,100,100,30">D</button>
    </main>`;
  document.activeElement?.blur?.();
}

function press(target, key, mods = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  (typeof target === 'string' ? document.getElementById(target) : target).dispatchEvent(event);
  return event;
}

const focused = () => document.activeElement?.id ?? '';
// navigate() changes the hash at once; the route signal follows on the window's later hashchange.
const route = () => location.hash.replace(/^#/, '');
const showRoute = (r) => {
  location.hash = r;
  page.state.currentRoute.value = r;
};

afterEach(() => {
  removePageListeners();
  vi.useRealTimers();
});

describe('keyboard', () => {
  beforeEach(() => openPage('#/library'));

  it('Ctrl or Meta with K toggles the palette everywhere, fields included', () => {
    const cases = [
      ['a', { ctrlKey: true }, 'k'],
      ['field', { ctrlKey: true }, 'k'],
      ['choice', { metaKey: true }, 'K'],
      ['notes', { ctrlKey: true, shiftKey: true }, 'K'],
    ];
    for (const [target, mods, key] of cases) {
      const before = page.state.paletteOpen.value;
      const event = press(target, key, mods);
      expect(event.defaultPrevented, `${target} ${key}`).toBe(true);
      expect(page.state.paletteOpen.value).toBe(!before);
    }
  });

  it('Ctrl or Meta with 1 to 5 goes to the sections, from fields too', async () => {
    const cases = [
      ['1', 'a', '/store'],
      ['2', 'field', '/library'],
      ['3', 'choice', '/friends'],
      ['4', 'notes', '/downloads'],
      ['5', 'a', '/settings'],
    ];
    for (const [key, target, expected] of cases) {
      const event = press(target, key, { ctrlKey: true });
      await settle();
      expect(event.defaultPrevented).toBe(true);
      expect(route()).toBe(expected);
    }
    press('a', '2', { metaKey: true });
    await settle();
    expect(route()).toBe('/library');
    const six = press('a', '6', { ctrlKey: true });
    await settle();
    expect(six.defaultPrevented).toBe(false);
    expect(route()).toBe('/library');
  });

  it('"/" opens the palette outside fields and types a slash in them', () => {
    expect(press('field', '/').defaultPrevented).toBe(false);
    expect(page.state.paletteOpen.value).toBe(false);
    expect(press('a', '/').defaultPrevented).toBe(true);
    expect(page.state.paletteOpen.value).toBe(true);
    // Opening is not toggling.
    press('a', '/');
    expect(page.state.paletteOpen.value).toBe(true);
  });

  it('Escape closes the palette first, goes back outside fields and does nothing in them', async () => {
    page.state.paletteOpen.value = true;
    press('field', 'Escape');
    await settle();
    expect(page.state.paletteOpen.value).toBe(false);
    expect(route()).toBe('/library');
    press('field', 'Escape');
    await settle();
    expect(route()).toBe('/library');
    const entries = vi.spyOn(history, 'length', 'get').mockReturnValue(1);
    press('a', 'Escape');
    entries.mockRestore();
    // A history of one entry: back means the store.
    expect(route()).toBe('/store');
  });

  it('arrows: the caret in fields, focus moves elsewhere, the palette input keeps Up and Down', () => {
    const cases = [
      // [focused element, key, modifiers, palette open, prevented, focused after]
      ['field', 'ArrowLeft', {}, false, false, 'field'],
      ['field', 'ArrowRight', {}, false, false, 'field'],
      ['field', 'ArrowRight', { altKey: true }, false, false, 'field'],
      ['field', 'ArrowDown', {}, false, true, 'b'],
      ['choice', 'ArrowDown', {}, false, true, 'd'],
      ['notes', 'ArrowLeft', {}, false, false, 'notes'],
      ['field', 'ArrowDown', {}, true, false, 'field'],
      ['field', 'ArrowUp', {}, true, false, 'field'],
      ['a', 'ArrowRight', {}, false, true, 'b'],
      ['a', 'ArrowRight', { altKey: true }, false, false, 'a'],
      ['b', 'ArrowLeft', {}, false, true, 'a'],
      ['a', 'ArrowLeft', {}, false, true, 'side'],
      ['a', 'ArrowUp', {}, false, true, 'field'],
      ['a', 'ArrowUp', { ctrlKey: true }, false, true, 'field'],
    ];
    for (const [from, key, mods, open, prevented, to] of cases) {
      page.state.paletteOpen.value = open;
      document.getElementById(from).focus();
      const event = press(from, key, mods);
      expect(event.defaultPrevented, `${from} ${key} ${JSON.stringify(mods)}`).toBe(prevented);
      expect(focused(), `${from} ${key} ${JSON.stringify(mods)}`).toBe(to);
    }
  });

  it('the first arrow with nothing focused focuses the first control of the content area', () => {
    expect(focused()).toBe('');
    const event = press(document.body, 'ArrowDown');
    expect(event.defaultPrevented).toBe(true);
    expect(focused()).toBe('field');
  });

  it('other keys are left to the browser; the page keys too outside a grid', () => {
    for (const key of ['Enter', 'a', 'Tab', ' ', 'k', 'Home', 'End', 'PageUp', 'PageDown']) expect(press('a', key).defaultPrevented).toBe(false);
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('arrows from a progress bar that holds the focus go to its neighbours, not back to the top', () => {
    const bar = document.createElement('div');
    bar.id = 'bar';
    bar.tabIndex = -1;
    bar.setAttribute('data-focus-hold', '');
    bar.setAttribute('data-rect', '240,200,100,30');
    document.querySelector('main').append(bar);
    bar.focus();
    press(bar, 'ArrowUp');
    expect(focused()).toBe('b');
  });
});

describe('switchSection', () => {
  it.each([
    ['/store', +1, '/library'],
    ['/store', -1, '/settings'],
    ['/settings', +1, '/store'],
    ['/library?tab=owned', +1, '/friends'],
    ['/downloads', -1, '/friends'],
    ['/game/moon', +1, '/library'],
    ['/game/moon', -1, '/settings'],
    ['/search?q=x', +1, '/library'],
    ['/login', -1, '/settings'],
  ])('from %s by %i goes to %s', async (from, step, to) => {
    await openPage(`#${from}`);
    input.switchSection(step);
    await settle();
    expect(route()).toBe(to);
  });
});

describe('gamepad', () => {
  let pads;
  const frame = 16;

  function makePad(mapping = 'standard') {
    return { id: 'pad', index: 0, connected: true, mapping, axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
  }
  const hold = (pad, i, on = true) => {
    pad.buttons[i] = { pressed: on, value: on ? 1 : 0 };
  };
  const connect = () => window.dispatchEvent(new Event('gamepadconnected'));

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    await openPage('#/store');
    pads = [];
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => pads });
    document.documentElement.classList.remove('pad');
  });

  it('marks the document while a pad is connected and runs the loop only while a standard pad is there', () => {
    const pad = makePad();
    pads = [null, pad];
    connect();
    expect(document.documentElement.classList.contains('pad')).toBe(true);
    vi.advanceTimersByTime(frame * 5);
    expect(input.padLoopRunning()).toBe(true);
    pads = [];
    window.dispatchEvent(new Event('gamepaddisconnected'));
    expect(document.documentElement.classList.contains('pad')).toBe(false);
    vi.advanceTimersByTime(frame * 2);
    expect(input.padLoopRunning()).toBe(false);
    // The next connection starts it again.
    pads = [pad];
    connect();
    connect();
    expect(input.padLoopRunning()).toBe(true);
  });

  it('a stick at exactly 0.6 does nothing; beyond it the focus moves at once and again every 160 ms', () => {
    const pad = makePad();
    pads = [pad];
    document.getElementById('a').focus();
    pad.axes[0] = 0.6;
    connect();
    vi.advanceTimersByTime(500);
    expect(focused()).toBe('a');
    pad.axes[0] = 0.61;
    vi.advanceTimersByTime(frame);
    expect(focused()).toBe('b');
    // Frames come every 16 ms, so the frame 160 ms after a move is not yet past the repeat time.
    vi.advanceTimersByTime(160);
    expect(focused()).toBe('b');
    vi.advanceTimersByTime(frame);
    expect(focused()).toBe('c');
    vi.advanceTimersByTime(160);
    expect(focused()).toBe('c');
    vi.advanceTimersByTime(frame);
    expect(focused()).toBe('d');
    pad.axes[0] = 0;
    vi.advanceTimersByTime(1000);
    expect(focused()).toBe('d');
  });

  it.each([
    ['button 12', (p) => hold(p, 12), 'b', 'field'],
    ['button 13', (p) => hold(p, 13), 'field', 'b'],
    ['button 14', (p) => hold(p, 14), 'c', 'b'],
    ['button 15', (p) => hold(p, 15), 'b', 'c'],
    ['stick up', (p) => (p.axes[1] = -0.9), 'b', 'field'],
    ['stick left', (p) => (p.axes[0] = -0.7), 'c', 'b'],
  ])('%s moves the focus', (_name, push, from, to) => {
    const pad = makePad();
    pads = [pad];
    document.getElementById(from).focus();
    connect();
    push(pad);
    vi.advanceTimersByTime(frame);
    expect(focused()).toBe(to);
  });

  it('button 0 held across frames clicks the focused element once', () => {
    const pad = makePad();
    pads = [pad];
    const clicks = vi.fn();
    const a = document.getElementById('a');
    a.addEventListener('click', clicks);
    a.focus();
    connect();
    hold(pad, 0);
    vi.advanceTimersByTime(frame * 30);
    expect(clicks).toHaveBeenCalledTimes(1);
    hold(pad, 0, false);
    vi.advanceTimersByTime(frame * 2);
    hold(pad, 0);
    vi.advanceTimersByTime(frame * 2);
    expect(clicks).toHaveBeenCalledTimes(2);
  });

  it('button 1 closes the palette, else goes back; button 3 toggles the palette', async () => {
    const pad = makePad();
    pads = [pad];
    showRoute('/friends');
    connect();
    const tap = (i) => {
      hold(pad, i);
      vi.advanceTimersByTime(frame);
      hold(pad, i, false);
      vi.advanceTimersByTime(frame);
    };
    tap(3);
    expect(page.state.paletteOpen.value).toBe(true);
    tap(1);
    expect(page.state.paletteOpen.value).toBe(false);
    expect(route()).toBe('/friends');
    tap(3);
    tap(3);
    expect(page.state.paletteOpen.value).toBe(false);
    const back = vi.spyOn(history, 'back').mockImplementation(() => {});
    const entries = vi.spyOn(history, 'length', 'get').mockReturnValue(2);
    tap(1);
    expect(back).toHaveBeenCalledOnce();
    back.mockRestore();
    entries.mockRestore();
    for (const i of [2, 6, 7, 8, 9, 10, 11, 16]) tap(i);
    expect(page.state.paletteOpen.value).toBe(false);
    expect(route()).toBe('/friends');
  });

  it('the shoulder buttons switch sections from a game screen and wrap', async () => {
    const pad = makePad();
    pads = [pad];
    showRoute('/game/moon');
    connect();
    hold(pad, 5);
    vi.advanceTimersByTime(frame);
    expect(route()).toBe('/library');
    hold(pad, 5, false);
    showRoute('/game/moon');
    vi.advanceTimersByTime(frame);
    hold(pad, 4);
    vi.advanceTimersByTime(frame);
    expect(route()).toBe('/settings');
  });

  it('ignores a pad without the standard mapping and stops polling for it', () => {
    const pad = makePad('');
    pads = [pad];
    const clicks = vi.fn();
    document.getElementById('a').addEventListener('click', clicks);
    document.getElementById('a').focus();
    hold(pad, 0);
    hold(pad, 15);
    connect();
    vi.advanceTimersByTime(frame * 10);
    expect(clicks).not.toHaveBeenCalled();
    expect(focused()).toBe('a');
    expect(input.padLoopRunning()).toBe(false);
    // A standard pad next to it is used.
    const standard = makePad();
    hold(standard, 0);
    pads = [pad, standard];
    connect();
    vi.advanceTimersByTime(frame);
    expect(clicks).toHaveBeenCalledOnce();
  });
});

describe('context menu', () => {
  it('is kept on inputs and text areas and suppressed everywhere else', async () => {
    installFakeShell();
    await loadPage();
    const { installContextMenuRule } = await import('../src/input/index.js');
    installContextMenuRule();
    document.body.innerHTML = '<input id="i"><textarea id="t"></textarea><select id="s"></select><button id="b"></button><div id="d"><span id="in">x</span></div>';
    const menu = (id) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById(id).dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(['i', 't', 's', 'b', 'd', 'in'].map(menu)).toEqual([false, false, true, true, true, true]);
  });
});

describe('start-up wiring', () => {
  async function boot(hash, label) {
    document.body.innerHTML = '<div id="app"></div>';
    document.documentElement.className = '';
    installFakeShell({ label });
    page = await loadPage({ hash });
    await import('../src/main.jsx');
    await settle();
  }
  const menuSuppressed = () => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('app').dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('the main window gets the keyboard and the context-menu rule', async () => {
    await boot('#/store', 'main');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true }));
    expect(page.state.paletteOpen.value).toBe(true);
    expect(menuSuppressed()).toBe(true);
  });

  it('the player window gets the context-menu rule but no keyboard or gamepad handling', async () => {
    await boot('#/player?slug=moon&url=', 'player');
    const key = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true });
    window.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(false);
    expect(page.state.paletteOpen.value).toBe(false);
    window.dispatchEvent(new Event('gamepadconnected'));
    expect(document.documentElement.classList.contains('pad')).toBe(false);
    expect(menuSuppressed()).toBe(true);
    expect(document.querySelector('[data-testid="player-frame"]')).not.toBe(null);
  });
});
