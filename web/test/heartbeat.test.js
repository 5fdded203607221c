import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, reply, settle } from './fake-shell.js';
import { loadPage } from './page.js';

const record = (slug, gameId) => ({ slug, gameId, title: slug.toUpperCase(), platform: 'LINUX', buildId: 'b1', version: '1.0' });

let shell;
let page;
let hidden;
beforeEach(async () => {
  vi.useFakeTimers();
  hidden = false;
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  shell = installFakeShell({
    commands: {
      auth_status: true,
      installed_list: { installed: [record('alpha', 'g-alpha'), record('beta', 'g-beta')], paused: [] },
    },
    api: {
      'GET /api/launcher/me': reply(200, { user: { id: 'u' }, unread: 0 }),
      'POST /api/launcher/presence': reply(200, { unread: 2 }),
      'GET /api/launcher/notifications': reply(200, { notifications: [] }),
    },
  });
  page = await loadPage();
  await page.refreshAuth();
  await page.refreshInstalled();
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  delete document.visibilityState;
});

const presences = () => shell.apiCalls().filter((c) => c.path === '/api/launcher/presence');

async function elapse(ms) {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

describe('sendHeartbeat', () => {
  it('reports presence, takes the unread count and the offline flag, then polls notifications', async () => {
    shell.route('POST', '/api/launcher/presence', reply(200, { unread: 2 }, true));
    await page.sendHeartbeat();
    const calls = shell.apiCalls().slice(-2);
    expect(calls).toEqual([
      { method: 'POST', path: '/api/launcher/presence', body: { playingGameId: null } },
      { method: 'GET', path: '/api/launcher/notifications', body: null },
    ]);
    expect(page.state.offlineFlag.value).toBe(true);
    // The notification poll that follows has the last word on the count.
    expect(page.state.unreadCount.value).toBe(0);
  });

  it('keeps the unread count when the answer lacks it or fails', async () => {
    shell.route('GET', '/api/launcher/notifications', reply(500, {}));
    page.state.unreadCount.value = 9;
    shell.route('POST', '/api/launcher/presence', reply(200, {}));
    await page.sendHeartbeat();
    expect(page.state.unreadCount.value).toBe(9);
    shell.route('POST', '/api/launcher/presence', reply(500, { unread: 1 }));
    await page.sendHeartbeat();
    expect(page.state.unreadCount.value).toBe(9);
  });

  it('names the game that started first of two running games', async () => {
    page.handleGameState({ gameId: 'g-beta', running: true, slug: 'beta' });
    page.handleGameState({ gameId: 'g-alpha', running: true, slug: 'alpha' });
    await settle();
    await page.sendHeartbeat();
    expect(presences().at(-1).body).toEqual({ playingGameId: 'g-beta' });
    page.handleGameState({ running: false, slug: 'beta', seconds: 60, exitCode: 0 });
    await settle();
    await page.sendHeartbeat();
    expect(presences().at(-1).body).toEqual({ playingGameId: 'g-alpha' });
  });

  it('sends null for a running game without an installed record', async () => {
    page.handleGameState({ gameId: 'g-x', running: true, slug: 'unknown' });
    await settle();
    await page.sendHeartbeat();
    expect(presences().at(-1).body).toEqual({ playingGameId: null });
  });

  it('sends nothing in the player window', async () => {
    window.__shell.label = 'player';
    await page.sendHeartbeat();
    await page.pollNotifications();
    expect(presences()).toEqual([]);
    window.__shell.label = 'main';
  });
});

describe('armHeartbeat', () => {
  it('beats every 60 s, every 300 s while hidden, every 15 s while a game runs', async () => {
    page.armHeartbeat();
    await elapse(59999);
    expect(presences()).toHaveLength(0);
    await elapse(1);
    expect(presences()).toHaveLength(1);
    await elapse(60000);
    expect(presences()).toHaveLength(2);

    hidden = true;
    page.armHeartbeat();
    await elapse(299999);
    expect(presences()).toHaveLength(2);
    await elapse(1);
    expect(presences()).toHaveLength(3);

    // A game start re-arms the timer itself, and beats at once.
    page.handleGameState({ gameId: 'g-alpha', running: true, slug: 'alpha' });
    await settle();
    expect(presences()).toHaveLength(4);
    await elapse(15000);
    expect(presences()).toHaveLength(5);
    await elapse(15000);
    expect(presences()).toHaveLength(6);
  });

  it('keeps a single timer however often it is armed', async () => {
    for (let i = 0; i < 5; i++) page.armHeartbeat();
    expect(vi.getTimerCount()).toBe(1);
    await elapse(60000);
    expect(presences()).toHaveLength(1);
  });

  it('re-arms on every visibility change', async () => {
    await page.bootPage();
    await elapse(1500);
    const beats = presences().length;
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    await elapse(60000);
    expect(presences()).toHaveLength(beats);
    await elapse(240000);
    expect(presences()).toHaveLength(beats + 1);
  });
});
