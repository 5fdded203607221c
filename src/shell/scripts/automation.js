// Test builds only: keeps every policy violation of the page, and every top-frame load the
// program refused (the program adds those), for the end-to-end tests.
(() => {
  'use strict';
  const seen = [];
  Object.defineProperty(window, '__automationViolations', { value: seen });
  Object.defineProperty(window, '__automationRefused', { value: [] });
  document.addEventListener(
    'securitypolicyviolation',
    (e) => seen.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    true,
  );
})();
