// Answers that arrive after the user has moved on: an older search, a palette query already
// cleared or replaced, a settings save overtaken by the next change, an older visit of a game page
// or the library, and answers held for an account that has signed out.
import { describe, it, expect, afterEach, vi } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply, deferred } from './fake-shell.js';
import { loadFrame, tick, textOf, routeTaken } from './screen.js';
import { loadPage } from './page.js';
import { show, flush } from './render.js';
import { summary } from './games.js';

const catalog = (...slugs) => reply(200, { games: slugs.map((s) => summary(s)), total: slugs.length, genres: [] });

/** Routes every catalogue request to a deferred answer the test settles, by path. */
function holdCatalog(shell) {
  const pending = new Map();
  const invoke = window.__shell.invoke;
  window.__shell.invoke = (command, args) => {
    if (command !== 'api' || !args.path.startsWith('/api/launcher/catalog')) return invoke(command, args);
    shell.calls.push({ command, args });
    const d = deferred();
    pending.set(args.path, d);
    return d.promise;
  };
  return pending;
}

/** Answers every request of one route with a deferred answer the test settles, in the order asked. */
function holdRoute(shell, method, path) {
  const answers = [];
  shell.route(method, path, () => {
    const d = deferred();
    answers.push(d);
    return d.promise;
  });
  return answers;
}

describe('search screen', () => {
  it('an answer to an older route arriving last does not replace the newer result', async () => {
    const shell = installFakeShell();
    const page = await loadFrame({ hash: '#/search?q=moo' });
    const pending = holdCatalog(shell);
    const root = page.mount(page.ui.AppShell).container;
    await tick();
    window.location.hash = '/search?q=moon';
    await routeTaken(page.state);
    await tick();
    pending.get('/api/launcher/catalog?q=moon').resolve(catalog('moon-runner'));
    await tick();
    pending.get('/api/launcher/catalog?q=moo').resolve(catalog('moody', 'smooth', 'moose'));
    await tick();
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Moon Runner']);
    expect(textOf(root.querySelector('.search__total'))).toBe('1 results');
  });
});

describe('command palette', () => {
  afterEach(() => vi.useRealTimers());

  async function openPalette() {
    vi.useFakeTimers();
    const shell = installFakeShell();
    const page = await loadFrame({ hash: '#/store' });
    const pending = holdCatalog(shell);
    page.state.paletteOpen.value = true;
    const view = page.mount(page.ui.CommandPalette);
    await vi.advanceTimersByTimeAsync(0);
    const input = view.container.querySelector('.palette__input');
    const type = async (value, ms = 140) => {
      fireEvent.input(input, { target: { value } });
      await vi.advanceTimersByTimeAsync(ms);
    };
    const labels = () => [...view.container.querySelectorAll('.palette__label')].map(textOf);
    return { pending, type, labels };
  }

  it.each([
    ['emptied', '', ['Library', 'Friends', 'Downloads', 'Disk usage', 'Settings', 'Čeština']],
    ['replaced', 'zz', []],
  ])('hits of a query answered after it was %s do not show', async (_, next, expected) => {
    const { pending, type, labels } = await openPalette();
    await type('moon');
    await type(next);
    if (next) pending.get('/api/launcher/catalog?q=zz').resolve(catalog());
    pending.get('/api/launcher/catalog?q=moon').resolve(catalog('moon-runner'));
    await vi.advanceTimersByTimeAsync(0);
    expect(labels()).toEqual(expected);
  });
});

