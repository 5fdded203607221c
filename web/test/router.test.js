import { describe, it, expect, vi } from 'vitest';
import { loadPage } from './page.js';

const nextHashChange = () => new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }));

describe('router', () => {
  it('starts at /store for an empty hash and at the hash otherwise', async () => {
    let page = await loadPage({ hash: '' });
    expect(page.state.currentRoute.value).toBe('/store');
    page = await loadPage({ hash: '#/library' });
    expect(page.state.currentRoute.value).toBe('/library');
  });

  it('follows every hash change', async () => {
    const page = await loadPage({ hash: '#/store' });
    page.router.installRouter();
    const changed = nextHashChange();
    window.location.hash = '#/friends';
    await changed;
    expect(page.state.currentRoute.value).toBe('/friends');
    const cleared = nextHashChange();
    window.location.hash = '';
    await cleared;
    expect(page.state.currentRoute.value).toBe('/store');
  });

  it('adds no history entry for the route already shown', async () => {
    const page = await loadPage({ hash: '#/downloads' });
    const before = history.length;
    page.navigate('/downloads');
    expect(history.length).toBe(before);
    expect(location.hash).toBe('#/downloads');
    page.navigate('/settings');
    expect(location.hash).toBe('#/settings');
    expect(history.length).toBe(before + 1);
  });

  it('goes back in the history, or to /store with a history of one entry', async () => {
    const page = await loadPage({ hash: '#/library' });
    const back = vi.spyOn(history, 'back').mockImplementation(() => {});
    const length = vi.spyOn(history, 'length', 'get');
    length.mockReturnValue(3);
    page.goBack();
    expect(back).toHaveBeenCalledOnce();
    length.mockReturnValue(1);
    page.goBack();
    expect(back).toHaveBeenCalledOnce();
    expect(location.hash).toBe('#/store');
    back.mockRestore();
    length.mockRestore();
  });

  it.each([
    ['/store', 'store'],
    ['/search?q=moon+runner&genre=rpg', 'search'],
    ['/library', 'library'],
    ['/friends', 'friends'],
    ['/downloads', 'downloads'],
    ['/settings', 'settings'],
    ['/login', 'login'],
    ['/player?slug=a&url=http%3A%2F%2Flocalhost%3A8000%2F', 'player'],
    ['/game/moon-runner', 'game'],
    ['/nowhere', 'store'],
    ['/game', 'store'],
    ['/game/a/b', 'store'],
    ['', 'store'],
  ])('route %j shows the %s screen', async (route, screen) => {
    const page = await loadPage();
    expect(page.parseRoute(route).screen).toBe(screen);
  });

  it('reads the query in form encoding and the slug decoded', async () => {
    const page = await loadPage();
    expect(page.parseRoute('/search?q=moon+runner&sort=new').query.get('q')).toBe('moon runner');
    expect(page.parseRoute('/player?url=http%3A%2F%2Flocalhost%3A8000%2F').query.get('url')).toBe('http://localhost:8000/');
    const route = page.gameRoute('čas a/b');
    expect(route).toBe('/game/%C4%8Das%20a%2Fb');
    expect(page.parseRoute(route).slug).toBe('čas a/b');
    expect(page.parseRoute('/game/%E0%A4%A').slug).toBe('%E0%A4%A');
  });
});
