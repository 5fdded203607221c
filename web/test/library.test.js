import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, fail, settle, deferred } from './fake-shell.js';
import { loadPage } from './page.js';

const moon = {
  gameId: 'g1', slug: 'moon-runner', title: 'Moon Runner', version: '1.0', buildId: 'b1', platform: 'LINUX',
  dir: '/lib/moon-runner', exe: 'run.sh', sizeBytes: 1000, installedAt: 1, playtimeSeconds: 0, lastPlayedAt: 0,
  pendingPlaytime: 0, coverUrl: null, coverGradient: 'linear-gradient(#000,#fff)', glyph: 'M',
};
const progress = (slug, phase, extra = {}) => ({ slug, phase, received: 0, total: 0, bytesPerSec: 0, message: '', ...extra });

let shell;
let page;
beforeEach(async () => {
  vi.useFakeTimers();
  shell = installFakeShell({
    commands: { installed_list: { installed: [moon], paused: [{ slug: 'star-field', received: 4096 }] } },
  });
  page = await loadPage();
  await page.refreshInstalled();
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const toasts = () => page.state.toastList.value.map(({ kind, title, body }) => ({ kind, title, body }));

describe('refreshInstalled', () => {
  it('keys the records and the partial downloads by slug, in the answer’s order', async () => {
    const second = { ...moon, slug: 'zeta', title: 'Zeta' };
    shell.on('installed_list', { installed: [moon, second], paused: [{ slug: 'a', received: 1 }, { slug: 'b', received: 2 }] });
    await page.refreshInstalled();
    expect([...page.state.installedGames.value.keys()]).toEqual(['moon-runner', 'zeta']);
    expect(page.state.installedGames.value.get('zeta').title).toBe('Zeta');
    expect([...page.state.pausedDownloads.value]).toEqual([['a', 1], ['b', 2]]);
  });
});

describe('installGame', () => {
  it('shows the job as queued before the native side answers, resuming from the partial file', async () => {
    const answer = deferred();
    shell.on('install', () => answer.promise);
    const game = { slug: 'star-field', title: 'Star Field', coverUrl: 'https://c/s.png', coverGradient: 'g', glyph: 'S', extra: 1 };
    const done = page.installGame(game);
    expect(page.state.installProgress.value.get('star-field')).toEqual(progress('star-field', 'queued', { received: 4096 }));
    expect(page.state.activeDownloadCount.value).toBe(1);
    expect(shell.callsOf('install')).toEqual([
      { slug: 'star-field', meta: { coverUrl: 'https://c/s.png', coverGradient: 'g', glyph: 'S', title: 'Star Field' } },
    ]);
    answer.resolve(null);
    await done;
  });

  it('starts a fresh install from zero and keeps a refusal to itself', async () => {
    shell.on('install', fail('Command install not allowed by ACL'));
    await page.installGame({ slug: 'new-one', title: 'New One', coverUrl: null, coverGradient: '', glyph: '' });
    expect(page.state.installProgress.value.get('new-one').received).toBe(0);
    expect(toasts()).toEqual([]);
  });

  it('pause and cancel only ask the native side', async () => {
    await page.pauseInstall('star-field');
    await page.cancelInstall('star-field');
    expect(shell.calls.slice(-2)).toEqual([
      { command: 'install_pause', args: { slug: 'star-field' } },
      { command: 'install_cancel', args: { slug: 'star-field' } },
    ]);
  });
});

describe('install-progress', () => {
  it('replaces the entry with the payload and counts only unfinished jobs', () => {
    page.handleInstallProgress(progress('a', 'downloading', { received: 10, total: 100, bytesPerSec: 5 }));
    page.handleInstallProgress(progress('b', 'verifying'));
    page.handleInstallProgress(progress('c', 'paused'));
    page.handleInstallProgress(progress('d', 'extracting'));
    page.handleInstallProgress(progress('e', 'queued'));
    expect(page.state.activeDownloadCount.value).toBe(5);
    page.handleInstallProgress(progress('a', 'done'));
    page.handleInstallProgress(progress('b', 'error', { message: 'bad digest' }));
    page.handleInstallProgress(progress('c', 'cancelled'));
    expect(page.state.activeDownloadCount.value).toBe(2);
    expect(page.state.installProgress.value.get('b')).toEqual(progress('b', 'error', { message: 'bad digest' }));
  });

  it('"done" of a first install toasts the slug, of an update the title, and reloads the list', async () => {
    page.state.gameUpdates.value = new Map([['moon-runner', '1.1'], ['other', '2']]);
    const before = shell.callsOf('installed_list').length;
    page.handleInstallProgress(progress('fresh-game', 'done'));
    page.handleInstallProgress(progress('moon-runner', 'done'));
    expect(toasts()).toEqual([
      { kind: 'ok', title: 'fresh-game', body: 'is ready to play' },
      { kind: 'ok', title: 'Moon Runner', body: 'is ready to play' },
    ]);
    expect([...page.state.gameUpdates.value.keys()]).toEqual(['other']);
    await settle();
    expect(shell.callsOf('installed_list').length).toBe(before + 2);
  });

  it.each([
    ['the install it began with', async () => page.installGame({ slug: 'fresh-game', title: 'Fresh Game', coverUrl: null, coverGradient: '', glyph: '' })],
    ['the game page it has shown', async () => {
      shell.route('GET', '/api/launcher/games/fresh-game', { status: 200, data: { slug: 'fresh-game', title: 'Fresh Game' }, offline: false });
      await page.fetchGame('fresh-game');
    }],
  ])('a first install is named by its title, learnt from %s', async (_, learn) => {
    await learn();
    page.handleInstallProgress(progress('fresh-game', 'done'));
    page.handleGameState({ slug: 'fresh-game', running: false, seconds: 60 });
    expect(toasts().map((t) => t.title)).toEqual(['Fresh Game', 'Fresh Game']);
  });

  it('in Czech, an install failure and a refused launch show the native text’s Czech form, with its variable part', async () => {
    page.state.currentLang.value = 'cz';
    page.handleInstallProgress(progress('moon-runner', 'error', { message: 'Disk write failed: No space left on device (os error 28)' }));
    shell.on('launch', fail('Could not start the game: Permission denied (os error 13)'));
    await page.launchGame('moon-runner');
    page.handleInstallProgress(progress('moon-runner', 'error', { message: 'Game not found' }));
    expect(toasts()).toEqual([
      { kind: 'err', title: 'Instalace selhala', body: 'Zápis na disk selhal: No space left on device (os error 28)' },
      { kind: 'err', title: 'Hru se nepodařilo spustit: Permission denied (os error 13)', body: undefined },
      { kind: 'err', title: 'Instalace selhala', body: 'Game not found' },
    ]);
  });

  it('the "done" toast’s action launches the game', async () => {
    page.handleInstallProgress(progress('moon-runner', 'done'));
    const [toast] = page.state.toastList.value;
    expect(toast.action.label).toBe('Play');
    toast.action.run();
    await settle();
    expect(shell.callsOf('launch')).toEqual([{ slug: 'moon-runner' }]);
  });

  it('"error" toasts the failure with its message for 8,000 ms', async () => {
    page.handleInstallProgress(progress('moon-runner', 'error', { message: 'disk full' }));
    expect(toasts()).toEqual([{ kind: 'err', title: 'Install failed', body: 'disk full' }]);
    vi.advanceTimersByTime(7999);
    expect(toasts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts()).toHaveLength(0);
  });

  it.each(['paused', 'cancelled'])('"%s" reloads the list without a toast', async (phase) => {
    const before = shell.callsOf('installed_list').length;
    page.handleInstallProgress(progress('star-field', phase));
    await settle();
    expect(shell.callsOf('installed_list').length).toBe(before + 1);
    expect(toasts()).toEqual([]);
  });

  it.each(['queued', 'downloading', 'verifying', 'extracting'])('"%s" reloads nothing', async (phase) => {
    const before = shell.callsOf('installed_list').length;
    page.handleInstallProgress(progress('star-field', phase));
    await settle();
    expect(shell.callsOf('installed_list').length).toBe(before);
  });
});

describe('launch and uninstall', () => {
  it('a failed launch becomes an error toast with its text', async () => {
    shell.on('launch', fail('Game is already running'));
    await page.launchGame('moon-runner');
    expect(toasts()).toEqual([{ kind: 'err', title: 'Game is already running', body: undefined }]);
  });

  it('uninstall reloads the list and tells whether both steps succeeded', async () => {
    shell.on('installed_list', { installed: [], paused: [] });
    expect(await page.uninstallGame('moon-runner')).toBe(true);
    expect(page.state.installedGames.value.size).toBe(0);
    expect(toasts()).toEqual([]);

    shell.on('uninstall', fail('Game is running'));
    expect(await page.uninstallGame('moon-runner')).toBe(false);
    expect(toasts()).toEqual([{ kind: 'err', title: 'Game is running', body: undefined }]);

    shell.on('uninstall', null).on('installed_list', fail('store broken'));
    expect(await page.uninstallGame('moon-runner')).toBe(false);
    expect(toasts().at(-1).title).toBe('store broken');
  });
});

describe('game-state', () => {
  it('tracks running games in the order they started', () => {
    page.handleGameState({ gameId: 'g2', running: true, slug: 'b' });
    page.handleGameState({ gameId: 'g1', running: true, slug: 'a' });
    expect([...page.state.runningGames.value]).toEqual(['b', 'a']);
    page.handleGameState({ running: false, slug: 'b', seconds: 10, exitCode: 0 });
    expect([...page.state.runningGames.value]).toEqual(['a']);
  });

  it('an exit reloads the list and toasts the session with its title, else the slug', async () => {
    page.handleGameState({ gameId: 'g1', running: true, slug: 'moon-runner' });
    expect(toasts()).toEqual([]);
    const before = shell.callsOf('installed_list').length;
    page.handleGameState({ exitCode: 0, running: false, seconds: 5400, slug: 'moon-runner' });
    page.handleGameState({ exitCode: 1, running: false, slug: 'gone' });
    expect(toasts()).toEqual([
      { kind: 'info', title: 'Moon Runner', body: 'Played 1.5 h' },
      { kind: 'info', title: 'gone', body: 'Played 0 min' },
    ]);
    await settle();
    expect(shell.callsOf('installed_list').length).toBe(before + 2);
  });
});
