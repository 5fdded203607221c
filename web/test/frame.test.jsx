import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { record, installedMap, progress } from './games.js';

const me = (unread) => ({
  user: { id: 'u1', displayName: 'Ada Lovelace', username: 'ada', online: true, avatarUrl: '', avatarColor: '#f0a' },
  unread,
  achievements: 0,
  points: 0,
});

let shell;
let page;
beforeEach(async () => {
  shell = installFakeShell({ api: { 'GET /api/launcher/home': reply(200, { newReleases: [] }) } });
  page = await loadFrame({ hash: '#/store' });
});

async function mountFrame() {
  const view = page.mount(page.ui.AppShell);
  await tick();
  return view.container;
}

describe('title bar', () => {
  it('lays out logo, search pill, spacer and the window buttons; only bar, logo and spacer drag', async () => {
    const root = await mountFrame();
    const bar = root.querySelector('.titlebar');
    const logo = bar.querySelector('.titlebar__logo');
    expect(logo.getAttribute('href')).toBe('#/store');
    expect(logo.getAttribute('aria-label')).toBe('Parlune');
    expect(logo.querySelector('img').getAttribute('src')).toBe('/logo.svg');
    expect(textOf(bar.querySelector('.titlebar__search'))).toBe('⌕ Search games… Ctrl K');
    const dragging = [...root.querySelectorAll('[data-drag-region]')].map((el) => el.className);
    expect(dragging).toEqual(['titlebar', 'titlebar__logo-img', 'titlebar__spacer']);
    const windowButtons = [...bar.querySelectorAll('.titlebar__winbtn')].map((b) => [b.textContent, b.getAttribute('aria-label')]);
    expect(windowButtons).toEqual([
      ['─', 'Minimize'],
      ['▢', 'Maximize'],
      ['✕', 'Close'],
    ]);
    expect([...bar.children].map((el) => el.className.split(' ').at(-1))).toEqual([
      'titlebar__logo',
      'titlebar__search',
      'titlebar__spacer',
      'titlebar__signin',
      'titlebar__window',
    ]);
  });

  it('the window buttons act on the current window and the search pill opens the palette', async () => {
    const root = await mountFrame();
    for (const b of root.querySelectorAll('.titlebar__winbtn')) fireEvent.click(b);
    await tick();
    expect(shell.commands().filter((c) => c.startsWith('plugin:window'))).toEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
    fireEvent.click(root.querySelector('.titlebar__search'));
    await tick();
    expect(page.state.paletteOpen.value).toBe(true);
    expect(root.querySelector('.palette-layer .palette')).not.toBe(null);
  });

  it('signed out shows the sign-in button going to "/login"', async () => {
    const root = await mountFrame();
    const button = root.querySelector('.titlebar__signin');
    expect(textOf(button)).toBe('Sign in');
    fireEvent.click(button);
    expect(window.location.hash).toBe('#/login');
  });

  it('signed in shows the user with "9+" above nine unread, and the offline pill', async () => {
    page.state.signedIn.value = true;
    page.state.currentUser.value = me(10);
    page.state.unreadCount.value = 10;
    const root = await mountFrame();
    const user = root.querySelector('.titlebar__user');
    expect(user.title).toBe('Ada Lovelace');
    expect(textOf(user)).toBe('AL Ada Lovelace 9+');
    expect(user.querySelector('.avatar__dot')).not.toBe(null);
    expect(root.querySelector('.titlebar__offline')).toBe(null);

    page.state.unreadCount.value = 9;
    page.state.offlineFlag.value = true;
    await tick();
    expect(textOf(user.querySelector('.badge'))).toBe('9');
    const pill = root.querySelector('.titlebar__offline');
    expect(textOf(pill)).toBe('⚡ Offline');
    expect(pill.title).toBe('Offline – showing saved data');
    expect(user.querySelector('.avatar__dot')).toBe(null);

    page.state.unreadCount.value = 0;
    await tick();
    expect(user.querySelector('.badge')).toBe(null);
    fireEvent.click(user);
    expect(window.location.hash).toBe('#/friends');
  });

  it('signed in with the platform out of reach and nothing saved: the user’s button with the offline pill, not Sign in', async () => {
    shell.on('auth_status', true);
    shell.route('GET', '/api/launcher/me', reply(0, { error: 'offline' }, true));
    shell.route('GET', '/api/launcher/home', reply(0, { error: 'offline' }, true));
    await page.refreshAuth();
    const root = await mountFrame();
    expect(root.querySelector('.titlebar__signin')).toBe(null);
    const user = root.querySelector('.titlebar__user');
    expect(textOf(user)).toBe('Account');
    expect(user.getAttribute('title')).toBe('Signed in – your profile shows once the platform can be reached');
    expect(root.querySelector('.titlebar__offline')).not.toBe(null);
    user.click();
    expect(window.location.hash).toBe('#/friends');
  });
});

