// Links meant for a new tab (or clicked with Ctrl or Shift) open in the system's browser.
(() => {
  'use strict';
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((el) => typeof el.nodeName === 'string' && el.nodeName.toUpperCase() === 'A');
    if (!a || !a.href || (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey)) return;
    const url = new URL(a.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    window.__shell.invoke('plugin:opener|open_url', { url });
  });
})();