describe('settings screen', () => {
  const stored = { libraryDir: '/home/u/Parlune Games', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: true };

  /** Answers the saves one by one, in the order they were sent, including those each answer lets through. */
  async function answerInTurn(saves) {
    for (let i = 0; i < saves.length; i++) {
      saves[i].answer();
      await flush();
    }
  }

  async function openSettings() {
    const saves = [];
    const shell = installFakeShell({
      commands: {
        settings_get: stored,
        settings_set: (args) => {
          const d = deferred();
          saves.push({ settings: args.settings, answer: () => d.resolve(args.settings) });
          return d.promise;
        },
      },
    });
    const page = await loadPage({ hash: '#/settings' });
    page.state.settingsState.value = { ...stored };
    const { SettingsScreen } = await import('../src/screens/Settings.jsx');
    const { container } = await show(<SettingsScreen />);
    return { shell, page, container, saves };
  }

  it('a change made while the one before is being saved keeps both', async () => {
    const { page, container, saves } = await openSettings();
    container.querySelector('.switch[data-key="closeToTray"]').click();
    await flush();
    container.querySelector('.seg__item[data-lang="cz"]').click();
    await flush();
    container.querySelector('.switch[data-key="reduceMotion"]').click();
    await flush();
    await answerInTurn(saves);
    expect(saves.at(-1).settings).toEqual({ ...stored, closeToTray: true, lang: 'cz', reduceMotion: true });
    expect(page.state.settingsState.value).toEqual({ ...stored, closeToTray: true, lang: 'cz', reduceMotion: true });
    expect(page.state.currentLang.value).toBe('cz');
    expect(container.querySelector('.switch[data-key="closeToTray"]').classList.contains('switch--on')).toBe(true);
  });

  it('two quick turns of one switch leave it as it was', async () => {
    const { page, container, saves } = await openSettings();
    const sw = () => container.querySelector('.switch[data-key="closeToTray"]');
    sw().click();
    await flush();
    sw().click();
    await flush();
    await answerInTurn(saves);
    expect(page.state.settingsState.value.closeToTray).toBe(false);
    expect(sw().classList.contains('switch--on')).toBe(false);
  });
});

describe('friends screen', () => {
  it('a reload answered after a later one does not bring back what the later one changed', async () => {
    const person = (id) => ({ id, displayName: `Name ${id}`, username: id, online: false, avatarUrl: '', avatarColor: '#123' });
    const lists = (incoming) => reply(200, { friends: [], incoming: incoming.map(person), outgoing: [], activity: [] });
    const shell = installFakeShell({
      commands: { auth_status: true },
      api: {
        'GET /api/launcher/me': reply(200, { user: person('me'), unread: 0, achievements: 0, points: 0 }),
        'GET /api/launcher/friends': lists(['ann', 'bob']),
        'GET /api/launcher/notifications': reply(200, { notifications: [] }),
        'POST /api/launcher/friends': reply(200, { ok: true }),
      },
    });
    const page = await loadPage({ hash: '#/friends' });
    await page.refreshAuth();
    const { FriendsScreen } = await import('../src/screens/Friends.jsx');
    const { container } = await show(<FriendsScreen />);
    const reloads = holdRoute(shell, 'GET', '/api/launcher/friends');
    const accept = (name) =>
      [...container.querySelectorAll('.panel--requests .person')]
        .find((p) => textOf(p.querySelector('.person__name')) === name)
        .querySelector('.btn--primary')
        .click();
    accept('Name ann');
    await flush();
    accept('Name bob');
    await flush();
    expect(reloads).toHaveLength(2);
    reloads[1].resolve(lists([]));
    await flush();
    reloads[0].resolve(lists(['bob']));
    await flush();
    expect(container.querySelector('.panel--requests')).toBe(null);
  });
});

describe('game update check', () => {
  const rec = (slug, buildId) => ({
    gameId: `g-${slug}`, slug, title: `Title ${slug}`, version: '1.0', buildId, platform: 'LINUX', coverUrl: null, coverGradient: 'g', glyph: 'G',
  });
  const newer = reply(200, { builds: [{ id: 'b2', platform: 'LINUX', version: '2.0', sizeBytes: 1 }] });

  it.each([
    ['updated to the build it found', { installed: [rec('a', 'b2')], paused: [] }],
    ['uninstalled', { installed: [], paused: [] }],
  ])('a game %s while the check ran is neither marked nor installed again', async (_, after) => {
    const answer = deferred();
    const shell = installFakeShell({
      commands: { installed_list: { installed: [rec('a', 'b1')], paused: [] } },
      api: { 'GET /api/launcher/games/a': () => answer.promise },
    });
    const page = await loadPage();
    page.state.settingsState.value = { autoUpdateGames: true };
    await page.refreshInstalled();
    const check = page.checkGameUpdates();
    await flush();
    shell.on('installed_list', after);
    await page.refreshInstalled();
    answer.resolve(newer);
    await check;
    expect(page.state.gameUpdates.value.size).toBe(0);
    expect(shell.callsOf('install')).toEqual([]);
  });
});

