import { describe, it, expect, beforeEach, vi } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply, deferred } from './fake-shell.js';
import { loadFrame, tick, textOf, routeTaken } from './screen.js';
import { summary } from './games.js';

const genres = [
  { id: 'Action', ico: '⚔', cz: 'Akce' },
  { id: 'Puzzle', ico: '🧩', cz: 'Hlavolamy' },
];
const result = (games, total = games.length) => reply(200, { games, total, genres });

let shell;
let page;
let root;
async function openSearch(hash, answer = () => result([summary('alpha'), summary('bravo')], 12)) {
  shell = installFakeShell();
  page = await loadFrame({ hash });
  // Every catalogue path answers the same unless a test says otherwise.
  const invoke = window.__shell.invoke;
  window.__shell.invoke = (command, args) =>
    command === 'api' && args.path.startsWith('/api/launcher/catalog') ? (shell.calls.push({ command, args }), Promise.resolve(answer(args))) : invoke(command, args);
  root = page.mount(page.ui.AppShell).container;
  await tick();
}
const catalogPaths = () => shell.apiCalls().map((c) => c.path).filter((p) => p.startsWith('/api/launcher/catalog'));
const input = () => root.querySelector('.search__input');

describe('search screen', () => {
  it('asks the catalogue with the route’s keys in order, desktop widened to its three platforms', async () => {
    await openSearch('#/search?sort=top&platform=desktop&q=moon+run&genre=');
    expect(catalogPaths()).toEqual(['/api/launcher/catalog?q=moon+run&platform=WINDOWS%2CMAC%2CLINUX&sort=top']);
    expect(input().value).toBe('moon run');
    expect(document.activeElement).toBe(input());
  });

  it('shows the total and the cards; a result without games shows the empty state', async () => {
    await openSearch('#/search');
    expect(catalogPaths()).toEqual(['/api/launcher/catalog?']);
    expect(textOf(root.querySelector('.search__total'))).toBe('12 results');
    expect([...root.querySelectorAll('.game-grid .game-card__title')].map(textOf)).toEqual(['Alpha', 'Bravo']);

    await openSearch('#/search?q=zzz', () => result([], 0));
    expect(textOf(root.querySelector('.empty'))).toBe('🔍 No games found Try another search or clear the filters.');
    expect(root.querySelector('.search__total')).toBe(null);
  });

  it('shows eight skeletons until the first answer, and the previous result while the next one loads', async () => {
    const first = deferred();
    const second = deferred();
    let answer = () => first.promise;
    await openSearch('#/search?q=a', (args) => answer(args));
    expect(root.querySelectorAll('.skeleton')).toHaveLength(8);
    first.resolve(result([summary('alpha')]));
    await tick();
    expect(textOf(root.querySelector('.search__total'))).toBe('1 results');
    answer = () => second.promise;
    window.location.hash = '/search?q=b';
    await tick();
    expect(catalogPaths()).toEqual(['/api/launcher/catalog?q=a', '/api/launcher/catalog?q=b']);
    expect(textOf(root.querySelector('.search__total'))).toBe('1 results');
    second.resolve(result([summary('bravo'), summary('beta')]));
    await tick();
    expect(textOf(root.querySelector('.search__total'))).toBe('2 results');
  });

  it.each([
    ['an error status', () => reply(500, null)],
    ['the platform out of reach', () => reply(0, { error: 'offline' }, true)],
    ['a refused request', () => Promise.reject('Command api not found')],
  ])('%s shows the failure with Retry, never the result of another query', async (_, failure) => {
    let answer = () => result([summary('alpha')]);
    await openSearch('#/search', () => answer());
    expect(textOf(root.querySelector('.search__total'))).toBe('1 results');
    answer = failure;
    window.location.hash = '/search?q=b';
    await tick();
    expect(root.querySelector('.search__total')).toBe(null);
    expect(root.querySelector('.game-card')).toBe(null);
    expect(root.querySelector('.skeleton')).toBe(null);
    expect(textOf(root.querySelector('.empty'))).toBe('⚡ The catalogue could not be loaded Retry');
    answer = () => result([summary('bravo')]);
    root.querySelector('.empty__button').click();
    await tick();
    expect(catalogPaths()).toEqual(['/api/launcher/catalog?', '/api/launcher/catalog?q=b', '/api/launcher/catalog?q=b']);
    expect(root.querySelector('.empty')).toBe(null);
    expect([...root.querySelectorAll('.game-card__title')].map(textOf)).toEqual(['Bravo']);
  });

  it('the failure shows in Czech too, and a first answer that fails ends the skeletons', async () => {
    shell = installFakeShell();
    page = await loadFrame({ hash: '#/search', language: 'cs-CZ' });
    shell.route('GET', '/api/launcher/catalog?', reply(0, { error: 'offline' }, true));
    root = page.mount(page.ui.AppShell).container;
    await tick();
    expect(root.querySelector('.skeleton')).toBe(null);
    expect(textOf(root.querySelector('.empty'))).toBe('⚡ Katalog se nepodařilo načíst Zkusit znovu');
  });

  it('the switches mark the current value and set their key, keeping the others', async () => {
    await openSearch('#/search?q=x&platform=WEB');
    const [platforms, sorts] = [...root.querySelectorAll('.seg')];
    const marked = (seg) => [...seg.querySelectorAll('.seg__item')].map((b) => [textOf(b), b.classList.contains('seg__item--on')]);
    expect(marked(platforms)).toEqual([
      ['All', false],
      ['Desktop', false],
      ['Browser', true],
    ]);
    expect(marked(sorts)).toEqual([
      ['Recommended', true],
      ['Newest', false],
      ['Top rated', false],
    ]);
    fireEvent.click(sorts.querySelectorAll('.seg__item')[1]);
    await tick();
    expect(window.location.hash).toBe('#/search?q=x&platform=WEB&sort=new');
    fireEvent.click(root.querySelectorAll('.seg')[0].querySelectorAll('.seg__item')[0]);
    await tick();
    expect(window.location.hash).toBe('#/search?q=x&sort=new');
    expect(catalogPaths().at(-1)).toBe('/api/launcher/catalog?q=x&sort=new');
  });

  it('genre chips come from the result, in the page’s language; the marked one clears the genre', async () => {
    await openSearch('#/search?genre=Puzzle');
    const chips = () => [...root.querySelectorAll('.search__genres .chip')];
    expect(chips().map((c) => [textOf(c), c.classList.contains('chip--on')])).toEqual([
      ['⚔ Action', false],
      ['🧩 Puzzle', true],
    ]);
    page.state.currentLang.value = 'cz';
    await tick();
    expect(chips().map(textOf)).toEqual(['⚔ Akce', '🧩 Hlavolamy']);
    fireEvent.click(chips()[1]);
    await tick();
    expect(window.location.hash).toBe('#/search?');
    fireEvent.click(chips()[0]);
    await tick();
    expect(window.location.hash).toBe('#/search?genre=Action');
  });

  it('follows a q set from elsewhere on the same screen', async () => {
    await openSearch('#/search?q=old');
    window.location.hash = '/search?q=new+one';
    await tick();
    expect(input().value).toBe('new one');
  });
});

