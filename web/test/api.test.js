import { describe, it, expect } from 'vitest';
import { installFakeShell, reply, fail } from './fake-shell.js';
import { loadPage } from './page.js';

/** The page with the relay and its path helpers, which only the services reach. */
async function loadApi(options) {
  const page = await loadPage(options);
  const [api, bridge] = await Promise.all([import('../src/services/api.js'), import('../src/bridge.js')]);
  return { ...page, ...api, invokeCommand: bridge.invokeCommand };
}

describe('apiCall', () => {
  it('relays method, path and body, null when there is none, and answers the ApiReply', async () => {
    const shell = installFakeShell({
      api: { 'GET /api/launcher/home': reply(200, { staffPicks: [] }, true), 'POST /api/launcher/notifications': reply(200, {}) },
    });
    const page = await loadApi();
    expect(await page.apiGet('/api/launcher/home')).toEqual({ status: 200, data: { staffPicks: [] }, offline: true });
    await page.apiCall('POST', '/api/launcher/notifications', {});
    await page.apiCall('POST', '/api/launcher/wishlist');
    await page.apiCall('POST', '/api/launcher/wishlist', null);
    expect(shell.callsOf('api')).toEqual([
      { method: 'GET', path: '/api/launcher/home', body: null },
      { method: 'POST', path: '/api/launcher/notifications', body: {} },
      { method: 'POST', path: '/api/launcher/wishlist', body: null },
      { method: 'POST', path: '/api/launcher/wishlist', body: null },
    ]);
  });

  it('passes a refused command on as its error text', async () => {
    installFakeShell({ commands: {} }).on('settings_get', fail('Command settings_get not allowed by ACL'));
    const page = await loadApi();
    await expect(page.invokeCommand('settings_get')).rejects.toBe('Command settings_get not allowed by ACL');
    await expect(page.invokeCommand('nope')).rejects.toBe('Command nope not found');
  });

  it('fails cleanly without a shell', async () => {
    delete window.__shell;
    const page = await loadApi();
    await expect(page.invokeCommand('platform')).rejects.toBeTypeOf('string');
  });
});

describe('paths', () => {
  it('put the slug into the game path unencoded', async () => {
    const page = await loadApi();
    expect(page.gamePath('moon-runner')).toBe('/api/launcher/games/moon-runner');
    expect(page.gamePath('a b')).toBe('/api/launcher/games/a b');
  });

  it('encode typed text as a trimmed URI component for the palette and people search', async () => {
    const page = await loadApi();
    expect(page.paletteSearchPath("  moon & stars: it's (ok)! ~*_.-  ")).toBe(
      "/api/launcher/catalog?q=moon%20%26%20stars%3A%20it's%20(ok)!%20~*_.-",
    );
    expect(page.usersPath(' Ada Lovelace/ ')).toBe('/api/launcher/users?q=Ada%20Lovelace%2F');
    expect(page.usersPath('čau')).toBe('/api/launcher/users?q=%C4%8Dau');
  });

  it('form-encode the search screen’s query', async () => {
    const page = await loadApi();
    expect(page.catalogPath({ q: 'moon runner&co', genre: 'rpg', platform: 'LINUX', sort: 'new' })).toBe(
      '/api/launcher/catalog?q=moon+runner%26co&genre=rpg&platform=LINUX&sort=new',
    );
  });

  it('open the registration page on the API base', async () => {
    installFakeShell();
    const page = await loadApi();
    await page.startApp();
    expect(page.registerUrl()).toBe('https://api.parlune.test/register');
  });
});
