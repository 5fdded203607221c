import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { summary, record, installedMap } from './games.js';

let page;
let ui;
beforeEach(async () => {
  installFakeShell();
  page = await loadFrame();
  ui = {
    ...page.ui,
    ...(await import('../src/components/GameCard.jsx')),
    ...(await import('../src/components/GameCover.jsx')),
    ...(await import('../src/components/Avatar.jsx')),
    ...(await import('../src/components/EmptyState.jsx')),
    ...(await import('../src/components/CardSkeletons.jsx')),
  };
});

async function show(component, props) {
  const { container } = page.mount(component, props);
  await tick();
  return container;
}

describe('GameCard', () => {
  it.each([
    ['running', { running: true, installed: true }, { gameOfWeek: true }, ['pill pill--running', '● Playing']],
    ['installed', { installed: true }, { gameOfWeek: true }, ['pill pill--installed', '✓ Installed']],
    ['game of the week', {}, { gameOfWeek: true }, ['pill pill--gotw', '★ Game of the week']],
    ['plain', {}, {}, null],
  ])('%s: at most one pill over the cover', async (_, state, extra, pill) => {
    if (state.installed) page.state.installedGames.value = installedMap([record('moon-runner')]);
    if (state.running) page.state.runningGames.value = new Set(['moon-runner']);
    const root = await show(ui.GameCard, { game: summary('moon-runner', extra) });
    const pills = [...root.querySelectorAll('.cover__overlay .pill')].map((p) => [p.className, textOf(p)]);
    expect(pills).toEqual(pill ? [pill] : []);
  });

  it('links the game, with its title, the genre and price or Free, and the platform marks', async () => {
    const game = summary('moon-runner', { slug: 'moon runner', platforms: ['WEB', 'WINDOWS', 'MAC', 'LINUX', 'SWITCH'] });
    const root = await show(ui.GameCard, { game });
    const card = root.querySelector('a.game-card');
    expect(card.getAttribute('href')).toBe('#/game/moon%20runner');
    expect(textOf(card.querySelector('.game-card__title'))).toBe('Moon Runner');
    expect(textOf(card.querySelector('.game-card__sub'))).toBe('Puzzle · €4.99');
    expect([...card.querySelectorAll('.platform')].map((m) => [m.title, m.textContent])).toEqual([
      ['WEB', '▶'],
      ['WINDOWS', '⊞'],
      ['MAC', ''],
      ['LINUX', '🐧'],
      ['SWITCH', 'SWITCH'],
    ]);
    const free = await show(ui.GameCard, { game: summary('alpha', { free: true }) });
    expect(textOf(free.querySelector('.game-card__sub'))).toBe('Puzzle · Free');
    const given = await show(ui.GameCard, { game: summary('bravo'), sub: '2 min' });
    expect(textOf(given.querySelector('.game-card__sub'))).toBe('2 min');
  });
});

describe('GameCover', () => {
  it('shows the glyph on the gradient, or the image loaded lazily that fades in once loaded', async () => {
    const plain = await show(ui.GameCover, { game: summary('alpha'), size: 'sm' });
    const box = plain.querySelector('.cover');
    expect(box.className).toBe('cover cover--sm');
    expect(box.style.background).toContain('linear-gradient');
    expect(textOf(box)).toBe('A');
    expect(box.querySelector('img')).toBe(null);

    const root = await show(ui.GameCover, { game: summary('bravo', { coverUrl: 'https://cdn.test/b.png' }) });
    const img = root.querySelector('.cover.cover--md img.cover__img');
    expect([img.getAttribute('loading'), img.getAttribute('decoding')]).toEqual(['lazy', 'async']);
    expect(img.classList.contains('cover__img--loaded')).toBe(false);
    fireEvent.load(img);
    await tick();
    expect(img.classList.contains('cover__img--loaded')).toBe(true);
    expect(root.querySelector('.cover__glyph')).toBe(null);
  });
});

describe('Avatar', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['  ada   byron lovelace ', 'AB'],
    ['émile', 'É'],
    ['', ''],
  ])('initials of %j are %j', (name, initials) => {
    expect(ui.initials(name)).toBe(initials);
  });

  it('shows initials on the user’s colour at 0.38 of the size, or the picture, and the online dot', async () => {
    const root = await show(ui.Avatar, { user: { displayName: 'Ada Lovelace', avatarColor: 'rgb(255, 0, 136)', online: true }, size: 50 });
    const el = root.querySelector('.avatar');
    expect([el.style.width, el.style.height, el.style.fontSize]).toEqual(['50px', '50px', '19px']);
    expect(el.style.background).toContain('rgb(255, 0, 136)');
    expect(textOf(el)).toBe('AL');
    expect(el.querySelector('.avatar__dot')).not.toBe(null);

    const pic = await show(ui.Avatar, { user: { displayName: 'Ada', avatarUrl: 'https://cdn.test/a.png', online: false } });
    const el2 = pic.querySelector('.avatar');
    expect(el2.style.width).toBe('32px');
    expect(el2.querySelector('img.avatar__img').getAttribute('src')).toBe('https://cdn.test/a.png');
    expect(el2.querySelector('.avatar__dot')).toBe(null);
  });
});

describe('EmptyState and CardSkeletons', () => {
  it('an empty state shows icon, title, lead and a button to its route', async () => {
    const root = await show(ui.EmptyState, { icon: '🎮', title: 'Nothing', lead: 'Go on', button: { label: 'Store', route: '/store?x=1' } });
    expect(textOf(root)).toBe('🎮 Nothing Go on Store');
    fireEvent.click(root.querySelector('.empty__button'));
    expect(window.location.hash).toBe('#/store?x=1');
    const bare = await show(ui.EmptyState, { icon: '?', title: 'Only' });
    expect(bare.querySelector('.empty__lead, .empty__button')).toBe(null);
  });

  it('skeletons show six cards unless told otherwise', async () => {
    expect((await show(ui.CardSkeletons, {})).querySelectorAll('.skeleton')).toHaveLength(6);
    expect((await show(ui.CardSkeletons, { count: 8 })).querySelectorAll('.skeleton')).toHaveLength(8);
  });
});
