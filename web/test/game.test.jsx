import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply, deferred, fail } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details, record, installedMap } from './games.js';

const slug = 'moon-runner';
const path = `/api/launcher/games/${slug}`;

let shell;
let page;
let root;
beforeEach(async () => {
  shell = installFakeShell();
  page = await loadFrame({ hash: `#/game/${slug}` });
});

async function open() {
  root = page.mount(page.ui.AppShell).container.querySelector('main.content');
  await tick();
  return root;
}
const installed = (extra) => {
  page.state.installedGames.value = installedMap([record(slug, extra)]);
  shell.on('installed_list', { installed: [record(slug, extra)], paused: [] });
};
const stats = () =>
  [...root.querySelectorAll('.stat')].map((s) => [textOf(s.querySelector('.stat__label')), textOf(s.querySelector('.stat__value'))]);

describe('game screen loading and failures', () => {
  it('an installed game the platform does not answer for shows its minimal page with the installed card', async () => {
    installed({ playtimeSeconds: 5400, lastPlayedAt: 1700000000 });
    shell.route('GET', path, reply(0, null, true));
    await open();
    expect(textOf(root.querySelector('.game-hero__title'))).toBe('Moon Runner');
    expect(textOf(root.querySelector('.install__btn'))).toBe('▶ Play');
    expect(textOf(root.querySelector('.installed-card .panel__title'))).toBe('✓ Installed');
    expect(root.querySelector('.panel--about, .panel--achievements, .panel--reviews, .shots, .tags, .game__web')).toBe(null);
    expect(stats()).toEqual([
      ['Playtime', '1.5 h'],
      ['Last played', 'Nov 14, 2023'],
      ['Platform', ''],
    ]);
  });

  it('neither installed nor answered gives the empty state with the way back to the store', async () => {
    shell.route('GET', path, reply(404, { error: 'not found' }));
    await open();
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('🛸 No games found Store');
    fireEvent.click(empty.querySelector('button'));
    expect(window.location.hash).toBe('#/store');
  });

  it.each([
    ['the platform out of reach', reply(0, { error: 'offline' }, true)],
    ['a server fault', reply(503, null)],
  ])('%s, nothing saved: could not be loaded, in the search failure’s look, and Retry loads it', async (_, failure) => {
    shell.route('GET', path, failure);
    await open();
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('⚡ This game could not be loaded Retry');
    shell.route('GET', path, reply(200, details(slug)));
    fireEvent.click(empty.querySelector('button'));
    await tick();
    expect(textOf(root.querySelector('.game-hero__title'))).toBe('Moon Runner');
    expect(shell.apiCalls().filter((c) => c.path === path)).toHaveLength(2);
  });

  it('shows a placeholder while loading a game that is not installed', async () => {
    const answer = deferred();
    shell.route('GET', path, () => answer.promise);
    await open();
    expect(root.querySelector('.game.game--placeholder')).not.toBe(null);
    answer.resolve(reply(200, details(slug)));
    await tick();
    expect(textOf(root.querySelector('.game-hero__title'))).toBe('Moon Runner');
  });

  it('shows the cached copy at once on a revisit and keeps it when the load fails', async () => {
    shell.route('GET', path, reply(200, details(slug, { tagline: 'Cached tagline' })));
    const first = page.mount(page.ui.AppShell);
    await tick();
    first.unmount();
    shell.route('GET', path, reply(503, null));
    await open();
    expect(textOf(root.querySelector('.game-hero__tagline'))).toBe('Cached tagline');
    expect(root.querySelector('.empty')).toBe(null);
    expect(shell.apiCalls().filter((c) => c.path === path)).toHaveLength(2);
  });
});