describe('store screen', () => {
  it('the home page of an earlier visit answered last neither replaces the cache nor sets the offline flag', async () => {
    const shell = installFakeShell();
    const page = await loadFrame({ hash: '#/store' });
    const answers = holdRoute(shell, 'GET', '/api/launcher/home');
    const home = (slug) => ({ gameOfWeek: null, staffPicks: [], desktop: [], browser: [], newReleases: [summary(slug)] });
    const root = page.mount(page.ui.AppShell).container;
    await tick();
    window.location.hash = '/library';
    await routeTaken(page.state);
    await tick();
    window.location.hash = '/store';
    await routeTaken(page.state);
    await tick();
    expect(answers).toHaveLength(2);
    answers[1].resolve(reply(200, home('fresh')));
    await tick();
    answers[0].resolve(reply(200, home('cached'), true));
    await tick();
    expect(page.state.offlineFlag.value).toBe(false);
    expect(page.ui.homeCache.data.newReleases[0].slug).toBe('fresh');
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Fresh']);
  });
});

describe('the caches of account data', () => {
  const slug = 'moon-runner';
  const gamePath = `/api/launcher/games/${slug}`;
  const wished = (on) => reply(200, { ...summary(slug), wishlisted: on, builds: [] });

  async function visit(page, hash) {
    window.location.hash = hash;
    await routeTaken(page.state);
    await tick();
  }

  it('an older visit’s answers arriving last do not overwrite the game and library caches', async () => {
    const shell = installFakeShell({ commands: { auth_status: true } });
    shell.route('GET', '/api/launcher/me', reply(200, { user: { id: 'u', displayName: 'Ada' }, unread: 0 }));
    const games = holdRoute(shell, 'GET', gamePath);
    const libraries = holdRoute(shell, 'GET', '/api/launcher/library');
    const page = await loadFrame({ hash: `#/game/${slug}` });
    await page.refreshAuth();
    const root = page.mount(page.ui.AppShell).container;
    await tick();
    await visit(page, '/library?tab=wishlist');
    await visit(page, '/store');
    await visit(page, `/game/${slug}`);
    await visit(page, '/library?tab=wishlist');
    expect([games.length, libraries.length]).toEqual([2, 2]);
    games[1].resolve(wished(false));
    libraries[1].resolve(reply(200, { owned: [], wishlist: [] }));
    await tick();
    games[0].resolve(wished(true));
    libraries[0].resolve(reply(200, { owned: [], wishlist: [summary('old-wish')] }));
    await tick();
    const { gameDetailsCache, libraryCache } = page.ui;
    expect(gameDetailsCache.get(slug).wishlisted).toBe(false);
    expect(libraryCache.data.wishlist).toEqual([]);
    expect(root.querySelector('.empty__title')).not.toBe(null);
  });

  it('sign-out forgets the game pages: signed out and offline, no "On wishlist" of the old account', async () => {
    const shell = installFakeShell({ commands: { auth_status: true } });
    shell.route('GET', '/api/launcher/me', reply(200, { user: { id: 'u', displayName: 'Ada' }, unread: 0 }));
    shell.route('GET', gamePath, wished(true));
    const page = await loadFrame({ hash: `#/game/${slug}` });
    await page.refreshAuth();
    const view = page.mount(page.ui.AppShell);
    await tick();
    expect(view.container.querySelector('.wish--on')).not.toBe(null);
    view.unmount();
    // Signed out, and the platform out of reach from now on.
    shell.on('auth_status', false);
    shell.route('GET', gamePath, reply(0, { error: 'offline' }, true));
    await page.refreshAuth();
    expect(page.ui.gameDetailsCache.size).toBe(0);
    const again = page.mount(page.ui.AppShell).container;
    await tick();
    expect(again.querySelector('.wish--on')).toBe(null);
    expect(again.querySelector('.empty')).not.toBe(null);
  });
});
