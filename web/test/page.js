// Loads the page's modules afresh, as a page load would, with a given hash and browser language.
// The listeners an earlier load put on the window and document are taken away first, so an old
// page never reacts to a later test's events.
import { vi } from 'vitest';

const added = [];

function record(target) {
  if (target.__recording) return;
  const add = target.addEventListener.bind(target);
  target.addEventListener = (type, listener, options) => {
    added.push({ target, type, listener, options });
    return add(type, listener, options);
  };
  target.__recording = true;
}

// The page's own watchers of the whole document (the focus keeper) go with its listeners.
const observers = [];
if (typeof window !== 'undefined' && !window.MutationObserver.__recording) {
  const Base = window.MutationObserver;
  window.MutationObserver = class extends Base {
    static __recording = true;
    observe(target, options) {
      if (target === document || target === document.documentElement) observers.push(this);
      return super.observe(target, options);
    }
  };
}

export function removePageListeners() {
  for (const { target, type, listener, options } of added.splice(0)) target.removeEventListener(type, listener, options);
  for (const observer of observers.splice(0)) observer.disconnect();
}

export async function loadPage({ hash = '', language = 'en-US' } = {}) {
  removePageListeners();
  record(window);
  record(document);
  vi.resetModules();
  Object.defineProperty(window.navigator, 'language', { value: language, configurable: true });
  window.location.hash = hash;
  const [state, i18n, formats, router, toasts, services] = await Promise.all([
    import('../src/state.js'),
    import('../src/i18n.js'),
    import('../src/formats.js'),
    import('../src/router.js'),
    import('../src/toasts.js'),
    import('../src/services/index.js'),
  ]);
  return { state, i18n, formats, router, toasts, ...services, services };
}