describe('game screen content', () => {
  const full = () =>
    details(slug, {
      gameOfWeek: true,
      staffPick: true,
      studio: { name: 'Night Owl Games' },
      screenshots: ['https://cdn.test/s1.png', 'https://cdn.test/s2.png'],
      platforms: ['LINUX', 'WEB'],
      tags: ['Space', 'Fast'],
      webUrl: 'https://play.parlune.com/moon/',
      playtimeSeconds: 7200,
      achievements: [
        { id: 'a1', name: 'First steps', description: 'Take a step', iconUrl: 'https://cdn.test/a1.png', hidden: false, unlockedAt: 1700000000, points: 10, globalPct: 80 },
        { id: 'a2', name: 'Secret', description: 'Hidden one', iconUrl: null, hidden: true, unlockedAt: null, points: 25, globalPct: 3.5 },
        { id: 'a3', name: 'Runner', description: 'Run', iconUrl: null, hidden: false, unlockedAt: null, points: 15, globalPct: 40 },
      ],
      reviews: Array.from({ length: 7 }, (_, i) => ({ user: { displayName: `R${i}` }, rating: [5, 3, 0, 9, -2, 'x', 4][i], body: `Body ${i}` })),
    });

  it('the hero: backdrop, large cover, chips, title, studio and tagline', async () => {
    shell.route('GET', path, reply(200, full()));
    await open();
    const hero = root.querySelector('.game-hero');
    expect(hero.querySelector('img.game-hero__backdrop').getAttribute('src')).toBe('https://cdn.test/s1.png');
    expect(hero.querySelector('.cover.cover--lg')).not.toBe(null);
    expect([...hero.querySelectorAll('.game-hero__chips .chip')].map(textOf)).toEqual(['★ Game of the week', 'Staff picks', 'Puzzle']);
    expect(textOf(hero.querySelector('.game-hero__by'))).toBe('by Night Owl Games');
    expect(textOf(hero.querySelector('.game-hero__tagline'))).toBe('Run across the moon.');
  });

  it('the stats of a game not installed, signed out and signed in', async () => {
    shell.route('GET', path, reply(200, full()));
    await open();
    expect(stats()).toEqual([
      ['Version', '1.2'],
      ['Size', '1.0 MB'],
      ['Achievements', '3'],
      ['Platform', '🐧 ▶'],
    ]);
    expect(root.querySelector('.stat--platform .platform').hasAttribute('title')).toBe(false);
    page.state.signedIn.value = true;
    await tick();
    expect(stats()[2]).toEqual(['Achievements', '1/3']);
  });

  it('the stats of an installed game take the record’s values and the larger playtime', async () => {
    installed({ playtimeSeconds: 60, lastPlayedAt: 0, version: '1.0', sizeBytes: 3 * 1048576 });
    shell.route('GET', path, reply(200, full()));
    await open();
    expect(stats()).toEqual([
      ['Playtime', '2.0 h'],
      ['Last played', 'Never'],
      ['Version', '1.0'],
      ['Size', '3.0 MB'],
      ['Achievements', '3'],
      ['Platform', '🐧 ▶'],
    ]);
  });

  it('about, achievements and the first six reviews', async () => {
    page.state.signedIn.value = true;
    shell.route('GET', path, reply(200, full()));
    await open();
    expect([...root.querySelectorAll('.panel--about p')].map(textOf)).toEqual(['First paragraph.', 'Second paragraph.']);
    const achs = root.querySelector('.panel--achievements');
    expect(textOf(achs.querySelector('.panel__title'))).toBe('🏆 Achievements 1/3 · 50 pts');
    expect(achs.querySelector('.bar--progress .bar__fill').style.width).toMatch(/^33\.33+\d*%$/);
    const items = [...achs.querySelectorAll('.ach')];
    expect(items.map((a) => a.classList.contains('ach--unlocked'))).toEqual([true, false, false]);
    expect(items[0].querySelector('.ach__icon img').getAttribute('src')).toBe('https://cdn.test/a1.png');
    expect(items.slice(1).map((a) => textOf(a.querySelector('.ach__icon')))).toEqual(['?', '🏆']);
    expect(items.map((a) => textOf(a.querySelector('.ach__line')))).toEqual([
      '80% of players · 10 pts · ✓ Nov 14, 2023',
      '3.5% of players · 25 pts',
      '40% of players · 15 pts',
    ]);
    expect(items[1].querySelector('.bar__fill').style.width).toBe('3.5%');
    const reviews = [...root.querySelectorAll('.review')];
    expect(reviews.map((r) => [textOf(r.querySelector('.review__name')), textOf(r.querySelector('.review__stars'))])).toEqual([
      ['R0', '★★★★★'],
      ['R1', '★★★☆☆'],
      ['R2', '☆☆☆☆☆'],
      ['R3', '★★★★★'],
      ['R4', '☆☆☆☆☆'],
      ['R5', '☆☆☆☆☆'],
    ]);
  });

  it('signed out, the achievements card shows only the points', async () => {
    shell.route('GET', path, reply(200, full()));
    await open();
    expect(textOf(root.querySelector('.panel--achievements .panel__title'))).toBe('🏆 Achievements 50 pts');
    expect(root.querySelector('.bar--progress')).toBe(null);
  });

  it('a screenshot shows enlarged and a click on it closes it', async () => {
    shell.route('GET', path, reply(200, full()));
    await open();
    const shots = [...root.querySelectorAll('.shots__item')];
    expect(shots.map((b) => b.getAttribute('aria-label'))).toEqual(['Screenshot 1 of 2', 'Screenshot 2 of 2']);
    fireEvent.click(shots[1]);
    await tick();
    expect(root.querySelector('.lightbox').getAttribute('aria-label')).toBe('Screenshot 2 of 2');
    const big = root.querySelector('.lightbox img');
    expect(big.getAttribute('src')).toBe('https://cdn.test/s2.png');
    fireEvent.click(big);
    await tick();
    expect(root.querySelector('.lightbox')).toBe(null);
  });

  it('the side column: open folder, tags and the web page; play in browser beside Install', async () => {
    installed({ exe: '', dir: '/games/moon-runner' });
    shell.route('GET', path, reply(200, full()));
    await open();
    const card = root.querySelector('.installed-card');
    expect(textOf(card.querySelector('.panel__title'))).toBe('✓ Installed');
    expect(card.querySelector('.installed-card__size').textContent).toBe('3.0 MB on disk · v1.0');
    expect(textOf(card.querySelector('.installed-card__exe'))).toBe('—');
    expect(card.querySelector('.installed-card__exe').title).toBe('/games/moon-runner');
    fireEvent.click([...card.querySelectorAll('button')].find((b) => textOf(b).includes('Show files')));
    expect([...root.querySelectorAll('.tags .chip')].map(textOf)).toEqual(['Space', 'Fast']);
    const web = root.querySelector('.game__web');
    expect(textOf(web)).toBe('parlune.com ↗');
    fireEvent.click(web);
    const browser = root.querySelector('.game-hero__actions .btn--browser');
    expect(textOf(browser)).toBe('▶ Play in browser');
    fireEvent.click(browser);
    await tick();
    expect(shell.calls.filter((c) => c.command !== 'api').map((c) => [c.command, c.args])).toEqual([
      ['open_folder', { slug }],
      ['plugin:opener|open_url', { url: `https://parlune.com/games/${slug}` }],
      ['open_player', { slug, url: 'https://play.parlune.com/moon/', gameId: `id-${slug}`, title: 'Moon Runner', lang: 'en' }],
    ]);
  });

  it('no extra browser button when the game has neither a build here nor an install', async () => {
    shell.route('GET', path, reply(200, { ...full(), builds: [] }));
    await open();
    expect(root.querySelector('.game-hero__actions .btn--browser')).toBe(null);
    expect(textOf(root.querySelector('.install__btn'))).toBe('▶ Play in browser');
  });
});

