import { describe, it, expect } from 'vitest';
import { installFakeShell, fail, reply } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, click, text, button } from './render.js';

const MB = 1024 * 1024;
const rec = (slug, extra = {}) => ({
  gameId: `g-${slug}`, slug, title: `Title ${slug}`, version: '1', buildId: 'b1', platform: 'LINUX',
  coverUrl: `https://c/${slug}.png`, coverGradient: 'grad', glyph: 'G', sizeBytes: 10, ...extra,
});
const prog = (slug, phase, extra = {}) => ({ slug, phase, received: 0, total: 0, bytesPerSec: 0, message: '', ...extra });
const diskOf = (extra = {}) => ({
  libraryDir: '/home/u/Parlune Games', games: [], gamesBytes: 0, downloadsBytes: 0, freeBytes: 500, diskBytes: 1000, ...extra,
});

let shell;
let page;
let container;

async function open({ installed = [], paused = [], progress = [], disk = diskOf(), api = {} } = {}) {
  shell = installFakeShell({ commands: { installed_list: { installed, paused }, disk_usage: disk }, api });
  page = await loadPage({ hash: '#/downloads' });
  await page.refreshInstalled();
  for (const p of progress) page.handleInstallProgress(p);
  page.state.toastList.value = [];
  shell.calls.length = 0;
  const { DownloadsScreen } = await import('../src/screens/Downloads.jsx');
  ({ container } = await show(<DownloadsScreen />));
  return container;
}

const rows = () => [...container.querySelectorAll('.dl-row')];
const widthOf = (el) => el.style.width;


