import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, reply, fail, settle } from './fake-shell.js';
import { loadPage } from './page.js';

const rec = (slug, buildId, extra = {}) => ({
  gameId: `g-${slug}`, slug, title: `Title ${slug}`, version: '2.0', buildId, platform: 'LINUX',
  coverUrl: `https://c/${slug}.png`, coverGradient: 'grad', glyph: 'G', ...extra,
});
const details = (...builds) => reply(200, { builds });

let shell;
let page;
async function setUp({ installed, routes, settings = {} }) {
  shell = installFakeShell({
    commands: {
      installed_list: { installed, paused: [] },
      settings_get: { libraryDir: '/l', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: false, ...settings },
    },
    api: routes,
  });
  page = await loadPage();
  page.state.settingsState.value = await window.__shell.invoke('settings_get');
  await page.refreshInstalled();
  shell.calls.length = 0;
}

describe('checkGameUpdates', () => {
  it('asks for each installed game in ascending slug order, one after the other', async () => {
    await setUp({
      installed: [rec('a', 'b1'), rec('b', 'b1')],
      routes: { 'GET /api/launcher/games/a': details(), 'GET /api/launcher/games/b': details() },
    });
    let inFlight = 0;
    let most = 0;
    shell.route('GET', '/api/launcher/games/a', async () => {
      inFlight++;
      most = Math.max(most, inFlight);
      await settle(3);
      inFlight--;
      return details();
    });
    await page.checkGameUpdates();
    expect(shell.apiCalls().map((c) => c.path)).toEqual(['/api/launcher/games/a', '/api/launcher/games/b']);
    expect(most).toBe(1);
  });

  it('marks a differing build of the same platform, whatever its version says', async () => {
    await setUp({
      installed: [
        rec('lower', 'b5'),
        rec('same', 'b7'),
        rec('other-platform', 'b1'),
        rec('cached', 'b1'),
        rec('missing', 'b1'),
        rec('first-match', 'b1'),
        rec('win', 'b1', { platform: 'WINDOWS' }),
      ],
      routes: {
        'GET /api/launcher/games/lower': details({ id: 'b6', platform: 'LINUX', version: '0.9', sizeBytes: 1 }),
        'GET /api/launcher/games/same': details({ id: 'b7', platform: 'LINUX', version: '3.0' }),
        'GET /api/launcher/games/other-platform': details({ id: 'b9', platform: 'WINDOWS', version: '9' }),
        'GET /api/launcher/games/cached': reply(200, { builds: [{ id: 'b2', platform: 'LINUX', version: '2.1' }] }, true),
        'GET /api/launcher/games/missing': reply(404, { error: 'not found' }),
        'GET /api/launcher/games/first-match': details(
          { id: 'b3', platform: 'WEB', version: 'w' },
          { id: 'b1', platform: 'LINUX', version: '1' },
          { id: 'b4', platform: 'LINUX', version: '4' },
        ),
        'GET /api/launcher/games/win': details({ id: 'b8', platform: 'LINUX', version: '8' }, { id: 'w2', platform: 'WINDOWS', version: 'w2' }),
      },
    });
    await page.checkGameUpdates();
    expect([...page.state.gameUpdates.value]).toEqual([
      ['lower', '0.9'],
      ['win', 'w2'],
    ]);
    expect(shell.callsOf('install')).toEqual([]);
  });

  it('replaces what it found before', async () => {
    await setUp({ installed: [rec('a', 'b1')], routes: { 'GET /api/launcher/games/a': details({ id: 'b1', platform: 'LINUX', version: '1' }) } });
    page.state.gameUpdates.value = new Map([['stale', '1']]);
    await page.checkGameUpdates();
    expect(page.state.gameUpdates.value.size).toBe(0);
  });

  it('puts the slug in the path as it is', async () => {
    await setUp({ installed: [rec('a b%2F', 'b1')], routes: {} });
    await page.checkGameUpdates();
    expect(shell.apiCalls()[0].path).toBe('/api/launcher/games/a b%2F');
  });

  it('with automatic updates installs the games that do not run', async () => {
    const newer = details({ id: 'b2', platform: 'LINUX', version: '2.1' });
    await setUp({
      installed: [rec('idle', 'b1'), rec('playing', 'b1')],
      routes: { 'GET /api/launcher/games/idle': newer, 'GET /api/launcher/games/playing': newer },
      settings: { autoUpdateGames: true },
    });
    page.state.runningGames.value = new Set(['playing']);
    await page.checkGameUpdates();
    await settle();
    expect([...page.state.gameUpdates.value.keys()]).toEqual(['idle', 'playing']);
    expect(shell.callsOf('install')).toEqual([
      { slug: 'idle', meta: { coverUrl: 'https://c/idle.png', coverGradient: 'grad', glyph: 'G', title: 'Title idle' } },
    ]);
    expect(page.state.installProgress.value.get('idle').phase).toBe('queued');
  });
});

describe('checkAppUpdate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.clearAllTimers();
    vi.useRealTimers();
  });

  it('an update found is offered; installing it downloads, installs and restarts', async () => {
    await setUp({ installed: [], routes: {} });
    shell.on('plugin:updater|check', { version: '1.1.0', currentVersion: '1.0.0', notes: '', date: null });
    await page.checkAppUpdate(false);
    const pending = page.state.pendingAppUpdate.value;
    expect(pending.version).toBe('1.1.0');
    expect(shell.commands()).toEqual(['plugin:updater|check']);
    pending.install();
    await settle();
    expect(shell.commands()).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('a failed download does not restart and reaches the caller', async () => {
    await setUp({ installed: [], routes: {} });
    shell.on('plugin:updater|check', { version: '1.1.0' }).on('plugin:updater|download_and_install', fail('signature mismatch'));
    await page.checkAppUpdate(true);
    await expect(page.state.pendingAppUpdate.value.install()).rejects.toBe('signature mismatch');
    expect(shell.commands()).not.toContain('plugin:process|restart');
  });

  it.each([
    [false, null, []],
    [true, null, [{ kind: 'ok', title: 'You’re up to date' }]],
    [false, fail('network down'), []],
    [true, fail('the updater failed'), [{ kind: 'err', title: 'The update check failed' }]],
  ])('manual %s with answer %j toasts %j', async (manual, answer, expected) => {
    await setUp({ installed: [], routes: {} });
    shell.on('plugin:updater|check', answer);
    await page.checkAppUpdate(manual);
    expect(page.state.pendingAppUpdate.value).toBe(null);
    expect(page.state.toastList.value.map(({ kind, title }) => ({ kind, title }))).toEqual(expected);
  });
});
