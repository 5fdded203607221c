// Runs one measurement of test/browser/robust-run.js in a page of `browser` (see chromium.js) and
// answers its result.
export function runCheck(browser, query) {
  return browser.result(`/test/browser/robust.html?${query}`);
}
