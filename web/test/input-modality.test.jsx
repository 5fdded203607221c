// The input layer notes which kind of input came last, for the focus ring: keys and the gamepad
// mark the document `key-input`, a pointer press `pointer-input`.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell } from './fake-shell.js';
import { loadPage } from './page.js';

const frame = 16;
const classes = () => ['key-input', 'pointer-input'].filter((c) => document.documentElement.classList.contains(c));

let pads;
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  installFakeShell();
  const page = await loadPage({ hash: '#/store' });
  page.router.installRouter();
  const input = await import('../src/input/index.js');
  input.installInputHandlers();
  document.documentElement.classList.remove('key-input', 'pointer-input', 'pad');
  document.body.innerHTML = '<main><button id="a">A</button><button id="b">B</button></main>';
  pads = [];
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => pads });
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const pointer = (type) => document.getElementById('a').dispatchEvent(new Event(type, { bubbles: true }));
const key = (name) => document.getElementById('a').dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));

describe('input modality', () => {
  it('follows the last of key, pointer and pad input', () => {
    expect(classes()).toEqual([]);
    pointer('pointerdown');
    expect(classes()).toEqual(['pointer-input']);
    key('ArrowDown');
    expect(classes()).toEqual(['key-input']);
    pointer('mousedown');
    expect(classes()).toEqual(['pointer-input']);

    // A pad's direction counts as key input; a pad merely connected does not.
    const pad = { id: 'pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    pads = [pad];
    window.dispatchEvent(new Event('gamepadconnected'));
    vi.advanceTimersByTime(frame * 3);
    expect(classes()).toEqual(['pointer-input']);
    pad.buttons[13] = { pressed: true, value: 1 };
    vi.advanceTimersByTime(frame * 2);
    expect(classes()).toEqual(['key-input']);
  });

  it('a pad button that acts counts too', () => {
    const pad = { id: 'pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    pads = [pad];
    window.dispatchEvent(new Event('gamepadconnected'));
    pointer('pointerdown');
    pad.buttons[0] = { pressed: true, value: 1 };
    vi.advanceTimersByTime(frame * 2);
    expect(classes()).toEqual(['key-input']);
  });
});
