// Renders the page's frame, a screen or a component against the fake shell, with the page's
// modules loaded afresh (see page.js). Preact with signals updates the DOM after a macrotask:
// `tick()` waits for one.
import { render } from '@testing-library/preact';
import { h } from 'preact';
import { loadPage } from './page.js';
import { settle } from './fake-shell.js';

const macrotask = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Waits until rendered updates have reached the DOM and the effects they scheduled have run: a
 * macrotask for the render, then an animation frame and a macrotask for the effects (hooks run them
 * after the next paint), with the promise chains in between; and a macrotask more for what a
 * render of those effects puts off to a task of its own (a grid's first cards).
 */
export async function tick(ms = 0) {
  await settle();
  await macrotask(ms);
  await settle();
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  await macrotask();
  await settle();
  await macrotask();
  await settle();
}

/**
 * Waits until the page's router has taken the location's hash. happy-dom announces a hash change
 * from a real timer of its own, which fake time does not move: a test that types on after a
 * navigation must not race it.
 */
export async function routeTaken(state) {
  while (state.currentRoute.value !== state.routeFromHash(location.hash)) {
    await new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }));
  }
  await settle();
}

/** Loads the page and the frame's modules; `mount(component, props)` renders one of them. */
export async function loadFrame(options) {
  const page = await loadPage(options);
  page.router.installRouter();
  const modules = await Promise.all([
    import('../src/App.jsx'),
    import('../src/screens/routes.js'),
    import('../src/lib/caches.js'),
    import('../src/components/InstallButton.jsx'),
    import('../src/components/CommandPalette.jsx'),
    import('../src/components/TitleBar.jsx'),
    import('../src/components/Sidebar.jsx'),
  ]);
  const ui = Object.assign({}, ...modules);
  const mount = (component, props = {}) => render(h(component, props));
  return { ...page, ui, mount };
}

/** The visible text of an element: its text pieces joined by blanks, runs of white space as one. */
export function textOf(el) {
  if (!el) return '';
  const pieces = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) pieces.push(n.nodeValue);
  return pieces.join(' ').replace(/\s+/g, ' ').trim();
}
