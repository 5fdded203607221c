import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, reply, fail, settle, deferred } from './fake-shell.js';
import { loadPage } from './page.js';

const moon = { gameId: 'g1', slug: 'moon', title: 'Moon', platform: 'LINUX', buildId: 'b1', version: '1' };

let shell;
beforeEach(() => {
  vi.useFakeTimers();
  document.documentElement.className = '';
  shell = installFakeShell({
    commands: {
      auth_status: true,
      installed_list: { installed: [moon], paused: [] },
      running: ['moon'],
      settings_get: { libraryDir: '/l', lang: 'cz', closeToTray: false, reduceMotion: true, autoUpdateGames: false },
    },
    api: {
      'GET /api/launcher/me': reply(200, { user: { id: 'u', username: 'ada' }, unread: 1 }),
      'POST /api/launcher/presence': reply(200, { unread: 1 }),
      'GET /api/launcher/notifications': reply(200, { notifications: [] }),
      'GET /api/launcher/games/moon': reply(200, { builds: [{ id: 'b2', platform: 'LINUX', version: '2' }] }),
    },
  });
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const step = (command, args) => (command === 'api' ? `${args.method} ${args.path}` : command);
const steps = () => shell.calls.map((c) => step(c.command, c.args));

describe('startApp', () => {
  it('makes its calls in order, fills the state and listens to both events', async () => {
    const page = await loadPage();
    await page.startApp();
    expect(steps()).toEqual(['platform', 'settings_get', 'installed_list', 'auth_status', 'GET /api/launcher/me', 'running']);
    expect(shell.listens).toEqual(['install-progress', 'game-state']);
    expect(page.state.platformState.value.version).toBe('1.0.0');
    expect(page.state.settingsState.value.lang).toBe('cz');
    expect(page.state.currentLang.value).toBe('cz');
    expect(document.documentElement.classList.contains('reduce-motion')).toBe(true);
    expect([...page.state.installedGames.value.keys()]).toEqual(['moon']);
    expect(page.state.currentUser.value.user.username).toBe('ada');
    expect([...page.state.runningGames.value]).toEqual(['moon']);
  });

  it('sends presence and checks game updates 1,500 ms after it completes', async () => {
    const page = await loadPage();
    await page.startApp();
    shell.calls.length = 0;
    await vi.advanceTimersByTimeAsync(1499);
    expect(steps()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(steps()).toEqual(['POST /api/launcher/presence', 'GET /api/launcher/games/moon', 'GET /api/launcher/notifications']);
    expect(shell.apiCalls()[0].body).toEqual({ playingGameId: 'g1' });
    expect([...page.state.gameUpdates.value]).toEqual([['moon', '2']]);
  });

  it('asks platform and settings together, then installed games and sign-in together', async () => {
    const settings = deferred();
    const installed = deferred();
    shell.on('settings_get', () => settings.promise).on('installed_list', () => installed.promise);
    const page = await loadPage();
    const started = page.startApp();
    await settle();
    expect(steps()).toEqual(['platform', 'settings_get']);
    settings.resolve({ libraryDir: '/l', lang: '', reduceMotion: false, autoUpdateGames: true, closeToTray: false });
    await settle();
    expect(steps()).toEqual(['platform', 'settings_get', 'installed_list', 'auth_status', 'GET /api/launcher/me']);
    installed.resolve({ installed: [], paused: [] });
    await started;
    expect(steps().at(-1)).toBe('running');
    expect(document.documentElement.classList.contains('reduce-motion')).toBe(false);
  });

  it('a failed step stops the sequence there', async () => {
    shell.on('auth_status', fail('store not ready'));
    const page = await loadPage();
    await expect(page.startApp()).rejects.toBe('store not ready');
    expect(steps()).not.toContain('running');
    expect(shell.listens).toEqual([]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(steps()).not.toContain('POST /api/launcher/presence');
  });

  it('routes the events to their handlers', async () => {
    const page = await loadPage();
    await page.startApp();
    shell.emit('install-progress', { slug: 'moon', phase: 'downloading', received: 5, total: 10, bytesPerSec: 1, message: '' });
    expect(page.state.installProgress.value.get('moon').received).toBe(5);
    shell.emit('game-state', { exitCode: 0, running: false, seconds: 60, slug: 'moon' });
    expect(page.state.runningGames.value.size).toBe(0);
  });
});

describe('bootPage', () => {
  it('in the main window mounts, installs input and checks for a launcher update 8,000 ms after start-up', async () => {
    const page = await loadPage({ hash: '#/library' });
    const mount = vi.fn();
    const installInput = vi.fn();
    const installContextMenu = vi.fn();
    await page.bootPage({ mount, installInput, installContextMenu });
    expect(mount).toHaveBeenCalledOnce();
    expect(installInput).toHaveBeenCalledOnce();
    expect(installContextMenu).toHaveBeenCalledOnce();
    expect(steps()).toContain('running');
    await vi.advanceTimersByTimeAsync(7999);
    expect(steps()).not.toContain('plugin:updater|check');
    await vi.advanceTimersByTimeAsync(1);
    expect(steps().filter((s) => s === 'plugin:updater|check')).toHaveLength(1);
  });

  it('a silent launcher check failure shows nothing', async () => {
    shell.on('plugin:updater|check', fail('no network'));
    const page = await loadPage();
    await page.bootPage({});
    await vi.advanceTimersByTimeAsync(8000);
    await settle();
    expect(page.state.toastList.value).toEqual([]);
  });

  it('after a failed start-up schedules no launcher check', async () => {
    shell.on('platform', fail('broken'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await loadPage();
    await page.bootPage({});
    await vi.advanceTimersByTimeAsync(20000);
    expect(steps()).not.toContain('plugin:updater|check');
    error.mockRestore();
  });

  it('in the player window runs neither start-up nor input, only mounts', async () => {
    shell = installFakeShell({ label: 'player' });
    const page = await loadPage({ hash: '#/player?slug=moon&url=http%3A%2F%2Flocalhost%3A9000%2F' });
    const mount = vi.fn();
    const installInput = vi.fn();
    await page.bootPage({ mount, installInput });
    await vi.advanceTimersByTimeAsync(20000);
    expect(mount).toHaveBeenCalledOnce();
    expect(installInput).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
    expect(page.state.currentRoute.value).toBe('/player?slug=moon&url=http%3A%2F%2Flocalhost%3A9000%2F');
  });

  it('keeps nothing in web storage or cookies', async () => {
    localStorage.clear();
    sessionStorage.clear();
    const page = await loadPage();
    await page.bootPage({});
    await vi.advanceTimersByTimeAsync(70000);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    expect(document.cookie).toBe('');
  });
});