describe('downloads screen: rows', () => {
  it('lists jobs in the order they began, keeps error and paused ones, then partial downloads without a job', async () => {
    await open({
      installed: [rec('b')],
      paused: [
        { slug: 'a', received: 5 },
        { slug: 'p', received: 7 },
        { slug: 'gone', received: 9 },
      ],
      progress: [
        prog('c', 'downloading'),
        prog('a', 'paused'),
        prog('b', 'error', { message: 'disk full' }),
        prog('d', 'done'),
        prog('gone', 'cancelled'),
        prog('e', 'verifying'),
      ],
    });
    // A later event for "c" keeps its place.
    page.handleInstallProgress(prog('c', 'downloading', { received: 1 }));
    await flush();
    expect(rows().map((r) => text(r.querySelector('.dl-row__title')))).toEqual(['c', 'a', 'Title b', 'e', 'p', 'gone']);
    expect(rows().map((r) => r.classList.contains('dl-row--partial'))).toEqual([false, false, false, false, true, true]);
  });

  it('no rows: the empty notice above the disk card', async () => {
    await open({ progress: [prog('x', 'done')] });
    const empty = container.querySelector('.empty');
    expect(text(empty.querySelector('.empty__icon'))).toBe('⬇');
    expect(text(empty.querySelector('.empty__title'))).toBe('No downloads running');
    expect(text(empty.querySelector('.empty__lead'))).toBe('Installs and updates show up here.');
    expect(empty.compareDocumentPosition(container.querySelector('.disk')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([
    ['downloading with total and rate', prog('s', 'downloading', { received: 1 * MB, total: 4 * MB, bytesPerSec: 512 * 1024 }), 'Downloading · 1.0 MB / 4.0 MB · 512 KB/s · 6s', '25%'],
    ['remaining time rounds to nearest', prog('s', 'downloading', { received: 0, total: 1000, bytesPerSec: 400 }), 'Downloading · 0 B / 1000 B · 400 B/s · 3s', '0%'],
    ['total 0: no total, empty bar, no remaining time', prog('s', 'downloading', { received: 2 * MB, total: 0, bytesPerSec: 1024 }), 'Downloading · 2.0 MB · 1 KB/s', '0%'],
    ['rate 0: no remaining time', prog('s', 'downloading', { received: 10, total: 100, bytesPerSec: 0 }), 'Downloading · 10 B / 100 B · 0 B/s', '10%'],
    ['finished bytes: remaining 0 is left out', prog('s', 'downloading', { received: 100, total: 100, bytesPerSec: 10 }), 'Downloading · 100 B / 100 B · 10 B/s', '100%'],
    ['paused: no rate', prog('s', 'paused', { received: 50, total: 200, bytesPerSec: 10 }), 'Paused · 50 B / 200 B', '25%'],
    ['queued: what is on disk, no full bar', prog('s', 'queued', { received: 5 }), 'Starting… · 5 B', '0%'],
    ['queued with a known total', prog('s', 'queued', { received: 25, total: 100 }), 'Starting… · 25 B / 100 B', '25%'],
    ['verifying: full bar', prog('s', 'verifying', { received: 100, total: 100 }), 'Verifying · 100 B / 100 B', '100%'],
    ['extracting: full bar', prog('s', 'extracting', { received: 100, total: 100 }), 'Unpacking · 100 B / 100 B', '100%'],
  ])('%s', async (_, p, status, width) => {
    await open({ progress: [p] });
    const row = rows()[0];
    expect(text(row.querySelector('.dl-row__status'))).toBe(status);
    expect(widthOf(row.querySelector('.bar__fill'))).toBe(width);
    expect(row.querySelector('.bar__fill').classList.contains('bar__fill--paused')).toBe(p.phase === 'paused');
  });

  it.each([
    [{ received: 1000, total: 4000, bytesPerSec: 300 }, 10],
    [{ received: 0, total: 1000, bytesPerSec: 400 }, 3],
    [{ received: 0, total: 0, bytesPerSec: 400 }, 0],
    [{ received: 0, total: 1000, bytesPerSec: 0 }, 0],
    [{ received: 1200, total: 1000, bytesPerSec: 100 }, 0],
  ])('remaining time of %j is %d s', async (p, seconds) => {
    await loadPage();
    const { remainingSeconds } = await import('../src/screens/Downloads.jsx');
    expect(remainingSeconds(p)).toBe(seconds);
  });

  it.each([
    ['the partial file stays: Resume', 'Connection lost: reset – press Resume to continue', [{ slug: 's', received: 10 }], ['⏵ Resume', '✕']],
    ['the corrupt download was deleted: Retry', 'Download was corrupted (SHA-256 mismatch) – please try again.', [], ['Retry', '✕']],
  ])('an error row shows its message, is highlighted and offers, when %s', async (_, message, paused, labels) => {
    await open({ paused, progress: [prog('s', 'error', { message, received: 10, total: 20 })] });
    const row = rows()[0];
    expect(row.classList.contains('dl-row--error')).toBe(true);
    expect(text(row.querySelector('.dl-row__error'))).toBe(message);
    expect([...row.querySelectorAll('button')].map(text)).toEqual(labels);
    expect(widthOf(row.querySelector('.bar__fill'))).toBe('100%');
  });

  it('a failure learnt from the event itself: the list reloads, and a deleted download is offered as Retry', async () => {
    await open({ paused: [{ slug: 's', received: 10 }], progress: [prog('s', 'verifying', { received: 10, total: 10 })] });
    shell.on('installed_list', { installed: [], paused: [] });
    page.handleInstallProgress(prog('s', 'error', { message: 'Download was corrupted (SHA-256 mismatch) – please try again.' }));
    await flush();
    expect([...rows()[0].querySelectorAll('button')].map(text)).toEqual(['Retry', '✕']);
    await click(button(rows()[0], 'Retry'));
    expect(shell.callsOf('install')).toHaveLength(1);
  });

  it('the Czech page shows a native error text in Czech, keeping its variable part', async () => {
    shell = installFakeShell({ commands: { installed_list: { installed: [], paused: [] }, disk_usage: diskOf() } });
    page = await loadPage({ hash: '#/downloads', language: 'cs-CZ' });
    page.handleInstallProgress(prog('s', 'error', { message: 'Download failed: HTTP 404 Not Found' }));
    const { DownloadsScreen } = await import('../src/screens/Downloads.jsx');
    ({ container } = await show(<DownloadsScreen />));
    expect(text(rows()[0].querySelector('.dl-row__error'))).toBe('Stahování selhalo: HTTP 404 Not Found');
  });

  it('a cancelled job leaves the list', async () => {
    await open({ progress: [prog('s', 'downloading')] });
    expect(rows()).toHaveLength(1);
    page.handleInstallProgress(prog('s', 'cancelled'));
    await flush();
    expect(rows()).toHaveLength(0);
  });

  it.each([
    ['downloading', ['❚❚ Pause', '✕']],
    ['paused', ['⏵ Resume', '✕']],
    ['queued', ['✕']],
    ['verifying', ['✕']],
  ])('buttons of a job %s: %j', async (phase, labels) => {
    await open({ progress: [prog('s', phase)] });
    expect([...rows()[0].querySelectorAll('button')].map(text)).toEqual(labels);
  });

  it('pause and cancel go to the job; resume uses the installed record', async () => {
    await open({ installed: [rec('s', { coverUrl: null })], progress: [prog('s', 'downloading', { total: 10 })] });
    await click(button(rows()[0], '❚❚ Pause'));
    await click(button(rows()[0], '✕'));
    expect(shell.callsOf('install_pause')).toEqual([{ slug: 's' }]);
    expect(shell.callsOf('install_cancel')).toEqual([{ slug: 's' }]);
    page.handleInstallProgress(prog('s', 'paused'));
    await flush();
    await click(button(rows()[0], '⏵ Resume'));
    expect(shell.callsOf('install')).toEqual([{ slug: 's', meta: { coverUrl: null, coverGradient: 'grad', glyph: 'G', title: 'Title s' } }]);
  });

  const page200 = reply(200, { slug: 's', title: 'Star Field', coverUrl: 'https://c/s.png', coverGradient: 'grad-s', glyph: '★' });
  it.each([
    ['an error row, the platform answering the game', 'error', page200, { coverUrl: 'https://c/s.png', coverGradient: 'grad-s', glyph: '★', title: 'Star Field' }],
    ['a partial download, the platform answering the game', null, page200, { coverUrl: 'https://c/s.png', coverGradient: 'grad-s', glyph: '★', title: 'Star Field' }],
    ['an offline answer from the cache', 'paused', reply(200, { slug: 's', title: 'Star Field', coverGradient: 'grad-s', glyph: '★' }, true), { coverUrl: null, coverGradient: 'grad-s', glyph: '★', title: 'Star Field' }],
    ['the platform out of reach', 'error', reply(0, { error: 'offline' }, true), { coverUrl: null, coverGradient: '', glyph: '🎮', title: 's' }],
  ])('resume without a record, %s, carries the look it knows', async (_, phase, answer, meta) => {
    await open({
      progress: phase ? [prog('s', phase, { message: 'x' })] : [],
      paused: [{ slug: 's', received: MB }],
      api: { 'GET /api/launcher/games/s': answer },
    });
    await click(button(rows()[0], '⏵ Resume'));
    expect(shell.callsOf('install')).toEqual([{ slug: 's', meta }]);
  });

  it('a partial download of an installed game shows its title, and resumes with the record’s look', async () => {
    await open({ installed: [rec('s')], paused: [{ slug: 's', received: 3 * MB }] });
    const row = rows()[0];
    expect(text(row.querySelector('.dl-row__title'))).toBe('Title s');
    expect(text(row.querySelector('.dl-row__status'))).toBe('Paused · 3.0 MB');
    await click(button(row, '✕'));
    expect(shell.callsOf('install_cancel')).toEqual([{ slug: 's' }]);
    await click(button(row, '⏵ Resume'));
    expect(shell.callsOf('install')).toEqual([{ slug: 's', meta: { coverUrl: 'https://c/s.png', coverGradient: 'grad', glyph: 'G', title: 'Title s' } }]);
    // The job now has a row of its own, which takes the partial row's place.
    expect(rows()).toHaveLength(1);
    expect(rows()[0].classList.contains('dl-row--partial')).toBe(false);
  });
});

describe('downloads screen: disk card', () => {
  it('asks for the disk usage on opening and when the installed set changes', async () => {
    await open({ installed: [rec('a')] });
    expect(shell.commands()).toEqual(['disk_usage']);
    await page.refreshInstalled();
    await flush();
    expect(shell.commands().filter((c) => c === 'disk_usage')).toHaveLength(1);
    shell.on('installed_list', { installed: [rec('a'), rec('b')], paused: [] });
    await page.refreshInstalled();
    await flush();
    expect(shell.commands().filter((c) => c === 'disk_usage')).toHaveLength(2);
  });

  it('a failed disk usage leaves the card without data', async () => {
    shell = null;
    installFakeShell({ commands: { disk_usage: fail('No such file or directory (os error 2)') } });
    page = await loadPage({ hash: '#/downloads' });
    const { DownloadsScreen } = await import('../src/screens/Downloads.jsx');
    ({ container } = await show(<DownloadsScreen />));
    const card = container.querySelector('.disk');
    expect(text(card.querySelector('.panel__title'))).toBe('💾 Disk usage');
    expect(card.querySelector('.disk__bar')).toBe(null);
  });

  it('the stacked bar: at least 0.6 % per game, the six colours in turn, then the grey rest', async () => {
    const games = [1, 100, 50, 2, 3, 4, 200].map((size, i) => ({ slug: `g${i}`, title: `G${i}`, sizeBytes: size }));
    const gamesBytes = games.reduce((n, g) => n + g.sizeBytes, 0);
    await open({ disk: diskOf({ games, gamesBytes, freeBytes: 400, diskBytes: 1000 }) });
    const segs = [...container.querySelectorAll('.disk__bar .disk__seg')];
    expect(segs.map(widthOf)).toEqual(['0.6%', '10%', '5%', '0.6%', '0.6%', '0.6%', '20%', `${((1000 - 400 - gamesBytes) / 1000) * 100}%`]);
    expect(segs.map((s) => s.className.replace('disk__seg ', ''))).toEqual([
      'disk__seg--c0', 'disk__seg--c1', 'disk__seg--c2', 'disk__seg--c3', 'disk__seg--c4', 'disk__seg--c5', 'disk__seg--c0', 'disk__seg--rest',
    ]);
    expect(segs[1].getAttribute('title')).toBe('G1 · 100 B');
    const { segmentColours } = await import('../src/screens/Downloads.jsx');
    expect(segmentColours).toEqual(['#FF2E88', '#00E5FF', '#B6FF3B', '#7B2BFF', '#FFB547', '#3AF0C0']);
  });

  it.each([
    ['a zero-sized disk', diskOf({ games: [{ slug: 'a', title: 'A', sizeBytes: 0 }], gamesBytes: 0, freeBytes: 0, diskBytes: 0 }), ['0.6%', '0%']],
    ['more games than used space', diskOf({ games: [{ slug: 'a', title: 'A', sizeBytes: 700 }], gamesBytes: 700, freeBytes: 500, diskBytes: 1000 }), ['70%', '0%']],
  ])('%s gives widths %j', async (_, disk, widths) => {
    await open({ disk });
    expect([...container.querySelectorAll('.disk__bar .disk__seg')].map(widthOf)).toEqual(widths);
  });

  it('path, legend and the games by size with their colours and covers', async () => {
    const games = [
      { slug: 'small', title: 'Small', sizeBytes: 2 * MB },
      { slug: 'big', title: 'Big', sizeBytes: 3 * 1024 * MB },
      { slug: 'mid one', title: 'Mid', sizeBytes: 500 * MB },
    ];
    await open({
      installed: [rec('big')],
      disk: diskOf({ games, gamesBytes: 3 * 1024 * MB + 502 * MB, downloadsBytes: 5 * MB, freeBytes: 20 * 1024 * MB, diskBytes: 100 * 1024 * MB }),
    });
    expect(text(container.querySelector('.disk__path'))).toBe('/home/u/Parlune Games');
    expect([...container.querySelectorAll('.disk__legend-item')].map(text)).toEqual([
      '3.49 GB games',
      '5.0 MB unfinished downloads',
      '20.00 GB free / 100.00 GB',
    ]);
    const list = [...container.querySelectorAll('.disk__game')];
    expect(list.map((a) => text(a.querySelector('.disk__game-title')))).toEqual(['Big', 'Mid', 'Small']);
    expect(list.map((a) => text(a.querySelector('.disk__game-size')))).toEqual(['3.00 GB', '500.0 MB', '2.0 MB']);
    expect(list.map((a) => a.getAttribute('href'))).toEqual(['#/game/big', '#/game/mid%20one', '#/game/small']);
    expect(list.map((a) => a.querySelector('.disk__swatch').className)).toEqual([
      'disk__swatch disk__seg--c1',
      'disk__swatch disk__seg--c2',
      'disk__swatch disk__seg--c0',
    ]);
    expect(list.map((a) => !!a.querySelector('.cover--sm'))).toEqual([true, false, false]);
  });

  it('no unfinished downloads: the legend leaves them out', async () => {
    await open({ disk: diskOf({ gamesBytes: 0, downloadsBytes: 0 }) });
    expect([...container.querySelectorAll('.disk__legend-item')].map(text)).toEqual(['0 B games', '500 B free / 1000 B']);
  });
});

describe('downloads screen: what a row knows after a restart or a resume', () => {
  const build = '0b1c2d3e-aaaa-bbbb-cccc-0123456789ab';
  const gamePage = (extra = {}) =>
    reply(200, { slug: 's', title: 'Star Field', builds: [{ id: build, platform: 'LINUX', version: '2', sizeBytes: 10 * MB }], ...extra });

  it.each([
    ['the installed record', { installed: [rec('s')] }, 'Title s'],
    ['the game page, asked once', { api: { 'GET /api/launcher/games/s': gamePage() } }, 'Star Field'],
    ['nothing: the platform out of reach', { api: { 'GET /api/launcher/games/s': reply(0, { error: 'offline' }, true) } }, 's'],
  ])('a partial download is named from %s', async (_, extra, title) => {
    await open({ paused: [{ slug: 's', received: MB }], ...extra });
    expect(text(rows()[0].querySelector('.dl-row__title'))).toBe(title);
    expect(shell.apiCalls().filter((c) => c.path === '/api/launcher/games/s').length).toBe(extra.installed ? 0 : 1);
  });

  it('a job of a game being installed is named by the title the install began with', async () => {
    await open();
    await page.installGame({ slug: 's', title: 'Star Field', coverUrl: null, coverGradient: '', glyph: '' });
    page.handleInstallProgress(prog('s', 'downloading', { received: 1, total: 2 }));
    await flush();
    expect(text(rows()[0].querySelector('.dl-row__title'))).toBe('Star Field');
  });

  it.each([
    ['the game page names its build: total and bar', build, 'Paused · 3.0 MB / 10.0 MB', '30%'],
    ['another build on the platform now: no total, no bar', '11111111-2222-3333-4444-555555555555', 'Paused · 3.0 MB', null],
    ['no build named by the native side: no total, no bar', undefined, 'Paused · 3.0 MB', null],
  ])('after a restart, %s', async (_, buildId, status, width) => {
    await open({ paused: [{ slug: 's', received: 3 * MB, buildId }], api: { 'GET /api/launcher/games/s': gamePage() } });
    await flush();
    const row = rows()[0];
    expect(text(row.querySelector('.dl-row__status'))).toBe(status);
    const fill = row.querySelector('.bar__fill');
    expect(fill ? widthOf(fill) : null).toBe(width);
    if (fill) expect(fill.classList.contains('bar__fill--paused')).toBe(true);
  });

  it('right after Resume the row shows what is on disk, not "0 B" with a full bar', async () => {
    await open({ installed: [rec('s')], paused: [{ slug: 's', received: 50 }], progress: [prog('s', 'paused', { received: 50, total: 200 })] });
    await click(button(rows()[0], '⏵ Resume'));
    // The native side's own "queued" carries no numbers.
    page.handleInstallProgress(prog('s', 'queued'));
    await flush();
    expect(text(rows()[0].querySelector('.dl-row__status'))).toBe('Starting… · 50 B / 200 B');
    expect(widthOf(rows()[0].querySelector('.bar__fill'))).toBe('25%');
    page.handleInstallProgress(prog('s', 'downloading', { received: 100, total: 200, bytesPerSec: 10 }));
    await flush();
    expect(widthOf(rows()[0].querySelector('.bar__fill'))).toBe('50%');

    // Cancelled, the partial file is gone: a new install starts from nothing.
    shell.on('installed_list', { installed: [rec('s')], paused: [] });
    page.handleInstallProgress(prog('s', 'cancelled'));
    await flush();
    page.handleInstallProgress(prog('s', 'queued'));
    await flush();
    expect(text(rows()[0].querySelector('.dl-row__status'))).toBe('Starting… · 0 B');
  });
});

describe('downloads screen: the disk card stays true', () => {
  it('asks again when a cancel has deleted a partial download', async () => {
    await open({ paused: [{ slug: 's', received: 5 }] });
    expect(shell.commands().filter((c) => c === 'disk_usage')).toHaveLength(1);
    shell.on('installed_list', { installed: [], paused: [] });
    await click(button(rows()[0], '✕'));
    page.handleInstallProgress(prog('s', 'cancelled'));
    await flush();
    expect(shell.commands().filter((c) => c === 'disk_usage')).toHaveLength(2);
  });

  it('asks again when the library folder changes', async () => {
    await open();
    page.state.settingsState.value = { libraryDir: '/mnt/games' };
    await flush();
    expect(shell.commands().filter((c) => c === 'disk_usage')).toHaveLength(2);
  });

  it.each([
    ['a game installed in the earlier folder: the note, and the game’s folder as its tooltip', '/old/Games/a', true],
    ['every game in the library folder: no note', '/home/u/Parlune Games/a', false],
  ])('%s', async (_, dir, noted) => {
    await open({ disk: diskOf({ games: [{ slug: 'a', title: 'A', sizeBytes: 5, dir }], gamesBytes: 5 }) });
    const note = container.querySelector('.disk__note');
    expect(note ? text(note) : null).toBe(noted ? 'Games already installed stay where they are; new installs go to this folder.' : null);
    expect(container.querySelector('.disk__game-title').getAttribute('title')).toBe(noted ? dir : null);
  });
});