describe('search typing', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));

  it('sets the route’s q 250 ms after the last keystroke, form-encoded, and removes it when emptied', async () => {
    await openSearchFake('#/search?genre=Action');
    fireEvent.input(input(), { target: { value: 'moo' } });
    await vi.advanceTimersByTimeAsync(200);
    fireEvent.input(input(), { target: { value: 'moon r' } });
    await vi.advanceTimersByTimeAsync(249);
    expect(window.location.hash).toBe('#/search?genre=Action');
    await vi.advanceTimersByTimeAsync(1);
    expect(window.location.hash).toBe('#/search?genre=Action&q=moon+r');
    await routeTaken(page.state);
    await vi.advanceTimersByTimeAsync(10);
    fireEvent.input(input(), { target: { value: '' } });
    await vi.advanceTimersByTimeAsync(250);
    expect(window.location.hash).toBe('#/search?genre=Action');
  });

  it('changes nothing when the text is back to the route’s q', async () => {
    await openSearchFake('#/search?q=abc');
    fireEvent.input(input(), { target: { value: 'ab' } });
    fireEvent.input(input(), { target: { value: 'abc' } });
    await vi.advanceTimersByTimeAsync(300);
    expect(window.location.hash).toBe('#/search?q=abc');
  });
});

async function openSearchFake(hash) {
  shell = installFakeShell();
  page = await loadFrame({ hash });
  root = page.mount(page.ui.AppShell).container;
  await vi.advanceTimersByTimeAsync(0);
}
