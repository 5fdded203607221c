// Elements marked data-drag-region move the window; a double click toggles maximize.
// Only the marked element itself counts, so buttons inside a title bar stay buttons.
(() => {
  'use strict';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    const command = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    window.__shell.invoke(command).catch(() => {});
  });
})();
