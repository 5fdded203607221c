// The player view: its bar and frame, the "parlune:" bridge with the hosted game and the play-time report.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { installFakeShell, reply, settle, deferred } from './fake-shell.js';
import { loadPage } from './page.js';
import { installFakeFrames } from './frames.js';

const frames = installFakeFrames();

const gameUrl = 'http://127.0.0.1:9000/moon/?level=1&mode=hard';
const playerHash = `#/player?slug=moon-run&url=${encodeURIComponent(gameUrl)}&gameId=g-7&title=Moon%20Run%20%26%20Co`;
const me = { user: { id: 'u1', username: 'ada', displayName: 'Ada' }, unread: 0, achievements: 1, points: 10 };
const achievements = [
  { id: 'a1', name: 'First', description: 'd', iconUrl: 'https://img/a1.png', hidden: false, unlockedAt: null, points: 10, globalPct: 50 },
];

let shell;
let page;

async function openPlayer({ hash = playerHash, language = 'en-US', commands = {}, api = {} } = {}) {
  shell = installFakeShell({ label: 'player', commands, api });
  page = await loadPage({ hash, language });
  page.router.installRouter();
  const { PlayerView } = await import('../src/player/PlayerView.jsx');
  document.body.innerHTML = '<div id="app"></div>';
  await act(() => {
    render(<PlayerView />, document.getElementById('app'));
  });
  await settle();
  const frame = document.querySelector('[data-testid="player-frame"]');
  return { frame, win: frame.contentWindow };
}

function closeView() {
  act(() => render(null, document.getElementById('app')));
}

function post(data, source) {
  window.dispatchEvent(new MessageEvent('message', { data, source }));
}

const sent = (win) => win.posted.map((p) => p.message);

beforeEach(() => {
  frames.on = true;
});
afterEach(() => {
  if (document.getElementById('app')) closeView();
  vi.useRealTimers();
});

