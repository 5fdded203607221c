import { describe, it, expect, beforeEach } from 'vitest';
import { installFakeShell, reply, deferred } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { summary, record, installedMap } from './games.js';

const home = (extra = {}) => ({
  gameOfWeek: summary('moon-runner', { gameOfWeek: true, tagline: 'Run across the moon.', studio: 'Night Owl', coverUrl: 'https://cdn.test/moon.png' }),
  staffPicks: [summary('alpha')],
  desktop: [summary('bravo')],
  browser: [summary('charlie', { platforms: ['WEB'], free: true })],
  newReleases: [summary('delta')],
  ...extra,
});

let shell;
let page;
beforeEach(async () => {
  shell = installFakeShell();
  page = await loadFrame({ hash: '#/store' });
});

async function openStore() {
  const view = page.mount(page.ui.AppShell);
  await tick();
  return view.container.querySelector('.store');
}

const rows = (root) =>
  [...root.querySelectorAll('.game-row')].map((row) => [
    textOf(row.querySelector('.game-row__title')),
    row.querySelector('.game-row__all')?.getAttribute('href'),
    [...row.querySelectorAll('.game-card__title')].map(textOf),
  ]);

describe('store screen', () => {
  it('shows the four rows with their see-all routes', async () => {
    shell.route('GET', '/api/launcher/home', reply(200, home()));
    const root = await openStore();
    expect(rows(root)).toEqual([
      ['Staff picks', '#/search?sort=top', ['Alpha']],
      ['Download & play', '#/search?platform=desktop', ['Bravo']],
      ['Play instantly', '#/search?platform=WEB', ['Charlie']],
      ['New releases', '#/search?sort=new', ['Delta']],
    ]);
    expect(textOf(root.querySelector('.game-row__all'))).toBe('See all →');
  });

  it('with empty staff picks, desktop and browser lists shows only the new releases, even when empty', async () => {
    shell.route('GET', '/api/launcher/home', reply(200, home({ staffPicks: [], desktop: [], browser: [], newReleases: [] })));
    const root = await openStore();
    expect(rows(root)).toEqual([['New releases', '#/search?sort=new', []]]);
  });

  it('shows skeletons and a placeholder hero until the data arrives, then takes the offline flag', async () => {
    const answer = deferred();
    shell.route('GET', '/api/launcher/home', () => answer.promise);
    const root = await openStore();
    expect(root.querySelectorAll('.skeletons > .skeleton')).toHaveLength(6);
    expect(root.querySelector('.hero.hero--placeholder')).not.toBe(null);
    answer.resolve(reply(200, home(), true));
    await tick();
    expect(root.querySelector('.skeletons')).toBe(null);
    expect(page.state.offlineFlag.value).toBe(true);
  });

  const catalogue = reply(200, {
    games: [],
    total: 0,
    genres: [{ id: 'Racing', ico: '🏁', cz: 'Závodní' }, { id: 'Sci Fi', ico: '🚀' }, { id: 'Puzzle', ico: '🧩', cz: 'Logické' }],
  });
  it.each([
    ['en', 'en-US', [['All', '#/search'], ['🏁 Racing', '#/search?genre=Racing'], ['🚀 Sci Fi', '#/search?genre=Sci+Fi'], ['🧩 Puzzle', '#/search?genre=Puzzle']]],
    ['cz', 'cs-CZ', [['Vše', '#/search'], ['🏁 Závodní', '#/search?genre=Racing'], ['🚀 Sci Fi', '#/search?genre=Sci+Fi'], ['🧩 Logické', '#/search?genre=Puzzle']]],
  ])('the genre bar shows the catalogue’s genres, translated where it can (%s)', async (_, language, chips) => {
    page = await loadFrame({ hash: '#/store', language });
    shell.route('GET', '/api/launcher/home', reply(200, home()));
    shell.route('GET', '/api/launcher/catalog?', catalogue);
    const root = await openStore();
    expect([...root.querySelectorAll('.genre-bar .chip')].map((a) => [textOf(a), a.getAttribute('href')])).toEqual(chips);
  });

  it('without an answer of the catalogue the genre bar offers All only, never genres it may not have', async () => {
    shell.route('GET', '/api/launcher/home', reply(200, home()));
    const root = await openStore();
    expect([...root.querySelectorAll('.genre-bar .chip')].map(textOf)).toEqual(['All']);
  });

  it('the hero shows the game of the week; installed, it gets its button and a quiet link', async () => {
    shell.route('GET', '/api/launcher/home', reply(200, home()));
    const root = await openStore();
    const hero = root.querySelector('.hero');
    expect(hero.classList.contains('hero--placeholder')).toBe(false);
    expect(hero.querySelector('img.hero__backdrop').getAttribute('src')).toBe('https://cdn.test/moon.png');
    expect(hero.querySelector('.cover.cover--lg')).not.toBe(null);
    expect(textOf(hero.querySelector('.hero__kicker'))).toBe('★ Game of the week');
    expect(textOf(hero.querySelector('.hero__title'))).toBe('Moon Runner');
    expect(textOf(hero.querySelector('.hero__tagline'))).toBe('Run across the moon.');
    expect([...hero.querySelectorAll('.hero__chips .chip')].map(textOf)).toEqual(['Puzzle', 'Night Owl', '€4.99']);
    const link = hero.querySelector('.hero__view');
    expect(textOf(link)).toBe('View game →');
    expect(link.getAttribute('href')).toBe('#/game/moon-runner');
    expect(link.classList.contains('btn--primary')).toBe(true);
    expect(hero.querySelector('.install')).toBe(null);

    page.state.installedGames.value = installedMap([record('moon-runner')]);
    page.state.currentLang.value = 'cz';
    await tick();
    expect(textOf(hero.querySelector('.hero__view'))).toBe('Detail hry →');
    expect(hero.querySelector('.hero__view').classList.contains('btn--quiet')).toBe(true);
    expect(hero.querySelector('.install.install--big')).not.toBe(null);
  });

  it('a failed load with nothing cached says so, not that saved data shows, and leaves the flag', async () => {
    shell.route('GET', '/api/launcher/home', reply(0, null, true));
    const root = await openStore();
    const empty = root.querySelector('.empty');
    expect(textOf(empty)).toBe('⚡ The store could not be loaded Library');
    expect(page.state.offlineFlag.value).toBe(false);
    empty.querySelector('button').click();
    expect(window.location.hash).toBe('#/library');
  });

  it('a revisit shows the cached data at once and keeps it when the load fails', async () => {
    shell.route('GET', '/api/launcher/home', reply(200, home()));
    const first = page.mount(page.ui.AppShell);
    await tick();
    first.unmount();
    shell.route('GET', '/api/launcher/home', () => new Promise(() => {}));
    const again = await openStore();
    expect(rows(again).map(([title]) => title)).toHaveLength(4);
    shell.route('GET', '/api/launcher/home', reply(500, null));
    const third = page.mount(page.ui.AppShell);
    await tick();
    expect(third.container.querySelector('.empty')).toBe(null);
    expect(rows(third.container.querySelector('.store'))).toHaveLength(4);
  });
});