describe('wishlist', () => {
  const heart = () => root.querySelector('.wish');

  it('signed out, the heart goes to sign-in without a request', async () => {
    shell.route('GET', path, reply(200, details(slug)));
    await open();
    expect([textOf(heart()), heart().title]).toEqual(['♡', 'Add to wishlist']);
    fireEvent.click(heart());
    await tick();
    expect(window.location.hash).toBe('#/login');
    expect(shell.apiCalls().filter((c) => c.method === 'POST')).toEqual([]);
  });

  it('signed in, the heart changes at once and goes back when the answer is not 200', async () => {
    page.state.signedIn.value = true;
    shell.route('GET', path, reply(200, details(slug)));
    const answer = deferred();
    shell.route('POST', '/api/launcher/wishlist', () => answer.promise);
    await open();
    fireEvent.click(heart());
    await tick();
    expect([textOf(heart()), heart().title, heart().classList.contains('wish--on')]).toEqual(['♥', 'On wishlist', true]);
    expect(shell.apiCalls().at(-1)).toEqual({ method: 'POST', path: '/api/launcher/wishlist', body: { gameId: `id-${slug}`, on: true } });
    answer.resolve(reply(500, null));
    await tick();
    expect([textOf(heart()), heart().title]).toEqual(['♡', 'Add to wishlist']);
    expect(page.ui.gameDetailsCache.get(slug).wishlisted).toBe(false);
  });

  it('a 200 keeps the new state, and taking it off again sends on: false', async () => {
    page.state.signedIn.value = true;
    shell.route('GET', path, reply(200, details(slug, { wishlisted: true })));
    shell.route('POST', '/api/launcher/wishlist', reply(200, {}));
    await open();
    expect(textOf(heart())).toBe('♥');
    fireEvent.click(heart());
    await tick();
    expect(textOf(heart())).toBe('♡');
    expect(shell.apiCalls().at(-1).body).toEqual({ gameId: `id-${slug}`, on: false });
  });
});

