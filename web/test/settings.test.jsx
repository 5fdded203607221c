import { describe, it, expect } from 'vitest';
import { installFakeShell, reply, fail, deferred } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, click, text, button } from './render.js';

const stored = { libraryDir: '/home/u/Parlune Games', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: true };
const me = { user: { id: 'u1', displayName: 'Ada Lovelace', username: 'ada', online: true }, unread: 0, achievements: 12, points: 340 };

let shell;
let page;
let container;

async function open({ commands = {}, signed = false, loaded = true, language } = {}) {
  shell = installFakeShell({
    commands: { settings_get: stored, auth_status: signed, auth_logout: null, ...commands },
    api: { 'GET /api/launcher/me': reply(200, me) },
  });
  page = await loadPage({ hash: '#/settings', language });
  document.documentElement.classList.remove('reduce-motion');
  page.state.platformState.value = { platform: 'LINUX', version: '1.4.2', apiBase: 'https://api.parlune.test' };
  if (loaded) page.state.settingsState.value = { ...stored };
  await page.refreshAuth();
  shell.calls.length = 0;
  const { SettingsScreen } = await import('../src/screens/Settings.jsx');
  ({ container } = await show(<SettingsScreen />));
}

const saves = () => shell.callsOf('settings_set').map((a) => a.settings);
const toasts = () => page.state.toastList.value.map(({ kind, title }) => ({ kind, title }));
const switchOf = (key) => container.querySelector(`.switch[data-key="${key}"]`);


