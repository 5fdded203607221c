import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadPage } from './page.js';

const ach = (id, read = false) => ({
  id,
  type: 'ACHIEVEMENT',
  read,
  data: { name: 'First Light', game: 'Moon Runner', points: 10, icon: 'https://cdn.test/a.png' },
  at: 1700000000,
});
const friendReq = (id, read = false) => ({ id, type: 'FRIEND_REQUEST', read, actor: { displayName: 'Bo' }, at: '2024-01-01T00:00:00Z' });
const friendAcc = (id, read = false) => ({ id, type: 'FRIEND_ACCEPTED', read, actor: { displayName: 'Cy' } });

let shell;
let page;
let listed;
beforeEach(async () => {
  vi.useFakeTimers();
  listed = [];
  shell = installFakeShell({
    commands: { auth_status: true },
    api: {
      'GET /api/launcher/me': reply(200, { user: { id: 'u' }, unread: 0 }),
      'GET /api/launcher/notifications': () => reply(200, { notifications: listed }),
    },
  });
  page = await loadPage();
  await page.refreshAuth();
});
afterEach(() => {
  vi.useRealTimers();
});

const toasts = () => page.state.toastList.value.map(({ kind, title, body, icon }) => ({ kind, title, body, icon }));

describe('pollNotifications', () => {
  it('shows nothing on the first successful poll, even for unread items', async () => {
    listed = [ach('n1'), friendReq('n2'), friendAcc('n3', true)];
    await page.pollNotifications();
    expect(toasts()).toEqual([]);
    expect(page.state.unreadCount.value).toBe(2);
  });

  it('toasts each new unread item of a later poll once, by its type', async () => {
    listed = [ach('n1')];
    await page.pollNotifications();
    listed = [ach('n1'), ach('n2'), friendReq('n3'), friendAcc('n4'), { id: 'n5', type: 'OTHER', read: false }];
    await page.pollNotifications();
    expect(toasts()).toEqual([
      { kind: 'ach', title: 'First Light', body: 'Moon Runner · +10 pts', icon: 'https://cdn.test/a.png' },
      { kind: 'info', title: 'Bo', body: 'sent you a friend request', icon: undefined },
      { kind: 'ok', title: 'Cy', body: 'accepted your friend request', icon: undefined },
    ]);
    expect(page.state.unreadCount.value).toBe(5);
    await page.pollNotifications();
    expect(toasts()).toHaveLength(3);
  });

  it('gives the achievement toast 6,000 ms and the others 4,500 ms', async () => {
    await page.pollNotifications();
    listed = [ach('a'), friendAcc('b')];
    await page.pollNotifications();
    vi.advanceTimersByTime(4500);
    expect(toasts().map((t) => t.kind)).toEqual(['ach']);
    vi.advanceTimersByTime(1500);
    expect(toasts()).toEqual([]);
  });

  it('never toasts an item that is already read, nor one the friends screen listed', async () => {
    await page.pollNotifications();
    page.rememberNotification('listed');
    listed = [ach('old-read', true), friendReq('listed')];
    await page.pollNotifications();
    expect(toasts()).toEqual([]);
    listed = [ach('old-read', false), friendReq('listed')];
    await page.pollNotifications();
    expect(toasts()).toEqual([]);
  });

  it('a friend request without actor has an empty title and its action opens the friends screen', async () => {
    await page.pollNotifications();
    listed = [{ id: 'x', type: 'FRIEND_REQUEST', read: false }];
    await page.pollNotifications();
    const [toast] = page.state.toastList.value;
    expect(toast.title).toBe('');
    expect(toast.action.label).toBe('Friends');
    toast.action.run();
    expect(location.hash).toBe('#/friends');
  });

  it('keeps the first poll pending until one is answered 200', async () => {
    shell.route('GET', '/api/launcher/notifications', reply(0, { error: 'offline' }, true));
    listed = [ach('n1')];
    await page.pollNotifications();
    shell.route('GET', '/api/launcher/notifications', () => reply(200, { notifications: listed }));
    await page.pollNotifications();
    expect(toasts()).toEqual([]);
    listed = [ach('n1'), ach('n2')];
    await page.pollNotifications();
    expect(toasts()).toHaveLength(1);
  });

  it('a failed poll leaves the unread count alone', async () => {
    page.state.unreadCount.value = 4;
    shell.route('GET', '/api/launcher/notifications', reply(500, {}));
    await page.pollNotifications();
    expect(page.state.unreadCount.value).toBe(4);
  });

  it('writes its toasts in Czech when the page is Czech', async () => {
    page.state.currentLang.value = 'cz';
    await page.pollNotifications();
    listed = [ach('c1')];
    await page.pollNotifications();
    expect(toasts()[0].body).toBe('Moon Runner · +10 b.');
  });
});

describe('signed out', () => {
  it('sends neither presence nor a notification request', async () => {
    shell.on('auth_status', false);
    await page.refreshAuth();
    const before = shell.apiCalls().length;
    await page.sendHeartbeat();
    await page.pollNotifications();
    expect(shell.apiCalls()).toHaveLength(before);
  });
});
