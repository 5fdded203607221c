import { describe, it, expect } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { summary, record, installedMap } from './games.js';

const library = () =>
  reply(200, {
    owned: [summary('alpha', { playtimeSeconds: 5400 }), summary('bravo', { playtimeSeconds: 0, genre: 'Cozy' })],
    wishlist: [summary('charlie')],
  });

let shell;
let page;
let root;
async function open(hash) {
  shell = installFakeShell({ api: { 'GET /api/launcher/library': library() } });
  page = await loadFrame({ hash });
}
async function mount() {
  root = page.mount(page.ui.AppShell).container.querySelector('main.content');
  await tick();
}
const tabs = () => [...root.querySelectorAll('.library__tabs .seg__item')].map((b) => [textOf(b), b.classList.contains('seg__item--on')]);
const libraryCalls = () => shell.apiCalls().filter((c) => c.path === '/api/launcher/library');

describe('library screen', () => {
  it.each([
    ['#/library', 'Installed'],
    ['#/library?tab=installed', 'Installed'],
    ['#/library?tab=owned', 'Played & downloaded'],
    ['#/library?tab=wishlist', 'Wishlist'],
    ['#/library?tab=bogus', 'Installed'],
  ])('%s opens the tab %s', async (hash, tab) => {
    await open(hash);
    await mount();
    expect(tabs().filter(([, on]) => on).map(([t]) => t.replace(/ \d+$/, ''))).toEqual([tab]);
  });

  it('signed out: counts without loading, owned and wishlist ask to sign in', async () => {
    await open('#/library?tab=owned');
    page.state.installedGames.value = installedMap([record('moon-runner')]);
    await mount();
    expect(libraryCalls()).toEqual([]);
    expect(tabs()).toEqual([
      ['Installed 1', false],
      ['Played & downloaded 0', true],
      ['Wishlist 0', false],
    ]);
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('🔐 Sign in to see your friends, wishlist and achievements. Sign in');
    fireEvent.click(empty.querySelector('button'));
    expect(window.location.hash).toBe('#/login');
  });

  it('loads when signed in becomes true, fills the counts and the owned cards with their sub-lines', async () => {
    await open('#/library?tab=owned');
    await mount();
    page.state.signedIn.value = true;
    await tick();
    expect(libraryCalls()).toHaveLength(1);
    expect(tabs().map(([t]) => t)).toEqual(['Installed 0', 'Played & downloaded 2', 'Wishlist 1']);
    expect([...root.querySelectorAll('.game-card')].map((c) => [textOf(c.querySelector('.game-card__title')), textOf(c.querySelector('.game-card__sub'))])).toEqual([
      ['Alpha', '1.5 h'],
      ['Bravo', 'Cozy'],
    ]);
    fireEvent.click(root.querySelectorAll('.library__tabs .seg__item')[2]);
    await tick();
    expect(window.location.hash).toBe('#/library?tab=wishlist');
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Charlie']);
    // A change of tab keeps the screen and its data: no second request.
    expect(libraryCalls()).toHaveLength(1);
  });

  it('empty owned and wishlist tabs show their empty states', async () => {
    await open('#/library?tab=owned');
    shell.route('GET', '/api/launcher/library', reply(200, { owned: [], wishlist: [] }));
    page.state.signedIn.value = true;
    await mount();
    expect(textOf(root.querySelector('.empty'))).toBe('🕹 Nothing here yet Browse the store');
    window.location.hash = '/library?tab=wishlist';
    await tick();
    expect(textOf(root.querySelector('.empty'))).toBe('♡ Your wishlist is empty Browse the store');
  });

  it.each([
    ['owned', 'the platform out of reach', reply(0, { error: 'offline' }, true)],
    ['wishlist', 'a server fault', reply(500, null)],
  ])('tab %s, %s with nothing saved: could not be loaded, and Retry loads again', async (tab, _, failure) => {
    await open(`#/library?tab=${tab}`);
    shell.route('GET', '/api/launcher/library', failure);
    page.state.signedIn.value = true;
    await mount();
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('⚡ Your games could not be loaded Retry');
    shell.route('GET', '/api/launcher/library', reply(200, { owned: [summary('alpha')], wishlist: [summary('alpha')] }));
    empty.querySelector('button').click();
    await tick();
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Alpha']);
    expect(shell.apiCalls().filter((c) => c.path === '/api/launcher/library')).toHaveLength(2);
  });

  it('while the lists load, placeholders, not "Nothing here yet"', async () => {
    await open('#/library?tab=owned');
    shell.route('GET', '/api/launcher/library', () => new Promise(() => {}));
    page.state.signedIn.value = true;
    await mount();
    expect(root.querySelector('.empty')).toBe(null);
    expect(root.querySelector('.skeletons')).not.toBe(null);
  });

  it('a revisit shows the cached lists at once and keeps them when the load fails', async () => {
    await open('#/library?tab=wishlist');
    page.state.signedIn.value = true;
    const first = page.mount(page.ui.AppShell);
    await tick();
    first.unmount();
    shell.route('GET', '/api/launcher/library', reply(0, null));
    await mount();
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Charlie']);
  });

  it('after a sign-out neither the open screen nor the next account shows the lists of the one before', async () => {
    await open('#/library?tab=owned');
    shell.on('auth_status', true).route('GET', '/api/launcher/me', reply(200, { user: { id: 'u1', displayName: 'Ada' }, unread: 0 }));
    await page.refreshAuth();
    const first = page.mount(page.ui.AppShell);
    root = first.container.querySelector('main.content');
    await tick();
    expect(tabs().map(([t]) => t)).toEqual(['Installed 0', 'Played & downloaded 2', 'Wishlist 1']);
    shell.on('auth_status', false);
    await page.refreshAuth();
    await tick();
    expect(tabs().map(([t]) => t)).toEqual(['Installed 0', 'Played & downloaded 0', 'Wishlist 0']);
    first.unmount();
    shell.on('auth_status', true).route('GET', '/api/launcher/library', reply(500, null));
    await page.refreshAuth();
    await mount();
    expect(tabs().map(([t]) => t)).toEqual(['Installed 0', 'Played & downloaded 0', 'Wishlist 0']);
    expect(root.querySelector('.game-card')).toBe(null);
  });

  it('no installed games: the empty library with the way to the store', async () => {
    await open('#/library');
    await mount();
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('🎮 Your library is empty Install a game from the store – it takes one click. Browse the store');
    fireEvent.click(empty.querySelector('button'));
    expect(window.location.hash).toBe('#/store');
  });

  it('installed tiles in the sidebar’s order with playtime, last play, update pill, running mark and button', async () => {
    await open('#/library');
    page.state.installedGames.value = installedMap([
      record('alpha', { title: 'Alpha', lastPlayedAt: 0, playtimeSeconds: 0 }),
      record('zeta', { title: 'Zeta', lastPlayedAt: 1700000000, playtimeSeconds: 120 }),
      record('beta', { title: 'Beta', lastPlayedAt: 0 }),
    ]);
    page.state.gameUpdates.value = new Map([['alpha', '2.0']]);
    page.state.runningGames.value = new Set(['zeta']);
    await mount();
    const tiles = [...root.querySelectorAll('.tile')];
    expect(
      tiles.map((t) => [
        t.querySelector('.tile__cover').getAttribute('href'),
        textOf(t.querySelector('.tile__title')),
        textOf(t.querySelector('.tile__line')),
        textOf(t.querySelector('.pill--update')),
        t.classList.contains('tile--running'),
        textOf(t.querySelector('.install__btn')),
      ]),
    ).toEqual([
      ['#/game/zeta', 'Zeta', '2 min · Last played Nov 14, 2023', '', true, '● Playing'],
      ['#/game/alpha', 'Alpha', '0 min · Last played never', '⟳ Update available', false, '⟳ Update · v2.0'],
      ['#/game/beta', 'Beta', '0 min · Last played never', '', false, '▶ Play'],
    ]);
    fireEvent.click(tiles[1].querySelector('.install__btn'));
    await tick();
    expect(shell.callsOf('install')).toEqual([
      { slug: 'alpha', meta: { coverUrl: null, coverGradient: record('alpha').coverGradient, glyph: 'A', title: 'Alpha' } },
    ]);
  });
});

describe('library tiles in Czech', () => {
  it('"Naposledy nikdy": never runs on in the line, lower-case; a date stays as it is', async () => {
    shell = installFakeShell();
    page = await loadFrame({ hash: '#/library', language: 'cs-CZ' });
    page.state.installedGames.value = installedMap([
      record('alpha', { title: 'Alpha', lastPlayedAt: 0, playtimeSeconds: 0 }),
      record('zeta', { title: 'Zeta', lastPlayedAt: 1700000000, playtimeSeconds: 120 }),
    ]);
    await mount();
    expect([...root.querySelectorAll('.tile__line')].map(textOf)).toEqual(['2 min · Naposledy 14. 11. 2023', '0 min · Naposledy nikdy']);
  });
});