describe('sidebar', () => {
  const links = (root) =>
    [...root.querySelectorAll('.sidebar__link')].map((a) => [
      a.getAttribute('href'),
      textOf(a),
      a.classList.contains('sidebar__link--current'),
    ]);

  it('lists the five sections with their badges, plain numbers shown only when not 0', async () => {
    page.state.unreadCount.value = 10;
    const root = await mountFrame();
    expect(links(root)).toEqual([
      ['#/store', '◈ Store', true],
      ['#/library', '▦ Library', false],
      ['#/friends', '👾 Friends 10', false],
      ['#/downloads', '⬇ Downloads', false],
      ['#/settings', '⚙ Settings', false],
    ]);
    page.state.installProgress.value = new Map([
      ['a', progress('a', 'downloading')],
      ['b', progress('b', 'paused')],
      ['c', progress('c', 'done')],
    ]);
    page.state.unreadCount.value = 0;
    await tick();
    expect(links(root).slice(2, 4).map(([, text]) => text)).toEqual(['👾 Friends', '⬇ Downloads 2']);
  });

  it.each([
    ['/store', '#/store'],
    ['/game/moon-runner', '#/store'],
    ['/search?q=x', '#/store'],
    ['/library?tab=owned', '#/library'],
    ['/friends', '#/friends'],
    ['/downloads', '#/downloads'],
    ['/settings', '#/settings'],
    ['/login', null],
  ])('on %s the current section is %s', async (route, current) => {
    window.location.hash = route;
    await tick();
    const root = await mountFrame();
    expect(links(root).filter(([, , on]) => on).map(([href]) => href)).toEqual(current ? [current] : []);
  });

  it('lists installed games by last play, then title, with the running dot and the current game', async () => {
    page.state.installedGames.value = installedMap([
      record('zeta', { title: 'Zeta', lastPlayedAt: 100 }),
      record('beta', { title: 'beta', lastPlayedAt: 0 }),
      record('alpha', { title: 'Alpha', lastPlayedAt: 0 }),
      record('newest', { title: 'Newest', lastPlayedAt: '2024-05-01T10:00:00Z' }),
    ]);
    page.state.runningGames.value = new Set(['alpha']);
    window.location.hash = '/game/zeta';
    await tick();
    const root = await mountFrame();
    expect(textOf(root.querySelector('.sidebar__heading'))).toBe('Installed');
    const games = [...root.querySelectorAll('.sidebar__game')];
    expect(games.map((a) => [a.getAttribute('href'), a.title, !!a.querySelector('.sidebar__dot')])).toEqual([
      ['#/game/newest', 'Newest', false],
      ['#/game/zeta', 'Zeta', false],
      ['#/game/alpha', 'Alpha', true],
      ['#/game/beta', 'beta', false],
    ]);
    expect(games.map((a) => a.classList.contains('sidebar__game--current'))).toEqual([false, true, false, false]);
    expect(games[0].querySelector('.cover.cover--sm')).not.toBe(null);
  });

  it('a double click on an installed game launches it; no heading without installed games', async () => {
    const root = await mountFrame();
    expect(root.querySelector('.sidebar__heading')).toBe(null);
    page.state.installedGames.value = installedMap([record('moon-runner')]);
    await tick();
    fireEvent.dblClick(root.querySelector('.sidebar__game'));
    await tick();
    expect(shell.callsOf('launch')).toEqual([{ slug: 'moon-runner' }]);
  });
});

