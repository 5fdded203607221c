// What assistive technology gets from the page: the document's language, legible initials, and
// names that say what a control is.
import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { record, installedMap, summary, details } from './games.js';

let page;
let ui;
beforeEach(async () => {
  installFakeShell();
  page = await loadFrame({ hash: '#/store' });
  ui = { ...page.ui, ...(await import('../src/components/Avatar.jsx')) };
});

// WCAG's contrast ratio, worked out here on its own.
function rgbOf(text) {
  const m = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(text) ?? /^#(..)(..)(..)$/.exec(text);
  const base = text.startsWith('#') ? 16 : 10;
  return [m[1], m[2], m[3]].map((c) => Number.parseInt(c, base));
}
function lum(rgb) {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [hi, lo] = [lum(rgbOf(a)), lum(rgbOf(b))].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
const full = (ink) => (ink === '#fff' ? '#ffffff' : '#000000');

describe('avatar initials', () => {
  it.each([
    // The colours of the friends screen that white initials failed on, and ones they pass on.
    ['#00a3b5', '#000'],
    ['#ff2e88', '#000'],
    ['#b5701f', '#000'],
    ['#5d8c1f', '#000'],
    ['#7b2bff', '#fff'],
    ['#000', '#fff'],
    ['#FFF', '#000'],
    ['rgb(0, 163, 181)', '#000'],
    ['rgb(0 163 181 / 100%)', '#000'],
    ['hsl(186deg 100% 35%)', '#000'],
    ['hsla(270, 100%, 58%, 1)', '#fff'],
  ])('on %s they are %s', (colour, ink) => {
    const look = ui.avatarLook(colour);
    expect(look).toEqual({ background: colour, ink });
  });

  it('reach 4.5:1 on every colour', () => {
    for (let n = 0; n < 4096; n++) {
      const hex = `#${[8, 4, 0].map((s) => ((n >> s) & 15).toString(16).repeat(2)).join('')}`;
      const { ink } = ui.avatarLook(hex);
      expect(contrast(full(ink), hex), hex).toBeGreaterThanOrEqual(4.5);
    }
  });

  it.each([
    ['rgba(255, 255, 255, 0.5)', 'rgb(142, 142, 152)'],
    ['#ffffff80', 'rgb(142, 142, 152)'],
    ['transparent', 'rgb(29, 29, 49)'],
  ])('a colour the circle shows through, %s, is drawn as the mix it makes', (colour, mix) => {
    const { background, ink } = ui.avatarLook(colour);
    expect(background).toBe(mix);
    expect(contrast(full(ink), background)).toBeGreaterThanOrEqual(4.5);
  });

  it.each([[''], ['not a colour'], [42], [null]])('without a colour it can read (%j) the circle keeps its own, with white', (colour) => {
    expect(ui.avatarLook(colour)).toEqual({ background: null, ink: '#fff' });
  });

  it('the circle carries the ink', async () => {
    const { container } = page.mount(ui.Avatar, { user: { displayName: 'Tomas Novak', avatarColor: '#00a3b5' } });
    await tick();
    const el = container.querySelector('.avatar');
    expect([el.style.background, el.style.color]).toEqual(['#00a3b5', '#000']);
  });
});

describe('command palette', () => {
  async function openPalette() {
    page.state.installedGames.value = installedMap([record('alpha'), record('bravo')]);
    page.state.paletteOpen.value = true;
    const { container } = page.mount(page.ui.CommandPalette);
    await tick();
    const input = container.querySelector('.palette__input');
    const byId = (id) => (id ? container.querySelector(`[id="${id}"]`) : null);
    const selected = () => byId(input.getAttribute('aria-activedescendant'));
    return { input, byId, selected };
  }

  it('is a combobox over a named list, and names the selected option as the arrows move it', async () => {
    const { input, byId, selected } = await openPalette();
    expect(input.getAttribute('role')).toBe('combobox');
    expect(input.getAttribute('aria-label')).toBe('Search games, your library, actions');
    expect(input.getAttribute('aria-expanded')).toBe('true');
    const list = byId(input.getAttribute('aria-controls'));
    expect(list.getAttribute('role')).toBe('listbox');
    expect(list.getAttribute('aria-label')).toBe('Search games, your library, actions');
    expect([...list.children].every((el) => el.getAttribute('role') === 'option')).toBe(true);
    expect(textOf(selected().querySelector('.palette__label'))).toBe('Alpha');
    expect(selected().getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    await tick();
    expect(textOf(selected().querySelector('.palette__label'))).toBe('Bravo');
    expect(list.querySelectorAll('[aria-selected="true"]')).toHaveLength(1);
  });

  it('without items it names none and says so outside the list', async () => {
    const { input, byId, selected } = await openPalette();
    fireEvent.input(input, { target: { value: 'zzz' } });
    await tick();
    expect(input.getAttribute('aria-expanded')).toBe('false');
    expect(selected()).toBe(null);
    expect(byId(input.getAttribute('aria-controls')).children).toHaveLength(0);
    expect(textOf(input.closest('.palette').querySelector('[role="status"]'))).toBe('No games found');
  });
});

describe('document language', () => {
  it('follows the language in use', async () => {
    installFakeShell();
    const czech = await loadFrame({ hash: '#/store', language: 'cs-CZ' });
    document.documentElement.lang = 'en';
    czech.mount(czech.ui.AppShell);
    await tick();
    expect(document.documentElement.lang).toBe('cs');
    czech.state.currentLang.value = 'en';
    await tick();
    expect(document.documentElement.lang).toBe('en');
    czech.state.currentLang.value = 'cz';
    await tick();
    expect(document.documentElement.lang).toBe('cs');
  });
});

describe('names of games', () => {
  const card = async (game, sub) => {
    const { GameCard } = await import('../src/components/GameCard.jsx');
    const { container } = page.mount(GameCard, { game, sub });
    await tick();
    return container.querySelector('a.game-card').getAttribute('aria-label');
  };

  it.each([
    ['a plain card', {}, {}, undefined, 'Moon Runner, Puzzle, €4.99, Linux, Windows'],
    ['game of the week, free, in the browser', { gameOfWeek: true, free: true, platforms: ['WEB', 'MAC', 'SWITCH'] }, {}, undefined, 'Moon Runner, Game of the week, Puzzle, Free, Browser, Mac, SWITCH'],
    ['installed, with a sub-line', { gameOfWeek: true }, { installed: true }, '1.5 h', 'Moon Runner, Installed, 1.5 h, Linux, Windows'],
    ['running', {}, { installed: true, running: true }, undefined, 'Moon Runner, Playing, Puzzle, €4.99, Linux, Windows'],
    ['without a genre or platforms', { genre: null, platforms: 'LINUX' }, {}, undefined, 'Moon Runner, €4.99'],
  ])('%s: a card is named by its title, then its facts in words', async (_, extra, state, sub, name) => {
    if (state.installed) page.state.installedGames.value = installedMap([record('moon-runner')]);
    if (state.running) page.state.runningGames.value = new Set(['moon-runner']);
    const { summary } = await import('./games.js');
    expect(await card(summary('moon-runner', extra), sub)).toBe(name);
  });

  it('a card in Czech', async () => {
    page.state.currentLang.value = 'cz';
    const { summary } = await import('./games.js');
    expect(await card(summary('moon-runner', { free: true, gameOfWeek: true, platforms: ['LINUX', 'WEB'] }))).toBe(
      'Moon Runner, Hra týdne, Puzzle, Zdarma, Linux, Prohlížeč',
    );
  });

  it('a library tile’s cover link is named by its game, with the update it has', async () => {
    page.state.installedGames.value = installedMap([record('alpha'), record('bravo')]);
    page.state.gameUpdates.value = new Map([['bravo', '2.0']]);
    const { LibraryScreen } = await import('../src/screens/Library.jsx');
    const { container } = page.mount(LibraryScreen, { route: { path: '/library', query: new URLSearchParams() } });
    await tick();
    expect([...container.querySelectorAll('a.tile__cover')].map((a) => a.getAttribute('aria-label'))).toEqual([
      'Alpha',
      'Bravo, Update available',
    ]);
  });

  it('platform marks are named in words', async () => {
    const { PlatformMarks } = await import('../src/components/PlatformMarks.jsx');
    const { container } = page.mount(PlatformMarks, { platforms: ['LINUX', 'WEB', 'WINDOWS', 'MAC'], tooltips: false });
    await tick();
    const marks = [...container.querySelectorAll('.platform')];
    expect(marks.map((m) => [m.getAttribute('role'), m.getAttribute('aria-label')])).toEqual([
      ['img', 'Linux'],
      ['img', 'Browser'],
      ['img', 'Windows'],
      ['img', 'Mac'],
    ]);
  });
});

describe('screen titles', () => {
  const home = (extra) => reply(200, { staffPicks: [], desktop: [], browser: [], newReleases: [summary('moon-runner')], ...extra });
  it.each([
    ['/store', { 'GET /api/launcher/home': home({ gameOfWeek: summary('moon-runner') }) }, 'Moon Runner'],
    ['/store', { 'GET /api/launcher/home': home({}) }, 'Store'],
    ['/store', { 'GET /api/launcher/home': reply(0, { error: 'offline' }, true) }, 'Store'],
    ['/search', {}, 'Search'],
    ['/library', {}, 'Library'],
    ['/library?tab=owned', {}, 'Library'],
    ['/downloads', {}, 'Downloads'],
    ['/settings', {}, 'Settings'],
    ['/friends', {}, 'Friends'],
    ['/login', {}, 'Sign in with your Parlune account'],
    ['/game/moon-runner', { 'GET /api/launcher/games/moon-runner': reply(200, details('moon-runner')) }, 'Moon Runner'],
    ['/game/moon-runner', { 'GET /api/launcher/games/moon-runner': reply(404, null) }, 'No games found'],
  ])('%s has one level-one heading (%#)', async (route, api, title) => {
    installFakeShell({ api });
    const frame = await loadFrame({ hash: `#${route}` });
    frame.state.settingsState.value = { libraryDir: '/games', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: true };
    const { container } = frame.mount(frame.ui.AppShell);
    await tick();
    const titles = [...container.querySelectorAll('main h1')].map(textOf);
    expect(titles).toEqual([title]);
    // Panels under it are of the next level.
    expect(container.querySelector('main h3')).toBe(null);
  });
});
