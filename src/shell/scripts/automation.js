// Test builds only: keeps every policy violation of the page for the end-to-end tests.
(() => {
  'use strict';
  const seen = [];
  Object.defineProperty(window, '__automationViolations', { value: seen });
  document.addEventListener(
    'securitypolicyviolation',
    (e) => seen.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    true,
  );
})();
