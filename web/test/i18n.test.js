import { describe, it, expect } from 'vitest';
import { installFakeShell, settle } from './fake-shell.js';
import { loadPage } from './page.js';

describe('dictionaries', () => {
  it('hold the same keys in both languages', async () => {
    const { i18n } = await loadPage();
    expect(Object.keys(i18n.cz).sort()).toEqual(Object.keys(i18n.en).sort());
    expect(Object.keys(i18n.en)).toHaveLength(152);
    for (const [key, text] of Object.entries(i18n.cz)) expect(typeof text, key).toBe('string');
  });

  it('keep the typographic characters of the texts', async () => {
    const { i18n } = await loadPage();
    expect(i18n.en.search).toBe('Search games…');
    expect(i18n.en.upToDate).toBe('You’re up to date');
    expect(i18n.en.offline).toBe('Offline – showing saved data');
    expect(i18n.cz.keyboardHint).toBe('↑↓←→ pohyb · Enter otevřít · Esc zpět · Ctrl+K hledat');
    expect(i18n.cz.friendReq).toBe('ti poslal(a) žádost o přátelství');
  });

  it('put the platform domain into the texts that name it', async () => {
    const { i18n } = await loadPage();
    const d = i18n.platformDomain;
    expect(d).toBe('parlune.com');
    expect(i18n.en.profile).toBe(`Profile on ${d}`);
    expect(i18n.cz.profile).toBe(`Profil na ${d}`);
    // The sign-in screen names the host it opens.
    expect(i18n.en.signInLead).toBe(
      'We’ll open {host} in your browser. Confirm this code there – your password never touches the app.',
    );
    expect(i18n.cz.signInLead).toBe('Otevřeme {host} v prohlížeči. Potvrď tam tento kód – heslo do aplikace nikdy nezadáváš.');
  });
});

describe('translate', () => {
  it('uses the current language, then English, then nothing', async () => {
    const { translate, state, i18n } = await loadPage();
    expect(translate('store')).toBe('Store');
    state.currentLang.value = 'cz';
    expect(translate('store')).toBe('Obchod');
    delete i18n.cz.store;
    expect(translate('store')).toBe('Store');
    expect(translate('noSuchKey')).toBe('');
  });

  it('fills the first occurrence of each placeholder', async () => {
    const { translate, state, i18n } = await loadPage();
    expect(translate('sessionDone', { t: '5 min' })).toBe('Played 5 min');
    expect(translate('confirmUninstall', { g: 'Moon Runner' })).toBe(
      'Uninstall Moon Runner? Saved games inside the game folder will be deleted.',
    );
    state.currentLang.value = 'cz';
    expect(translate('sessionDone', { t: '1.5 h' })).toBe('Odehráno 1.5 h');
    expect(translate('sessionDone', { t: 0 })).toBe('Odehráno 0');
    // Values are plain text, never replacement patterns.
    expect(translate('sessionDone', { t: '$& $1' })).toBe('Odehráno $& $1');
    i18n.cz.sessionDone = '{t} {t}';
    expect(translate('sessionDone', { t: 'x' })).toBe('x {t}');
    expect(translate('store', { t: 'x' })).toBe('Obchod');
  });
});

describe('language choice', () => {
  it.each([
    ['cs-CZ', '', 'cz', 'cz'],
    ['CS', '', 'cz', 'cz'],
    ['cs-CZ', 'en', 'cz', 'en'],
    ['en-US', 'cz', 'en', 'cz'],
    ['cs-CZ', 'de', 'cz', 'cz'],
    ['de-DE', 'de', 'en', 'en'],
    ['sk-SK', '', 'en', 'en'],
  ])('browser %s with setting %j: %s at load, %s after start-up', async (language, lang, atLoad, expected) => {
    const shell = installFakeShell();
    shell.on('settings_get', { libraryDir: '/l', lang, closeToTray: false, reduceMotion: false, autoUpdateGames: true });
    const page = await loadPage({ language });
    expect(page.state.currentLang.value).toBe(atLoad);
    await page.startApp();
    expect(page.state.currentLang.value).toBe(expected);
  });

  it('follows the saved settings the same way', async () => {
    installFakeShell();
    const page = await loadPage({ language: 'cs-CZ' });
    const base = { libraryDir: '/l', closeToTray: false, reduceMotion: false, autoUpdateGames: true };
    await page.saveSettings({ ...base, lang: 'en' });
    expect(page.state.currentLang.value).toBe('en');
    await page.saveSettings({ ...base, lang: 'xx' });
    expect(page.state.currentLang.value).toBe('en');
    await page.saveSettings({ ...base, lang: 'cz' });
    expect(page.state.currentLang.value).toBe('cz');
    await settle();
  });
});

describe('native error texts', () => {
  // The page contract's list: the first column of the table under "## Error texts the page shows".
  async function contractTexts() {
    const { readFile } = await import('node:fs/promises');
    const { fileURLToPath } = await import('node:url');
    const { dirname, join } = await import('node:path');
    const doc = await readFile(join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs', 'page-api.md'), 'utf8');
    const section = doc.split('## Error texts the page shows')[1].split('\n## ')[0];
    return [...section.matchAll(/^\| "(.+?)" \|/gm)].map((m) => m[1]);
  }

  it('the page knows the Czech form of exactly the texts the contract lists', async () => {
    const { i18n } = await loadPage();
    const listed = await contractTexts();
    expect(listed.length).toBeGreaterThan(0);
    expect(i18n.errorTexts.map(([english]) => english)).toEqual(listed);
    for (const [english, czech] of i18n.errorTexts) {
      expect(czech, english).not.toBe(english);
      expect(czech.split('{}').length, english).toBe(english.split('{}').length);
    }
  });

  it.each([
    ['cs-CZ', 'Download failed: HTTP 416 Range Not Satisfiable', 'Stahování selhalo: HTTP 416 Range Not Satisfiable'],
    ['cs-CZ', 'Could not write the marker file .parlune: Read-only file system (os error 30)', 'Značkový soubor .parlune se nepodařilo zapsat: Read-only file system (os error 30)'],
    ['cs-CZ', 'Close the game first.', 'Nejdřív hru zavři.'],
    ['cs-CZ', 'Close the game first. Now', 'Close the game first. Now'],
    ['cs-CZ', 'No Linux build for this game yet', 'No Linux build for this game yet'],
    ['en-US', 'Download failed: HTTP 416 Range Not Satisfiable', 'Download failed: HTTP 416 Range Not Satisfiable'],
  ])('%s: "%s" reads "%s"', async (language, message, shown) => {
    const { i18n } = await loadPage({ language });
    expect(i18n.translateError(message)).toBe(shown);
  });
});
