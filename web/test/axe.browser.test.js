// @vitest-environment node
// Every screen checked with axe-core in headless Chromium, in English and in Czech, with the
// palette, the uninstall confirmation, toasts, offline and the player window.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';

const playerRoute = encodeURIComponent('/player?slug=moon-run&url=&gameId=id-moon-run&title=Moon Run');

// name → query of screens-run.js
const views = {
  store: 'route=/store',
  'store-offline-toasts': 'route=/store&toasts=1&offline=1',
  'store-signed-out': 'route=/store&signedOut=1',
  search: 'route=/search',
  game: 'route=/game/moon-run',
  'game-not-installed': 'route=/game/garden-of-bits',
  'game-uninstall': 'route=/game/moon-run&dialog=1',
  library: 'route=/library',
  'library-owned': `route=${encodeURIComponent('/library?tab=owned')}`,
  'library-wishlist': `route=${encodeURIComponent('/library?tab=wishlist')}`,
  'library-signed-out': `route=${encodeURIComponent('/library?tab=owned')}&signedOut=1`,
  friends: 'route=/friends',
  'friends-signed-out': 'route=/friends&signedOut=1',
  downloads: 'route=/downloads&progress=1',
  settings: 'route=/settings',
  login: 'route=/login&signedOut=1',
  palette: 'route=/store&palette=1',
  'palette-no-results': 'route=/store&palette=1&paletteQuery=zzz',
  player: `route=${playerRoute}&toasts=1`,
};
const languages = { en: 'en-US', cs: 'cs-CZ' };

const cases = Object.entries(languages).flatMap(([lang, browserLang]) =>
  Object.entries(views).map(([name, query]) => [`${name} (${lang})`, lang, `${query}&reduce=1&lang=${browserLang}`]),
);

let browser;
const results = {};

describe.skipIf(!chromiumPath)('axe-core over every screen', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    const queue = [...cases];
    await Promise.all(
      Array.from({ length: 4 }, async () => {
        while (queue.length) {
          const [key, , query] = queue.shift();
          results[key] = await browser.result(`/test/browser/axe.html?${query}`);
        }
      }),
    );
  });
  afterAll(() => browser?.close());

  it.each(cases)('%s has no violation', (key) => {
    const seen = results[key].violations.map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `  ${n.target}`).join('\n')}`);
    expect(seen).toEqual([]);
  });

  it.each(cases)('%s declares the language it shows', (key, lang) => {
    expect(results[key].lang).toBe(lang);
  });
});