describe('PlayerView layout', () => {
  it('shows the bar and a frame with exactly the sandbox, permissions and address of the route', async () => {
    const { frame } = await openPlayer();
    expect(frame.tagName).toBe('IFRAME');
    expect(frame.getAttribute('src')).toBe(gameUrl);
    expect(frame.getAttribute('title')).toBe('Moon Run & Co');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-pointer-lock');
    expect(frame.getAttribute('allow')).toBe('fullscreen; gamepad; autoplay');
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    const bar = document.querySelector('.player-bar');
    expect(bar.querySelector('img').getAttribute('src')).toBe('/icon.svg');
    expect(bar.querySelector('img').getAttribute('alt')).toBe('');
    // The window's one heading, in its one main landmark.
    expect(bar.querySelector('h1.player-title').textContent).toBe('Moon Run & Co');
    expect(bar.closest('main')).not.toBe(null);
    expect([...bar.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['⛶ Fullscreen', '✕ Close']);
  });

  it('speaks the browser language and reads no settings', async () => {
    await openPlayer({ language: 'cs-CZ' });
    expect([...document.querySelectorAll('.player-bar button')].map((b) => b.textContent)).toEqual([
      '⛶ Celá obrazovka',
      '✕ Zavřít',
    ]);
    expect(shell.commands()).toEqual(['auth_status']);
  });

  it.each([
    ['cz', 'en-US', ['⛶ Celá obrazovka', '✕ Zavřít']],
    ['en', 'cs-CZ', ['⛶ Fullscreen', '✕ Close']],
    ['de', 'cs-CZ', ['⛶ Celá obrazovka', '✕ Zavřít']],
  ])('the opening page’s language %s wins over the browser’s %s', async (lang, language, labels) => {
    await openPlayer({ hash: `${playerHash}&lang=${lang}`, language });
    expect([...document.querySelectorAll('.player-bar button')].map((b) => b.textContent)).toEqual(labels);
    expect(shell.commands()).toEqual(['auth_status']);
  });

  it('a route without a query shows an empty frame and title, and unlocks send an empty gameId', async () => {
    const { frame, win } = await openPlayer({ hash: '#/player' });
    expect(frame.getAttribute('src')).toBe('');
    expect(frame.getAttribute('title')).toBe('');
    expect(document.querySelector('.player-bar .player-title').textContent).toBe('');
    post({ type: 'parlune:unlock', reqId: 1, achievement: 'a1' }, win);
    await settle();
    expect(shell.apiCalls()).toEqual([
      { method: 'POST', path: '/api/launcher/achievements/unlock', body: { gameId: '', achievement: 'a1' } },
    ]);
  });

  it('the fullscreen button sets the opposite of what the window reports, so twice restores it', async () => {
    let full = false;
    await openPlayer({
      commands: {
        'plugin:window|is_fullscreen': () => full,
        'plugin:window|set_fullscreen': (args) => {
          full = args.value;
          return null;
        },
      },
    });
    const [fullscreen] = document.querySelectorAll('.player-bar button');
    fullscreen.click();
    await settle();
    expect(full).toBe(true);
    fullscreen.click();
    await settle();
    expect(full).toBe(false);
    expect(shell.callsOf('plugin:window|set_fullscreen')).toEqual([{ value: true }, { value: false }]);
  });

  it('the close button closes the current window', async () => {
    await openPlayer();
    document.querySelectorAll('.player-bar button')[1].click();
    await settle();
    expect(shell.commands()).toContain('plugin:window|close');
  });
});

describe('game bridge', () => {
  it('hello before the sign-in check has finished answers signed out; afterwards with the user', async () => {
    const auth = deferred();
    const { win } = await openPlayer({
      commands: { auth_status: () => auth.promise },
      api: { 'GET /api/launcher/me': reply(200, me) },
    });
    post({ type: 'parlune:hello' }, win);
    await settle();
    expect(sent(win)).toEqual([{ type: 'parlune:ready', loggedIn: false, username: null }]);
    expect(win.posted[0].origin).toBe('*');
    auth.resolve(true);
    await settle();
    post({ type: 'parlune:hello' }, win);
    await settle();
    expect(sent(win)[1]).toEqual({ type: 'parlune:ready', loggedIn: true, username: 'ada' });
  });

  it('a failed user load answers hello signed out and still sends list requests', async () => {
    const { win } = await openPlayer({
      commands: { auth_status: true },
      api: { 'GET /api/launcher/me': reply(500, { error: 'boom' }) },
    });
    post({ type: 'parlune:hello' }, win);
    post({ type: 'parlune:list', reqId: 'x' }, win);
    await settle();
    expect(sent(win)[0]).toEqual({ type: 'parlune:ready', loggedIn: false, username: null });
    expect(shell.apiCalls().map((c) => c.path)).toContain('/api/launcher/games/moon-run');
  });

  it('ignores messages from any other window and every shape that is not a request', async () => {
    const { win } = await openPlayer();
    const other = { postMessage: vi.fn() };
    const cases = [
      [{ type: 'parlune:hello' }, window],
      [{ type: 'parlune:hello' }, other],
      [{ type: 'parlune:list', reqId: 1 }, null],
      [{ type: 'hello' }, win],
      [{ type: 5 }, win],
      ['parlune:hello', win],
      [null, win],
      [undefined, win],
      [{ type: 'parlune:ready', loggedIn: true }, win],
      [{ type: 'parlune:result', reqId: 1 }, win],
      [{ type: 'parlune:HELLO' }, win],
    ];
    const before = shell.calls.length;
    for (const [data, source] of cases) post(data, source);
    await settle();
    expect(win.posted).toEqual([]);
    expect(other.postMessage).not.toHaveBeenCalled();
    expect(shell.calls.length).toBe(before);
  });

  it.each([
    ['a game page answered 200', reply(200, { slug: 'moon-run', achievements }), true, achievements],
    ['a game unknown to the platform', reply(404, { error: 'not found' }), false, []],
    ['an unreachable platform', reply(0, { error: 'offline' }, true), false, []],
    ['a cached game page', reply(200, { achievements }, true), true, achievements],
    ['a page without achievements', reply(200, { slug: 'moon-run' }), true, []],
  ])('list for %s', async (_name, answer, ok, list) => {
    const { win } = await openPlayer({ api: { 'GET /api/launcher/games/moon-run': answer } });
    post({ type: 'parlune:list', reqId: 7 }, win);
    await settle();
    expect(sent(win)).toEqual([{ type: 'parlune:result', reqId: 7, ok, achievements: list }]);
  });

  it.each([
    ['0', 0, ''],
    ['missing', undefined, ''],
    ['null', null, ''],
    ['false', false, ''],
    ['empty', '', ''],
    ['12', 12, '12'],
    ['a key', 'first-blood', 'first-blood'],
  ])('unlock with achievement %s sends %j', async (_name, achievement, text) => {
    const { win } = await openPlayer({
      api: { 'POST /api/launcher/achievements/unlock': reply(200, { newlyUnlocked: false }) },
    });
    const message = { type: 'parlune:unlock', reqId: 3 };
    if (achievement !== undefined) message.achievement = achievement;
    post(message, win);
    await settle();
    expect(shell.apiCalls()).toContainEqual({
      method: 'POST',
      path: '/api/launcher/achievements/unlock',
      body: { gameId: 'g-7', achievement: text },
    });
    expect(sent(win)).toEqual([{ type: 'parlune:result', reqId: 3, ok: true, newlyUnlocked: false, error: undefined }]);
  });

  it('a new unlock shows an achievement toast for 6 s in the page language', async () => {
    vi.useFakeTimers();
    const { win } = await openPlayer({
      language: 'cs',
      api: {
        'POST /api/launcher/achievements/unlock': reply(200, {
          newlyUnlocked: 1,
          achievement: { name: 'First', game: 'Moon Run', points: 10, iconUrl: 'https://img/a1.png' },
        }),
      },
    });
    post({ type: 'parlune:unlock', reqId: { n: 1 }, achievement: 'a1' }, win);
    await settle();
    expect(sent(win)).toEqual([{ type: 'parlune:result', reqId: { n: 1 }, ok: true, newlyUnlocked: true, error: undefined }]);
    const toasts = page.state.toastList.value;
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({ kind: 'ach', title: 'First', body: 'Moon Run · +10 b.', icon: 'https://img/a1.png' });
    await act(() => {});
    const shown = document.querySelector('.toasts .toast--ach');
    expect(shown.querySelector('.toast__title').textContent).toBe('First');
    expect(shown.querySelector('img').getAttribute('src')).toBe('https://img/a1.png');
    vi.advanceTimersByTime(5999);
    expect(page.state.toastList.value).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(page.state.toastList.value).toHaveLength(0);
  });

  it.each([
    ['refused by the platform', reply(403, { error: 'Not owned' }), { ok: false, newlyUnlocked: false, error: 'Not owned' }],
    ['offline', reply(0, { error: 'offline' }, true), { ok: false, newlyUnlocked: false, error: 'offline' }],
    ['already unlocked', reply(200, { newlyUnlocked: false }), { ok: true, newlyUnlocked: false, error: undefined }],
  ])('an unlock %s replies without a toast', async (_name, answer, result) => {
    const { win } = await openPlayer({ api: { 'POST /api/launcher/achievements/unlock': answer } });
    post({ type: 'parlune:unlock', reqId: 9, achievement: 'a1' }, win);
    await settle();
    expect(sent(win)).toEqual([{ type: 'parlune:result', reqId: 9, ...result }]);
    expect(page.state.toastList.value).toEqual([]);
  });

  it('overlapping requests are answered as their answers arrive, each with its reqId', async () => {
    const slow = deferred();
    const { win } = await openPlayer({
      api: {
        'GET /api/launcher/games/moon-run': () => slow.promise,
        'POST /api/launcher/achievements/unlock': reply(200, { newlyUnlocked: false }),
      },
    });
    post({ type: 'parlune:list', reqId: 1 }, win);
    post({ type: 'parlune:unlock', reqId: 2, achievement: 'a1' }, win);
    await settle();
    expect(sent(win).map((m) => m.reqId)).toEqual([2]);
    slow.resolve(reply(200, { achievements }));
    await settle();
    expect(sent(win).map((m) => m.reqId)).toEqual([2, 1]);
  });

  it('drops the reply when the frame has no window', async () => {
    const { win } = await openPlayer({ api: { 'GET /api/launcher/games/moon-run': reply(200, { achievements }) } });
    const slow = deferred();
    shell.route('GET', '/api/launcher/games/moon-run', () => slow.promise);
    post({ type: 'parlune:list', reqId: 1 }, win);
    await settle();
    frames.on = false;
    slow.resolve(reply(200, { achievements }));
    await settle();
    expect(win.posted).toEqual([]);
  });

  it('stops answering once the view is removed', async () => {
    const { win } = await openPlayer();
    closeView();
    post({ type: 'parlune:hello' }, win);
    await settle();
    expect(win.posted).toEqual([]);
  });
});

describe('play-time report', () => {
  const playtimeCalls = () => shell.apiCalls().filter((c) => c.path === '/api/launcher/playtime');

  it.each([
    ['5.4 s', 5400, []],
    ['5.5 s', 5500, [{ gameId: 'g-7', seconds: 6 }]],
    ['95.49 s', 95490, [{ gameId: 'g-7', seconds: 95 }]],
  ])('closing the window after %s', async (_name, ms, bodies) => {
    vi.useFakeTimers();
    await openPlayer();
    vi.advanceTimersByTime(ms);
    window.dispatchEvent(new Event('beforeunload'));
    await settle();
    expect(playtimeCalls().map((c) => c.body)).toEqual(bodies);
    expect(playtimeCalls().every((c) => c.method === 'POST')).toBe(true);
  });

  it('removing the view reports the time, and a later close does not report it again', async () => {
    vi.useFakeTimers();
    await openPlayer();
    vi.advanceTimersByTime(60000);
    closeView();
    vi.advanceTimersByTime(60000);
    window.dispatchEvent(new Event('beforeunload'));
    await settle();
    expect(playtimeCalls().map((c) => c.body)).toEqual([{ gameId: 'g-7', seconds: 60 }]);
  });

  it('a failed report is lost without an error', async () => {
    vi.useFakeTimers();
    await openPlayer({ api: { 'POST /api/launcher/playtime': () => Promise.reject('Command api not allowed by ACL') } });
    vi.advanceTimersByTime(10000);
    window.dispatchEvent(new Event('beforeunload'));
    await settle();
    expect(playtimeCalls()).toHaveLength(1);
  });
});
