// The services that stand for one platform path or native command each: what they send, what they
// answer, and that the screens reach the native side through them alone.
import { describe, it, expect } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installFakeShell, reply, fail } from './fake-shell.js';
import { loadPage } from './page.js';

// service, its arguments, the request it relays: method, path, body
const apiCases = [
  ['fetchHome', [], 'GET', '/api/launcher/home', null],
  ['fetchGame', ['moon-run'], 'GET', '/api/launcher/games/moon-run', null],
  ['searchCatalog', [[['q', 'moon run'], ['sort', 'new']]], 'GET', '/api/launcher/catalog?q=moon+run&sort=new', null],
  ['searchPalette', ['  moon run '], 'GET', '/api/launcher/catalog?q=moon%20run', null],
  ['fetchLibrary', [], 'GET', '/api/launcher/library', null],
  ['setWishlisted', ['g-7', false], 'POST', '/api/launcher/wishlist', { gameId: 'g-7', on: false }],
  ['fetchFriends', [], 'GET', '/api/launcher/friends', null],
  ['friendAction', ['accept', 'u-2'], 'POST', '/api/launcher/friends', { action: 'accept', userId: 'u-2' }],
  ['searchPeople', [' Ada L '], 'GET', '/api/launcher/users?q=Ada%20L', null],
  ['fetchNotifications', [], 'GET', '/api/launcher/notifications', null],
  ['markNotificationsRead', [], 'POST', '/api/launcher/notifications', {}],
  ['unlockAchievement', ['g-7', 'first-steps'], 'POST', '/api/launcher/achievements/unlock', { gameId: 'g-7', achievement: 'first-steps' }],
  ['sendPlaytime', ['g-7', 42], 'POST', '/api/launcher/playtime', { gameId: 'g-7', seconds: 42 }],
];

describe('platform path services', () => {
  it.each(apiCases)('%s relays its request and answers the ApiReply', async (name, args, method, path, body) => {
    const answer = reply(200, { marker: name }, true);
    const shell = installFakeShell({ api: { [`${method} ${path}`]: answer } });
    const page = await loadPage();
    expect(await page[name](...args)).toEqual(answer);
    expect(shell.apiCalls()).toEqual([{ method, path, body }]);
  });
});

const browserGame = { id: 'g-7', slug: 'moon-run', title: 'Moon Run', webUrl: 'https://games.test/moon-run/', coverUrl: null };

// service, its arguments, the command and its argument object, whether a refusal reaches the caller
const commandCases = [
  ['beginSignIn', [], 'auth_start', {}, true],
  ['pollSignIn', ['dev-1'], 'auth_poll', { deviceCode: 'dev-1' }, true],
  ['logOut', [], 'auth_logout', {}, true],
  ['openGameFolder', ['moon-run'], 'open_folder', { slug: 'moon-run' }, true],
  ['openLibraryFolder', [], 'open_folder', {}, true],
  ['fetchDiskUsage', [], 'disk_usage', {}, true],
  ['openPlayer', [browserGame], 'open_player', { slug: 'moon-run', url: 'https://games.test/moon-run/', gameId: 'g-7', title: 'Moon Run', lang: 'en' }, false],
];

describe('native command services', () => {
  it.each(commandCases)('%s invokes its command and answers what it answers', async (name, args, command, expected) => {
    const shell = installFakeShell({ commands: { [command]: { marker: name } } });
    const page = await loadPage();
    const answer = await page[name](...args);
    if (name !== 'openPlayer') expect(answer).toEqual({ marker: name });
    expect(shell.calls).toEqual([{ command, args: expected }]);
  });

  it.each(commandCases)('a refusal of %s', async (name, args, command, _expected, reaches) => {
    installFakeShell({ commands: { [command]: fail(`Command ${command} not allowed by ACL`) } });
    const page = await loadPage();
    if (reaches) await expect(page[name](...args)).rejects.toBe(`Command ${command} not allowed by ACL`);
    else await expect(page[name](...args)).resolves.toBeUndefined();
  });
});

describe('the seam between screens and the native side', () => {
  // A string, not a URL object: the page's URL here is happy-dom's.
  const src = join(dirname(fileURLToPath(import.meta.url)), '../src');
  const walk = (dir) =>
    readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? walk(path) : [path];
    });

  it('lists no raw call among what the screens may call', async () => {
    const page = await loadPage();
    for (const raw of ['apiCall', 'apiGet', 'invokeCommand']) expect(page.services).not.toHaveProperty(raw);
  });

  it('leaves the relay and the bridge to the services', () => {
    const reaching = walk(src)
      .map((path) => relative(src, path))
      .filter((path) => !path.startsWith('services/') && path !== 'bridge.js')
      .filter((path) => /from\s+['"][^'"]*(?:\/bridge\.js|services\/api\.js)['"]/.test(readFileSync(join(src, path), 'utf8')));
    expect(reaching).toEqual([]);
  });
});
