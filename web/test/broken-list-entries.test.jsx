// Lists from the platform with entries that are not records (or lack the key a screen needs): the
// broken entries are skipped and the rest shows; and a screen that fails to draw shows the generic
// empty state in its place, leaves the frame working and is gone on the next path.
import { describe, it, expect, afterEach, vi } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, textOf } from './screen.js';
import { flush } from './render.js';
import { answerCatalog } from './catalog-answer.js';
import { summary, details } from './games.js';

// Every way an entry can be broken, around good entries.
const broken = [null, 7, 'alpha', [summary('list')], { title: 'No slug' }, { slug: '' }];
const around = (...good) => [broken[0], good[0], ...broken.slice(1), ...good.slice(1)];
const person = (id) => ({ id, displayName: `Name ${id}`, username: id, online: false, avatarUrl: '', avatarColor: '#123' });
const brokenPeople = [null, 3, 'x', { displayName: 'No id' }];

let shell;
let page;
let root;

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

async function open(hash, api = {}, { signed = true } = {}) {
  vi.useFakeTimers();
  shell = installFakeShell({ commands: { auth_status: signed }, api });
  answerCatalog(shell, api);
  page = await loadFrame({ hash });
  page.state.signedIn.value = signed;
  const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  root = page.mount(page.ui.AppShell).container;
  await flush();
  await vi.advanceTimersByTimeAsync(300);
  await flush();
  consoleError.mockRestore();
  return root;
}

const all = (selector) => [...root.querySelectorAll(selector)].map(textOf);

describe('broken entries in the lists of the platform', () => {
  it('the store shows the good games of every row', async () => {
    await open('#/store', {
      'GET /api/launcher/home': reply(200, {
        gameOfWeek: summary('moon', { gameOfWeek: true }),
        staffPicks: around(summary('alpha')),
        desktop: around(summary('bravo')),
        browser: around(summary('charlie')),
        newReleases: around(summary('delta'), summary('echo')),
      }),
    });
    expect(textOf(root.querySelector('.hero__title'))).toBe('Moon');
    expect(all('.game-row .game-card__title')).toEqual(['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo']);
  });

  it('the search screen shows the good games and genres', async () => {
    await open('#/search', {
      'GET /api/launcher/catalog': reply(200, {
        games: around(summary('alpha'), summary('bravo')),
        total: 2,
        genres: [null, { id: 'Action', ico: '⚔', cz: 'Akce' }, 'Puzzle', { ico: '?' }],
      }),
    });
    expect(all('.game-card__title')).toEqual(['Alpha', 'Bravo']);
    expect(all('.search__genres .chip')).toEqual(['⚔ Action']);
  });

  it.each([
    ['owned', 'Played & downloaded 1'],
    ['wishlist', 'Wishlist 1'],
  ])('the library tab %s shows the good games and counts only them', async (tab, count) => {
    await open(`#/library?tab=${tab}`, {
      'GET /api/launcher/library': reply(200, { owned: around(summary('alpha')), wishlist: around(summary('bravo')) }),
    });
    expect(all('.game-card__title')).toEqual([tab === 'owned' ? 'Alpha' : 'Bravo']);
    expect(all('.seg__item')).toContain(count);
  });

  it('the palette lists the good catalogue hits', async () => {
    await open('#/store', { 'GET /api/launcher/catalog': reply(200, { games: around(summary('moon-a'), summary('moon-b')) }) });
    page.state.paletteOpen.value = true;
    await flush();
    fireEvent.input(root.querySelector('.palette__input'), { target: { value: 'moon' } });
    await vi.advanceTimersByTimeAsync(200);
    await flush();
    expect(all('.palette__label').slice(0, 2)).toEqual(['Moon A', 'Moon B']);
  });

  it('the friends screen shows the good friends, requests, activity, notifications and people', async () => {
    await open('#/friends', {
      'GET /api/launcher/friends': reply(200, {
        friends: [...brokenPeople, person('f1')],
        incoming: [...brokenPeople, person('r1')],
        outgoing: [...brokenPeople, person('o1')],
        activity: [null, 5, { user: person('f1'), type: 'PLAY', game: { slug: 'moon', title: 'Moon' }, seconds: 120, at: 0 }],
      }),
      'GET /api/launcher/notifications': reply(200, {
        notifications: [null, 'n', { id: 'n1', type: 'FRIEND_ACCEPTED', read: true, actor: { displayName: 'Lena' }, at: 0 }],
      }),
      'GET /api/launcher/users?q=na': reply(200, { users: [...brokenPeople, person('o1'), person('s1')] }),
    });
    expect(all('.panel--friends .person__name')).toEqual(['Name f1']);
    expect(all('.panel--requests .person__name')).toEqual(['Name r1']);
    expect(all('.activity__item .activity__line')).toEqual(['Name f1 ▶ Moon (2 min)']);
    expect(all('.notification__text')).toEqual(['Lena accepted your friend request']);
    fireEvent.input(root.querySelector('.people-search__input'), { target: { value: 'na' } });
    await vi.advanceTimersByTimeAsync(250);
    await flush();
    expect(all('.panel--search .person')).toEqual(['NO Name o1 @ o1 Request sent', 'NS Name s1 @ s1 ＋']);
  });

  it('the game screen shows the good achievements and reviews, and counts only them', async () => {
    const achievement = { id: 'a1', name: 'First', description: '', iconUrl: null, hidden: false, unlockedAt: 1700000000, points: 10, globalPct: 50 };
    await open('#/game/moon', {
      'GET /api/launcher/games/moon': reply(200, details('moon', {
        achievements: [null, achievement, 4],
        reviews: [null, { user: { displayName: 'Mira' }, rating: 4, body: 'Good.' }, 'bad'],
      })),
    });
    expect(all('.ach__name')).toEqual(['First']);
    expect(textOf(root.querySelector('.stat--achievements .stat__value'))).toBe('1/1');
    expect(all('.review__name')).toEqual(['Mira']);
  });
});

describe('a screen that fails to draw', () => {
  it('shows the generic empty state, keeps the frame, and the next path draws again', async () => {
    vi.useFakeTimers();
    installFakeShell();
    page = await loadFrame({ hash: '#/broken' });
    page.ui.addScreen('/broken', () => {
      throw new TypeError('null is not an object');
    });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    root = page.mount(page.ui.AppShell).container;
    await flush();
    consoleError.mockRestore();
    const empty = root.querySelector('main .screen .empty');
    expect(textOf(empty)).toBe('🛸 Nothing here yet Browse the store');
    expect(root.querySelector('.titlebar')).not.toBe(null);
    expect(all('.sidebar__label')).toEqual(['Store', 'Library', 'Friends', 'Downloads', 'Settings']);

    window.location.hash = '#/downloads';
    window.dispatchEvent(new HashChangeEvent('hashchange'));
    await flush();
    expect(root.querySelector('main .empty')).not.toBe(null);
    expect(textOf(root.querySelector('main .empty__title'))).toBe('No downloads running');
    expect(root.querySelector('.downloads')).not.toBe(null);
  });
});