describe('uninstall confirmation', () => {
  beforeEach(() => {
    installed();
    shell.route('GET', path, reply(200, details(slug)));
  });
  const uninstallButton = () => [...root.querySelectorAll('.installed-card button')].find((b) => textOf(b) === '🗑 Uninstall');

  it('asks with Uninstall focused; Keep or a click outside closes it without uninstalling', async () => {
    await open();
    fireEvent.click(uninstallButton());
    await tick();
    const dialog = root.querySelector('.dialog-layer .dialog');
    expect(textOf(dialog)).toBe('Uninstall Moon Runner? Saved games inside the game folder will be deleted. Uninstall Keep');
    // Named by its question.
    const name = document.getElementById(dialog.getAttribute('aria-labelledby'));
    expect(textOf(name)).toBe('Uninstall Moon Runner? Saved games inside the game folder will be deleted.');
    const [yes, no] = dialog.querySelectorAll('button');
    expect(document.activeElement).toBe(yes);
    expect(yes.classList.contains('btn--danger')).toBe(true);
    fireEvent.click(dialog);
    expect(root.querySelector('.dialog')).not.toBe(null);
    fireEvent.click(no);
    await tick();
    expect(root.querySelector('.dialog')).toBe(null);
    fireEvent.click(uninstallButton());
    await tick();
    fireEvent.click(root.querySelector('.dialog-layer'));
    await tick();
    expect(root.querySelector('.dialog')).toBe(null);
    expect(shell.callsOf('uninstall')).toEqual([]);
  });

  it('Uninstall removes the game and toasts it', async () => {
    await open();
    fireEvent.click(uninstallButton());
    await tick();
    shell.on('installed_list', { installed: [], paused: [] });
    fireEvent.click(root.querySelector('.dialog .btn--danger'));
    await tick();
    expect(root.querySelector('.dialog')).toBe(null);
    expect(shell.callsOf('uninstall')).toEqual([{ slug }]);
    expect(page.state.toastList.value.map(({ kind, title, body }) => ({ kind, title, body }))).toEqual([
      { kind: 'info', title: 'Moon Runner uninstalled', body: undefined },
    ]);
    expect(root.querySelector('.installed-card')).toBe(null);
    expect(textOf(root.querySelector('.install__btn'))).toBe('⬇ Install 1.0 MB');
  });

  it('a failed uninstall shows only the error toast', async () => {
    shell.on('uninstall', fail('Game is running'));
    await open();
    fireEvent.click(uninstallButton());
    await tick();
    fireEvent.click(root.querySelector('.dialog .btn--danger'));
    await tick();
    expect(page.state.toastList.value.map(({ kind, title }) => [kind, title])).toEqual([['err', 'Game is running']]);
  });

  it('the button is disabled while the game runs', async () => {
    page.state.runningGames.value = new Set([slug]);
    await open();
    expect(uninstallButton().disabled).toBe(true);
  });
});
