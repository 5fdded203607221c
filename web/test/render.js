// Rendering a screen of a freshly loaded page, and waiting for what it shows, also under fake
// timers (screen.js waits for real frames).
import { vi } from 'vitest';
import { render, cleanup } from '@testing-library/preact';
import { settle } from './fake-shell.js';
import { tick } from './screen.js';

export { cleanup };

/**
 * Lets the shell's answers arrive and Preact draw them and run its effects (they run after the
 * next frame). Under fake timers only the timers due now run; a test that needs the effects
 * advances the time itself.
 */
export async function flush() {
  if (!vi.isFakeTimers()) return tick();
  await settle();
  await vi.advanceTimersByTimeAsync(0);
  await settle();
}

/** Renders a component and waits until its first answers are shown. */
export async function show(vnode) {
  const result = render(vnode);
  await flush();
  return result;
}

/** The text of an element with its white space collapsed. */
export function text(el) {
  return (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
}

/** Clicks an element and waits for what follows. */
export async function click(el) {
  if (!el) throw new Error('nothing to click');
  el.click();
  await flush();
}

/** Types a value into an input, as one change. */
export function typeInto(input, value) {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

/** The button whose text (collapsed) is exactly `label`. */
export function button(container, label) {
  return [...container.querySelectorAll('button')].find((b) => text(b) === label) ?? null;
}
