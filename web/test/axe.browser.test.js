// @vitest-environment node
// Every screen checked with axe-core in headless Chromium, in English and in Czech, with the
// palette, the uninstall confirmation, toasts, offline, downloads under way and the player window.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';

const playerRoute = encodeURIComponent('/player?slug=moon-run&url=&gameId=id-moon-run&title=Moon Run');

// One page for each set of views of axe-run.js, with the query of screens-run.js it starts from.
const sets = {
  'signed-in': 'route=/store&toasts=1&offline=1&progress=1',
  'signed-out': 'route=/store&signedOut=1',
  player: `route=${playerRoute}&toasts=1`,
};
const languages = { en: 'en-US', cs: 'cs-CZ' };

let browser;
const results = {};

describe.skipIf(!chromiumPath)('axe-core over every screen', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    const pages = Object.entries(languages).flatMap(([lang, browserLang]) =>
      Object.entries(sets).map(([set, query]) => async () => {
        const views = await browser.result(`/test/browser/axe.html?${query}&views=${set}&reduce=1&lang=${browserLang}`);
        Object.assign((results[lang] ??= {}), views);
      }),
    );
    await Promise.all(pages.map((page) => page()));
  });
  afterAll(() => browser?.close());

  const views = ['store', 'search', 'game', 'game-uninstall', 'game-not-installed', 'library', 'library-owned', 'library-wishlist', 'friends', 'downloads', 'settings', 'palette', 'palette-no-results', 'store-signed-out', 'library-signed-out', 'friends-signed-out', 'login', 'player'];
  const cases = Object.keys(languages).flatMap((lang) => views.map((view) => [`${view} (${lang})`, lang, view]));

  it.each(cases)('%s has no violation', (_, lang, view) => {
    const seen = results[lang][view].violations.map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `  ${n.target}`).join('\n')}`);
    expect(seen).toEqual([]);
  });

  it.each(cases)('%s declares the language it shows', (_, lang, view) => {
    expect(results[lang][view].lang).toBe(lang);
  });
});
