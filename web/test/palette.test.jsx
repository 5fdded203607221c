import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, textOf } from './screen.js';
import { summary, record, installedMap } from './games.js';

// Seven installed games, so the palette's limit of five shows.
const installed = ['zeta', 'moon-runner', 'alpha', 'echo', 'moon-base', 'delta', 'bravo'].map((s) => record(s));
const hit = (slug, extra) => summary(slug, { genre: 'Action', studio: { name: 'Night Owl' }, ...extra });

let shell;
let page;
let view;
beforeEach(async () => {
  // Animation frames too: the gamepad is polled once per frame.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  shell = installFakeShell();
  page = await loadFrame({ hash: '#/store' });
  page.state.installedGames.value = installedMap(installed);
  page.state.paletteOpen.value = true;
  view = page.mount(page.ui.CommandPalette);
  await flush();
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

async function flush(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
}

const input = () => view.container.querySelector('.palette__input');
const items = () =>
  [...view.container.querySelectorAll('.palette__item')].map((el) => [
    textOf(el.querySelector('.palette__label')),
    textOf(el.querySelector('.palette__sub')),
  ]);
const selected = () => textOf(view.container.querySelector('.palette__item--selected .palette__label'));
const catalogCalls = () => shell.apiCalls().filter((c) => c.path.startsWith('/api/launcher/catalog'));

async function type(text) {
  fireEvent.input(input(), { target: { value: text } });
  await flush();
}

async function key(name) {
  fireEvent.keyDown(input(), { key: name });
  await flush();
}

const actions = [
  ['Library', '→'],
  ['Friends', '→'],
  ['Downloads', '→'],
  ['Disk usage', '→'],
  ['Settings', '→'],
  ['Čeština', '→'],
];

describe('command palette items', () => {
  it('with an empty query: five installed games in slug order, then the six actions', () => {
    expect(items()).toEqual([
      ['Alpha', '▶ Play'],
      ['Bravo', '▶ Play'],
      ['Delta', '▶ Play'],
      ['Echo', '▶ Play'],
      ['Moon Base', '▶ Play'],
      ...actions,
    ]);
    expect(view.container.querySelector('.palette__empty')).toBe(null);
    expect(textOf(view.container.querySelector('.palette__foot'))).toBe(
      '↑↓←→ navigate · Enter open · Esc back · Ctrl+K search',
    );
    expect(input().placeholder).toBe('Search games, your library, actions');
  });

  it('a query keeps matching installed games and actions and adds at most 8 catalogue hits not installed', async () => {
    const games = [hit('moon-runner'), ...Array.from({ length: 9 }, (_, i) => hit(`moon-${i}`))];
    shell.route('GET', '/api/launcher/catalog?q=MOON', reply(200, { games, total: 10, genres: [] }));
    await type('MOON');
    expect(items()).toEqual([
      ['Moon Base', '▶ Play'],
      ['Moon Runner', '▶ Play'],
    ]);
    await flush(140);
    // moon-runner is installed and so only listed once; eight hits from the answer, the ninth dropped.
    expect(items()).toEqual([
      ['Moon Base', '▶ Play'],
      ['Moon Runner', '▶ Play'],
      ...Array.from({ length: 7 }, (_, i) => [`Moon ${i}`, 'Action · Night Owl']),
    ]);
  });

  it('the actions match their label, and the other language is offered by its own name', async () => {
    await type('s');
    expect(items().filter(([, sub]) => sub === '→').map(([label]) => label)).toEqual([
      'Friends',
      'Downloads',
      'Disk usage',
      'Settings',
    ]);
    page.state.currentLang.value = 'cz';
    await type('');
    expect(items().at(-1)).toEqual(['English', '→']);
  });

  it('running the language action switches the page’s language and leaves the setting alone', async () => {
    await type('češ');
    expect(items()).toEqual([['Čeština', '→']]);
    await key('Enter');
    expect(page.state.currentLang.value).toBe('cz');
    expect(page.state.paletteOpen.value).toBe(false);
    expect(shell.callsOf('settings_set')).toEqual([]);
  });
});

describe('command palette catalogue requests', () => {
  it('asks the catalogue 140 ms after the last change, with the trimmed query encoded', async () => {
    await type('m');
    await flush(100);
    await type('mo');
    await flush(100);
    await type(' mo a ');
    await flush(139);
    expect(catalogCalls()).toEqual([]);
    await flush(1);
    expect(catalogCalls().map((c) => c.path)).toEqual(['/api/launcher/catalog?q=mo%20a']);
  });

  it('an empty query clears the hits; a failed answer keeps them', async () => {
    shell.route('GET', '/api/launcher/catalog?q=star', reply(200, { games: [hit('star-field')] }));
    await type('star');
    await flush(140);
    expect(items().map(([label]) => label)).toEqual(['Star Field']);
    shell.route('GET', '/api/launcher/catalog?q=sta', reply(500, null));
    await type('sta');
    await flush(140);
    expect(items().map(([label]) => label)).toEqual(['Star Field']);
    await type('   ');
    await flush(140);
    expect(items()).toEqual([]);
    expect(catalogCalls().map((c) => c.path)).toEqual(['/api/launcher/catalog?q=star', '/api/launcher/catalog?q=sta']);
  });
});

describe('command palette keys and pointer', () => {
  it('focuses its input 10 ms after opening', async () => {
    page.state.paletteOpen.value = false;
    view.unmount();
    view = page.mount(page.ui.CommandPalette);
    await flush(9);
    expect(document.activeElement).not.toBe(input());
    await flush(1);
    expect(document.activeElement).toBe(input());
  });

  it('Enter on an empty query runs the first item: it launches the game and closes the palette', async () => {
    expect(selected()).toBe('Alpha');
    await key('Enter');
    expect(shell.callsOf('launch')).toEqual([{ slug: 'alpha' }]);
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('the arrows move the selection within the list; typing puts it back on the first item', async () => {
    await key('ArrowUp');
    expect(selected()).toBe('Alpha');
    for (let i = 0; i < 20; i++) await key('ArrowDown');
    expect(selected()).toBe('Čeština');
    await key('ArrowUp');
    expect(selected()).toBe('Settings');
    await type('e');
    expect(selected()).toBe(items()[0][0]);
  });

  it('Enter on a catalogue hit opens its game screen', async () => {
    shell.route('GET', '/api/launcher/catalog?q=star', reply(200, { games: [hit('star field', { slug: 'star field' })] }));
    await type('star');
    await flush(140);
    await key('Enter');
    expect(window.location.hash).toBe('#/game/star%20field');
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('a query that matches nothing says so, and Enter searches for it untrimmed', async () => {
    await type('xyz q ');
    expect(items()).toEqual([]);
    expect(textOf(view.container.querySelector('.palette__empty'))).toBe('No games found');
    await key('Enter');
    expect(window.location.hash).toBe('#/search?q=xyz%20q%20');
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('the pointer selects an item and a click runs it', async () => {
    const row = [...view.container.querySelectorAll('.palette__item')].find((el) => textOf(el.querySelector('.palette__label')) === 'Disk usage');
    fireEvent.mouseMove(row);
    await flush();
    expect(selected()).toBe('Disk usage');
    fireEvent.click(row);
    await flush();
    expect(window.location.hash).toBe('#/downloads');
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('a click on the dimmed layer closes it, a click inside does not', async () => {
    fireEvent.click(view.container.querySelector('.palette'));
    expect(page.state.paletteOpen.value).toBe(true);
    fireEvent.click(view.container.querySelector('.palette-layer'));
    expect(page.state.paletteOpen.value).toBe(false);
  });
});

describe('command palette with a gamepad', () => {
  let pad;
  const tap = async (i) => {
    pad.buttons[i] = { pressed: true, value: 1 };
    await flush(16);
    pad.buttons[i] = { pressed: false, value: 0 };
    // Past the d-pad's repeat time, so the next tap moves again.
    await flush(200);
  };

  beforeEach(async () => {
    pad = { id: 'pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => [pad] });
    (await import('../src/input/index.js')).installInputHandlers();
    await flush(20);
    window.dispatchEvent(new Event('gamepadconnected'));
  });

  it('the d-pad moves the selection and A runs the selected item, as Enter does', async () => {
    expect(selected()).toBe('Alpha');
    await tap(13);
    await tap(13);
    expect(selected()).toBe('Delta');
    await tap(12);
    expect(selected()).toBe('Bravo');
    expect(document.activeElement).toBe(input());
    await tap(0);
    expect(shell.callsOf('launch')).toEqual([{ slug: 'bravo' }]);
    expect(page.state.paletteOpen.value).toBe(false);
  });

  it('A on a query without items searches for it', async () => {
    await type('zzz');
    await tap(0);
    expect(location.hash).toBe('#/search?q=zzz');
  });
});
