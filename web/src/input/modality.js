// Which kind of input came last: the focus ring shows for focus moved by keys or a gamepad, never for
// the pointer's. The engine's own judgement (:focus-visible) does not count focus that a script
// moves after a click, so the page keeps its own: the document element carries `key-input` after
// a key or pad input and `pointer-input` after a pointer press.

export function noteInput(kind) {
  const root = document.documentElement.classList;
  const pointer = kind === 'pointer';
  root.toggle('pointer-input', pointer);
  root.toggle('key-input', !pointer);
}

export function installModalityTracking() {
  // Captured first, so the class is right before any handler moves the focus.
  window.addEventListener('keydown', () => noteInput('key'), true);
  window.addEventListener('pointerdown', () => noteInput('pointer'), true);
  window.addEventListener('mousedown', () => noteInput('pointer'), true);
}
