// Values of the wrong type from the platform count as missing: nothing shows "[object Object]",
// "undefined" or a link built from a missing key.
import { describe, it, expect, afterEach, vi } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, textOf } from './screen.js';
import { flush } from './render.js';
import { answerCatalog } from './catalog-answer.js';
import { summary, details } from './games.js';

let shell;
let page;
let root;

afterEach(() => vi.useRealTimers());

async function open(hash, api = {}) {
  vi.useFakeTimers();
  shell = installFakeShell({ api });
  answerCatalog(shell, api);
  page = await loadFrame({ hash });
  root = page.mount(page.ui.AppShell).container;
  await flush();
  return root;
}

/** Every text and link of the content area. */
function shown() {
  const main = root.querySelector('main');
  const links = [...main.querySelectorAll('[href]')].map((a) => a.getAttribute('href'));
  return [textOf(main), ...links].join('\n');
}

function expectNothingBroken() {
  expect(shown()).not.toMatch(/\[object Object\]|undefined|NaN/);
}

const object = { amount: 5 };

describe('values of the wrong type', () => {
  it('a price or title that is an object shows as none on a card and in the hero', async () => {
    const game = summary('alpha', { price: object, title: object, genre: ['Puzzle'] });
    await open('#/store', {
      'GET /api/launcher/home': reply(200, { gameOfWeek: summary('moon', { price: object }), staffPicks: [], desktop: [], browser: [], newReleases: [game] }),
    });
    expect(textOf(root.querySelector('.game-card__sub'))).toBe('·');
    expect([...root.querySelectorAll('.hero__chips .chip')].map(textOf)).toEqual(['Puzzle']);
    expectNothingBroken();
  });

  it.each([
    ['a text', 'moon-runner'],
    ['a number', 7],
    ['a list', [summary('moon')]],
    ['a record without a slug', { title: 'Moon' }],
  ])('a game of the week that is %s gives the placeholder hero', async (name, gameOfWeek) => {
    await open('#/store', { 'GET /api/launcher/home': reply(200, { gameOfWeek, staffPicks: [], desktop: [], browser: [], newReleases: [] }) });
    expect(root.querySelector('.hero.hero--placeholder')).not.toBe(null);
    expect(root.querySelector('.hero__view')).toBe(null);
    expectNothingBroken();
  });

  it('the game screen counts and shows only what has the right type', async () => {
    await open('#/game/moon', {
      'GET /api/launcher/games/moon': reply(200, details('moon', {
        achievements: [null, { id: 'a1', name: 'First', description: object, iconUrl: object, unlockedAt: null, points: object, globalPct: '12' }],
        tags: [object, 'Coop', 3],
        screenshots: [object],
        description: object,
        tagline: object,
        version: object,
        webUrl: object,
        url: object,
        studio: { name: object },
        platforms: ['LINUX', object],
      })),
    });
    const stats = [...root.querySelectorAll('.stat')].map((s) => [textOf(s.querySelector('.stat__label')), textOf(s.querySelector('.stat__value'))]);
    expect(stats).toEqual([
      ['Size', '1.0 MB'],
      ['Achievements', '1'],
      ['Platform', '🐧'],
    ]);
    expect(textOf(root.querySelector('.ach__line'))).toBe('0% of players · 0 pts');
    expect([...root.querySelectorAll('.tags .chip')].map(textOf)).toEqual(['Coop']);
    expect(root.querySelector('.shots, .panel--about, .game-hero__tagline, .game-hero__by, .game__web, .btn--browser')).toBe(null);
    expectNothingBroken();
  });

  it('a catalogue total that is not a number counts the games shown', async () => {
    await open('#/search', { 'GET /api/launcher/catalog': reply(200, { games: [summary('alpha'), summary('bravo')], total: object, genres: [] }) });
    expect(textOf(root.querySelector('.search__total'))).toBe('2 results');
    expectNothingBroken();
  });

  it('an unread count that is not a number leaves the count as it was', async () => {
    await open('#/store');
    page.state.unreadCount.value = 3;
    shell.on('auth_status', true);
    shell.route('GET', '/api/launcher/me', reply(200, { user: { id: 'u', displayName: object }, unread: '9', achievements: 1, points: 2 }));
    await page.refreshAuth();
    await flush();
    expect(page.state.unreadCount.value).toBe(3);
    expect(textOf(root.querySelector('.titlebar__user'))).not.toMatch(/object/);
  });
});