describe('settings screen', () => {
  it('shows nothing until the settings are loaded', async () => {
    await open({ loaded: false });
    expect(container.innerHTML).toBe('');
    page.state.settingsState.value = { ...stored };
    await flush();
    expect(container.querySelector('.settings')).not.toBe(null);
  });

  it('account signed in while the platform is out of reach and nothing is saved: signed in, with sign-out, not Sign in', async () => {
    await open({ signed: true });
    // What refreshAuth leaves when "/api/launcher/me" answers offline with nothing cached.
    page.state.currentUser.value = null;
    await flush();
    const card = container.querySelector('.panel--account');
    expect(text(card.querySelector('.account__line'))).toBe('Signed in – your profile shows once the platform can be reached');
    expect(button(card, 'Sign in')).toBe(null);
    expect(button(card, 'Sign out')).not.toBe(null);
  });

  it('the library folder card says that games already installed stay where they are', async () => {
    await open();
    expect(text(container.querySelector('.folder__note'))).toBe('Games already installed stay where they are; new installs go to this folder.');
  });

  it('a refused save in Czech shows the native text’s Czech form', async () => {
    await open({ commands: { settings_set: fail('Can’t use this folder: Permission denied (os error 13)') }, language: 'cs-CZ' });
    await click(switchOf('closeToTray'));
    expect(toasts()).toEqual([{ kind: 'err', title: 'Tuto složku nelze použít: Permission denied (os error 13)' }]);
  });

  it('account signed in: the user, the counts and sign-out', async () => {
    await open({ signed: true });
    expect(text(container.querySelector('.account__name'))).toBe('Ada Lovelace');
    expect(text(container.querySelector('.account__line'))).toBe('@ada · 🏆 12 · 340 pts');
    shell.on('auth_status', false);
    await click(button(container, 'Sign out'));
    expect(shell.commands()).toEqual(['auth_logout', 'auth_status']);
    expect(page.state.signedIn.value).toBe(false);
    expect(location.hash).toBe('#/store');
    expect(button(container, 'Sign in')).not.toBe(null);
  });

  it('a sign-out that leaves something behind says so, and the page is signed out all the same', async () => {
    const kept = 'Could not remove the saved sign-in, so the next start signs in again: Read-only file system (os error 30)';
    await open({ signed: true, commands: { auth_logout: fail(kept) } });
    shell.on('auth_status', false);
    await click(button(container, 'Sign out'));
    expect(toasts()).toEqual([{ kind: 'err', title: kept }]);
    expect(page.state.signedIn.value).toBe(false);
    expect(location.hash).toBe('#/store');
  });

  it('account signed out: sign in goes to the sign-in screen', async () => {
    await open();
    expect(container.querySelector('.account__user')).toBe(null);
    await click(button(container, 'Sign in'));
    expect(location.hash).toBe('#/login');
  });

  it('a language takes effect at once and is saved with the whole settings object, also when it is current', async () => {
    const answer = deferred();
    await open({ commands: { settings_set: () => answer.promise } });
    const english = container.querySelector('[data-lang="en"]');
    expect(english.classList.contains('seg__item--on')).toBe(true);
    await click(container.querySelector('[data-lang="cz"]'));
    expect(page.state.currentLang.value).toBe('cz');
    expect(container.querySelector('[data-lang="cz"]').classList.contains('seg__item--on')).toBe(true);
    expect(text(container.querySelector('.panel--language .panel__title'))).toBe('Jazyk');
    expect(saves()).toEqual([{ ...stored, lang: 'cz' }]);
    answer.resolve({ ...stored, lang: 'cz' });
    await flush();
    expect(page.state.settingsState.value.lang).toBe('cz');
    shell.on('settings_set', (a) => a.settings);
    await click(container.querySelector('[data-lang="cz"]'));
    expect(saves()).toEqual([
      { ...stored, lang: 'cz' },
      { ...stored, lang: 'cz' },
    ]);
  });

  it('a refused save becomes a toast; the stored value stays and the language stays as chosen', async () => {
    await open({ commands: { settings_set: fail('Permission denied (os error 13)') } });
    await click(container.querySelector('[data-lang="cz"]'));
    expect(toasts()).toEqual([{ kind: 'err', title: 'Permission denied (os error 13)' }]);
    expect(page.state.settingsState.value).toEqual(stored);
    expect(page.state.currentLang.value).toBe('cz');
  });

  it('the library folder: the dialog starts at the current folder; a chosen folder is saved', async () => {
    await open({ commands: { 'plugin:dialog|open': '/mnt/games' } });
    expect(text(container.querySelector('.folder__path'))).toBe('/home/u/Parlune Games');
    await click(button(container, 'Change…'));
    expect(shell.callsOf('plugin:dialog|open')).toEqual([{ directory: true, defaultPath: '/home/u/Parlune Games' }]);
    expect(saves()).toEqual([{ ...stored, libraryDir: '/mnt/games' }]);
    expect(text(container.querySelector('.folder__path'))).toBe('/mnt/games');
  });

  it.each([
    ['cancelled', null],
    ['failed', fail('no portal')],
  ])('a %s folder dialog sends nothing', async (_, answer) => {
    await open({ commands: { 'plugin:dialog|open': answer } });
    await click(button(container, 'Change…'));
    expect(shell.commands()).toEqual(['plugin:dialog|open']);
    expect(toasts()).toEqual([]);
  });

  it('"📁" opens the library folder, without a slug', async () => {
    await open();
    await click(button(container, '📁'));
    expect(shell.calls).toEqual([{ command: 'open_folder', args: {} }]);
  });

  it.each([
    ['autoUpdateGames', 'Update installed games automatically', false],
    ['closeToTray', 'Keep running in the tray when the window is closed', true],
    ['reduceMotion', 'Reduce animations', true],
  ])('the switch %s saves its new value', async (key, label, value) => {
    await open();
    const labels = [...container.querySelectorAll('.setting__label')].map(text);
    expect(labels).toEqual(['Update installed games automatically', 'Keep running in the tray when the window is closed', 'Reduce animations']);
    expect(switchOf(key).getAttribute('aria-label')).toBe(label);
    expect(switchOf(key).getAttribute('aria-checked')).toBe(String(!value));
    await click(switchOf(key));
    expect(saves()).toEqual([{ ...stored, [key]: value }]);
    expect(switchOf(key).getAttribute('aria-checked')).toBe(String(value));
    expect(switchOf(key).classList.contains('switch--on')).toBe(value);
  });

  it('reduce motion changes the class at once, before the save is answered, and keeps it when refused', async () => {
    const answer = deferred();
    await open({ commands: { settings_set: () => answer.promise } });
    await click(switchOf('reduceMotion'));
    expect(document.documentElement.classList.contains('reduce-motion')).toBe(true);
    expect(switchOf('reduceMotion').getAttribute('aria-checked')).toBe('false');
    answer.reject('Read-only file system (os error 30)');
    await flush();
    expect(toasts()).toEqual([{ kind: 'err', title: 'Read-only file system (os error 30)' }]);
    expect(document.documentElement.classList.contains('reduce-motion')).toBe(true);
    expect(page.state.settingsState.value.reduceMotion).toBe(false);
  });

  it('app version, the update check disabled while it runs, and the keyboard hint', async () => {
    const check = deferred();
    await open({ commands: { 'plugin:updater|check': () => check.promise } });
    expect(text(container.querySelector('.version__line'))).toBe('Parlune 1.4.2 · linux');
    expect(text(container.querySelector('.version__hint'))).toBe('↑↓←→ navigate · Enter open · Esc back · Ctrl+K search');
    const checkButton = button(container, 'Check for updates');
    await click(checkButton);
    expect(checkButton.getAttribute('aria-disabled')).toBe('true');
    await click(checkButton);
    expect(shell.commands()).toEqual(['plugin:updater|check']);
    check.resolve(null);
    await flush();
    expect(checkButton.hasAttribute('aria-disabled')).toBe(false);
    expect(toasts()).toEqual([{ kind: 'ok', title: 'You’re up to date' }]);
  });

  it('a manual check that finds an update offers it', async () => {
    await open({ commands: { 'plugin:updater|check': { version: '1.5.0', currentVersion: '1.4.2' } } });
    await click(button(container, 'Check for updates'));
    expect(page.state.pendingAppUpdate.value.version).toBe('1.5.0');
  });

  it('shows in Czech', async () => {
    await open({ language: 'cs-CZ' });
    expect([...container.querySelectorAll('.panel__title')].map(text)).toEqual(['Účet', 'Jazyk', 'Složka knihovny', 'Verze aplikace']);
  });
});
