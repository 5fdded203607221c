// Shared by every happy-dom test file: each test starts from a clean page, whatever the one before
// left behind (a mounted tree, listeners, fake timers, a shell, a route).
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/preact';
import { removePageListeners } from './page.js';

// Files that run in plain Node (the build's test) have no page to reset.
const page = typeof window !== 'undefined';

// The page's modules, compiled here, outside any test's time limit: on a loaded machine the first
// compile of the whole graph takes seconds, which is not what the first test of a file measures.
// Tests load them afresh (page.js), from the compiled copies.
if (page) {
  await Promise.all([
    import('../src/App.jsx'),
    import('../src/screens/routes.js'),
    import('../src/services/index.js'),
    import('../src/components/CommandPalette.jsx'),
    import('../src/player/PlayerView.jsx'),
    import('../src/input/index.js'),
  ]);

  beforeEach(() => {
    // No route from the last test: a hash set without an event reaching anyone.
    history.replaceState(null, '', `${location.pathname}${location.search}`);
  });

  afterEach(() => {
    cleanup();
    removePageListeners();
    vi.clearAllTimers();
    vi.useRealTimers();
    delete window.__shell;
    document.body.innerHTML = '';
    document.documentElement.className = '';
  });
}
