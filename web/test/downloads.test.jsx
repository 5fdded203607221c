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
    ['queued: full bar', prog('s', 'queued', { received: 5 }), 'Starting… · 5 B', '100%'],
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

  it('an error row shows its message, is highlighted and offers resume and cancel', async () => {
    await open({ progress: [prog('s', 'error', { message: 'sha256 mismatch', received: 10, total: 20 })] });
    const row = rows()[0];
    expect(row.classList.contains('dl-row--error')).toBe(true);
    expect(text(row.querySelector('.dl-row__error'))).toBe('sha256 mismatch');
    expect([...row.querySelectorAll('button')].map(text)).toEqual(['⏵ Resume', '✕']);
    expect(widthOf(row.querySelector('.bar__fill'))).toBe('100%');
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
      paused: phase ? [] : [{ slug: 's', received: MB }],
      api: { 'GET /api/launcher/games/s': answer },
    });
    await click(button(rows()[0], '⏵ Resume'));
    expect(shell.callsOf('install')).toEqual([{ slug: 's', meta }]);
  });

  it('a partial download shows its slug even when the game is installed, and resumes with the record’s look', async () => {
    await open({ installed: [rec('s')], paused: [{ slug: 's', received: 3 * MB }] });
    const row = rows()[0];
    expect(text(row.querySelector('.dl-row__title'))).toBe('s');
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