describe('toasts', () => {
  it('stack oldest first in a polite live region, each with its mark, texts and action', async () => {
    const root = await mountFrame();
    let ran = 0;
    page.showToast({ kind: 'ok', title: 'Moon Runner', body: 'is ready to play', action: { label: 'Play', run: () => ran++ } });
    page.showToast({ kind: 'err', title: 'Game is running' });
    page.showToast({ kind: 'info', title: 'Zeta', body: 'Played 2 min' });
    page.showToast({ kind: 'ach', title: 'First steps', body: 'Moon · +10 pts', icon: 'https://cdn.test/a.png' });
    page.showToast({ kind: 'ach', title: 'No icon' });
    await tick();
    const stack = root.querySelector('.toasts');
    expect(stack.getAttribute('aria-live')).toBe('polite');
    const shown = [...stack.querySelectorAll('.toast')];
    // At most four: the first toast has left.
    expect(shown.map((t) => t.className)).toEqual(['toast toast--err', 'toast toast--info', 'toast toast--ach', 'toast toast--ach']);
    expect(shown.map(textOf)).toEqual([
      '! Game is running',
      '• Zeta Played 2 min',
      'Achievement unlocked First steps Moon · +10 pts',
      '🏆 Achievement unlocked No icon',
    ]);
    expect(shown[2].querySelector('img.toast__icon').getAttribute('src')).toBe('https://cdn.test/a.png');

    page.state.toastList.value = [];
    page.showToast({ kind: 'ok', title: 'Moon Runner', body: 'is ready to play', action: { label: 'Play', run: () => ran++ } });
    await tick();
    const action = root.querySelector('.toast__action');
    expect(textOf(root.querySelector('.toast'))).toBe('✓ Moon Runner is ready to play Play');
    fireEvent.click(action);
    expect(ran).toBe(1);
    expect(root.querySelectorAll('.toast')).toHaveLength(1);
  });
});

describe('content area', () => {
  it('rebuilds the screen on a change of path, keeps it on a change of query, and scrolls to the top', async () => {
    shell.route('GET', '/api/launcher/library', reply(200, { owned: [], wishlist: [] }));
    window.location.hash = '/search?q=a';
    await tick();
    const root = await mountFrame();
    const main = root.querySelector('main.content');
    const first = main.querySelector('.screen');
    expect(first.querySelector('.search')).not.toBe(null);
    main.scrollTop = 300;
    window.location.hash = '/search?q=ab';
    await tick();
    expect(main.querySelector('.screen')).toBe(first);
    window.location.hash = '/library';
    await tick();
    const second = main.querySelector('.screen');
    expect(second).not.toBe(first);
    expect(second.querySelector('.library')).not.toBe(null);
    expect(main.scrollTop).toBe(0);
  });

  it.each([
    ['', 'store'],
    ['#/nowhere', 'store'],
    ['#/game', 'store'],
    ['#/game/moon%20runner', 'game'],
    ['#/library', 'library'],
    ['#/search', 'search'],
  ])('the route %s shows the %s screen', async (hash, screen) => {
    window.location.hash = hash;
    await tick();
    const root = await mountFrame();
    expect(root.querySelector(`main.content > .screen > .${screen}`)).not.toBe(null);
  });

  it('the game screen gets the slug percent-decoded', async () => {
    window.location.hash = '/game/moon%20runner';
    await tick();
    await mountFrame();
    expect(shell.apiCalls().map((c) => c.path)).toContain('/api/launcher/games/moon runner');
  });

  it('shows a screen added for a route prefix alone, without the frame, and the banner in its slot', async () => {
    const Alone = () => <div class="alone" />;
    const Banner = () => <div class="banner" />;
    page.ui.addScreen('/alone', Alone, { prefix: true, bare: true });
    page.ui.framePart('banner', Banner);
    window.location.hash = '/alone?x=1';
    await tick();
    const root = await mountFrame();
    expect(root.querySelector('.alone')).not.toBe(null);
    expect(root.querySelector('.titlebar')).toBe(null);
    window.location.hash = '/store';
    await tick();
    expect(root.querySelector('.alone')).toBe(null);
    expect(root.querySelector('main.content > .content__banner > .banner')).not.toBe(null);
  });
});
