// Loads the page's modules afresh, as a page load would, with a given hash and browser language.
import { vi } from 'vitest';

export async function loadPage({ hash = '', language = 'en-US' } = {}) {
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
