import { describe, it, expect, afterEach, vi } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, click, text, typeInto, button, cleanup } from './render.js';

const user = (id, extra = {}) => ({
  id,
  displayName: `Name ${id}`,
  username: id,
  online: false,
  avatarUrl: '',
  avatarColor: '#123456',
  ...extra,
});
const me = { user: user('me', { displayName: 'Ada', profileUrl: 'https://parlune.test/u/ada' }), unread: 2, achievements: 5, points: 50 };
const friendsData = (extra = {}) => ({ friends: [], incoming: [], outgoing: [], activity: [], ...extra });
const note = (id, extra = {}) => ({ id, type: 'FRIEND_ACCEPTED', read: true, data: {}, actor: { displayName: `Actor ${id}` }, at: 0, ...extra });

let shell;
let page;
let container;

async function open({ signed = true, friends = friendsData(), notifications = [], api = {}, language } = {}) {
  shell = installFakeShell({
    commands: { auth_status: signed },
    api: {
      'GET /api/launcher/me': reply(200, me),
      'GET /api/launcher/friends': reply(200, friends),
      'GET /api/launcher/notifications': reply(200, { notifications }),
      'POST /api/launcher/notifications': reply(200, { ok: true }),
      'POST /api/launcher/friends': reply(200, { ok: true }),
      ...api,
    },
  });
  page = await loadPage({ hash: '#/friends', language });
  await page.refreshAuth();
  shell.calls.length = 0;
  const { FriendsScreen } = await import('../src/screens/Friends.jsx');
  ({ container } = await show(<FriendsScreen />));
  return container;
}

const paths = () => shell.apiCalls().map((c) => `${c.method} ${c.path}`);
const toasts = () => page.state.toastList.value.map(({ kind, title, body }) => ({ kind, title, body }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('friends screen: loading', () => {
  it('the platform out of reach with nothing saved: could not load, no endless loading line, and Retry loads', async () => {
    const offline = reply(0, { error: 'offline' }, true);
    await open({ api: { 'GET /api/launcher/friends': offline, 'GET /api/launcher/notifications': offline } });
    expect(text(container.querySelector('.empty__title'))).toBe('Your friends could not be loaded');
    expect(container.querySelector('.placeholder-line')).toBe(null);
    expect(container.querySelector('.panel--friends')).toBe(null);
    shell.route('GET', '/api/launcher/friends', reply(200, friendsData({ friends: [user('f1', { online: true })] })));
    await click(button(container, 'Retry'));
    expect(container.querySelector('.empty')).toBe(null);
    expect(text(container.querySelector('.panel--friends .panel__small'))).toBe('1 online / 1');
  });

  it('signed out shows the sign-in notice and asks for nothing', async () => {
    await open({ signed: false });
    expect(text(container.querySelector('.empty__title'))).toBe('Sign in to see your friends, wishlist and achievements.');
    expect(text(container.querySelector('.empty__icon'))).toBe('👾');
    expect(shell.apiCalls()).toEqual([]);
    await click(button(container, 'Sign in'));
    expect(location.hash).toBe('#/login');
  });

  it('signing in while the screen shows loads it', async () => {
    await open({ signed: false, friends: friendsData({ friends: [user('f1')] }) });
    shell.on('auth_status', true);
    await page.refreshAuth();
    await flush();
    expect(paths()).toContain('GET /api/launcher/friends');
    expect(paths()).toContain('GET /api/launcher/notifications');
    expect(text(container.querySelector('.panel--friends'))).toContain('Name f1');
  });

  it('loads friends and notifications together, lists 8, remembers all and marks them read', async () => {
    const notifications = Array.from({ length: 10 }, (_, i) => note(`n${i}`, { read: i !== 9 }));
    await open({ notifications });
    expect(paths()).toEqual(['GET /api/launcher/friends', 'GET /api/launcher/notifications', 'POST /api/launcher/notifications']);
    expect(shell.apiCalls()[2].body).toEqual({});
    expect(page.state.unreadCount.value).toBe(0);
    expect(container.querySelectorAll('.notification')).toHaveLength(8);
    for (const n of notifications) expect(page.state.seenNotificationIds.has(n.id)).toBe(true);

    // A later poll finds them again, still unread on the platform's side: they never become toasts.
    page.state.notificationPolls.firstPending = false;
    await page.pollNotifications();
    expect(toasts()).toEqual([]);
  });

  it('with nothing unread sends no mark-read request and leaves the count', async () => {
    await open({ notifications: [note('a'), note('b')] });
    expect(paths()).toEqual(['GET /api/launcher/friends', 'GET /api/launcher/notifications']);
    expect(page.state.unreadCount.value).toBe(2);
    expect(page.state.seenNotificationIds.has('a')).toBe(true);
  });

  it('answers other than 200 leave the payload and the notifications as they were', async () => {
    await open({ friends: friendsData({ friends: [user('f1')] }), notifications: [note('a')] });
    shell.route('GET', '/api/launcher/friends', reply(500, {})).route('GET', '/api/launcher/notifications', reply(0, { error: 'offline' }, true));
    await click(container.querySelector('.friend-row__head'));
    await click(button(container, 'Remove'));
    expect(text(container.querySelector('.panel--friends'))).toContain('Name f1');
    expect(container.querySelectorAll('.notification')).toHaveLength(1);
  });
});

describe('friends screen: cards', () => {
  it('header opens the profile page', async () => {
    await open();
    await click(button(container, `Profile on parlune.com ↗`));
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://parlune.test/u/ada' }]);
  });

  it('requests card lists incoming requests with accept and decline', async () => {
    await open({ friends: friendsData({ incoming: [user('r1'), user('r2')] }) });
    const card = container.querySelector('.panel--requests');
    expect(text(card.querySelector('.badge'))).toBe('2');
    expect(text(card)).toContain('Name r1');
    expect(text(card)).toContain('@r1');
    await click(button(card, 'Decline'));
    expect(shell.apiCalls().find((c) => c.method === 'POST').body).toEqual({ action: 'decline', userId: 'r1' });
  });

  it('no requests card while incoming is empty', async () => {
    await open();
    expect(container.querySelector('.panel--requests')).toBe(null);
  });

  it.each([
    ['en', [user('f1')], 'When your friends play or unlock something, it shows up here.'],
    ['cz', [user('f1')], 'Až si kamarádi něco zahrají nebo odemknou, uvidíš to tady.'],
    ['en', [], 'Find people you know by their Parlune username and see what they play.'],
  ])('empty activity in %s with %j friends says so', async (lang, friends, sentence) => {
    await open({ friends: friendsData({ friends }), language: lang === 'cz' ? 'cs-CZ' : 'en-US' });
    expect(text(container.querySelector('.panel--activity .quiet'))).toBe(sentence);
  });

  it('activity shows achievements and play sessions with game links', async () => {
    await open({
      friends: friendsData({
        friends: [user('f1')],
        activity: [
          { user: user('f1'), type: 'ACHIEVEMENT', achievement: { name: 'First blood' }, game: { slug: 'neon run', title: 'Neon Run' }, at: 0 },
          { user: user('f2'), type: 'PLAY', game: { slug: 'moss', title: 'Moss' }, seconds: 5400, at: '2024-03-05T10:00:00Z' },
        ],
      }),
    });
    const items = container.querySelectorAll('.activity__item');
    expect(text(items[0].querySelector('.activity__line'))).toBe('Name f1 🏆 First blood · Neon Run');
    expect(text(items[0].querySelector('.activity__ach'))).toBe('First blood');
    expect(items[0].querySelector('a').getAttribute('href')).toBe('#/game/neon%20run');
    expect(text(items[0].querySelector('.activity__date'))).toBe('Never');
    expect(text(items[1].querySelector('.activity__line'))).toBe('Name f2 ▶ Moss (1.5 h)');
    expect(text(items[1].querySelector('.activity__date'))).toBe('Mar 5, 2024');
  });

  it('activity shows a placeholder before the payload loads', async () => {
    await open({ api: { 'GET /api/launcher/friends': () => new Promise(() => {}) } });
    expect(container.querySelector('.panel--activity .placeholder-line')).not.toBe(null);
    expect(text(container.querySelector('.panel--friends .panel__small'))).toBe('0 online / 0');
  });

  it('notifications card marks unread items and words each type', async () => {
    await open({
      notifications: [
        note('a', { type: 'ACHIEVEMENT', read: false, data: { name: 'Speedy', game: 'Neon Run' } }),
        note('b', { type: 'FRIEND_REQUEST', read: true, actor: { displayName: 'Bo' } }),
        note('c', { type: 'FRIEND_ACCEPTED', read: true, actor: { displayName: 'Cy' } }),
      ],
    });
    const items = [...container.querySelectorAll('.notification')];
    expect(items.map((n) => text(n.querySelector('.notification__text')))).toEqual([
      '🏆 Speedy Neon Run',
      'Bo sent you a friend request',
      'Cy accepted your friend request',
    ]);
    expect(items.map((n) => n.classList.contains('notification--unread'))).toEqual([true, false, false]);
  });

  it('friends card counts who is online and words each status', async () => {
    await open({
      friends: friendsData({
        friends: [user('p', { online: true, nowPlaying: { title: 'Moss' } }), user('o', { online: true }), user('x')],
      }),
    });
    const card = container.querySelector('.panel--friends');
    expect(text(card.querySelector('.panel__small'))).toBe('2 online / 3');
    const statuses = [...card.querySelectorAll('.friend-row__status')];
    expect(statuses.map(text)).toEqual(['▶ Moss', 'Online', 'Offline']);
    expect(statuses.map((s) => s.className.split(' ').pop())).toEqual([
      'friend-row__status--playing',
      'friend-row__status--online',
      'friend-row__status--offline',
    ]);
  });

  it('a loaded payload without friends shows the empty notice', async () => {
    await open();
    const empty = container.querySelector('.panel--friends .empty');
    expect(text(empty.querySelector('.empty__title'))).toBe('No friends yet');
    expect(text(empty.querySelector('.empty__lead'))).toBe('Find people you know by their Parlune username and see what they play.');
  });

  it('a friend row opens to remove and block, which act and reload', async () => {
    await open({ friends: friendsData({ friends: [user('f1'), user('f2')] }) });
    const rows = container.querySelectorAll('.friend-row');
    expect(button(rows[0], 'Remove')).toBe(null);
    await click(rows[1].querySelector('.friend-row__head'));
    expect(rows[1].classList.contains('friend-row--open')).toBe(true);
    expect(button(rows[1], 'Block').classList.contains('btn--danger')).toBe(true);
    shell.calls.length = 0;
    await click(button(rows[1], 'Block'));
    expect(paths()).toEqual(['POST /api/launcher/friends', 'GET /api/launcher/friends', 'GET /api/launcher/notifications']);
    expect(shell.apiCalls()[0].body).toEqual({ action: 'block', userId: 'f2' });
  });
});

describe('friends screen: actions', () => {
  it.each([
    ['add', reply(200, { ok: true }), [{ kind: 'ok', title: 'Name s1', body: 'Request sent' }]],
    ['accept', reply(200, { ok: true }), []],
    ['add', reply(409, { error: 'Already friends' }), [{ kind: 'err', title: 'Already friends', body: undefined }]],
    ['accept', reply(500, null), [{ kind: 'err', title: 'Error', body: undefined }]],
  ])('%s answered %j toasts %j and reloads', async (action, answer, expected) => {
    vi.useFakeTimers();
    const stranger = user('s1');
    await open({
      friends: friendsData({ incoming: action === 'accept' ? [stranger] : [] }),
      api: { 'GET /api/launcher/users?q=s1': reply(200, { users: [stranger] }), 'POST /api/launcher/friends': answer },
    });
    typeInto(container.querySelector('.people-search__input'), 's1');
    await vi.advanceTimersByTimeAsync(200);
    await flush();
    shell.calls.length = 0;
    await click(button(container.querySelector('.panel--search'), action === 'add' ? '＋' : 'Accept'));
    expect(shell.apiCalls()[0]).toEqual({ method: 'POST', path: '/api/launcher/friends', body: { action, userId: 's1' } });
    expect(toasts()).toEqual(expected);
    expect(paths().slice(1)).toEqual(['GET /api/launcher/friends', 'GET /api/launcher/notifications']);
  });

  it('"＋" on a stranger sends the request; the stranger then shows as requested', async () => {
    vi.useFakeTimers();
    const stranger = user('s1');
    let outgoing = [];
    await open({
      api: {
        'GET /api/launcher/friends': () => reply(200, friendsData({ outgoing })),
        'GET /api/launcher/users?q=s1': reply(200, { users: [stranger] }),
        'POST /api/launcher/friends': () => {
          outgoing = [stranger];
          return reply(200, { ok: true });
        },
      },
    });
    typeInto(container.querySelector('.people-search__input'), 's1');
    await vi.advanceTimersByTimeAsync(200);
    await flush();
    await click(button(container, '＋'));
    expect(toasts()).toEqual([{ kind: 'ok', title: 'Name s1', body: 'Request sent' }]);
    expect(button(container, '＋')).toBe(null);
    expect(text(container.querySelector('.person__note'))).toBe('Request sent');
  });
});

describe('people search', () => {
  const friendsOf = friendsData({
    friends: [user('fr')],
    outgoing: [user('out'), user('both')],
    incoming: [user('in'), user('both')],
  });

  it.each([
    ['fr', 'friend', ''],
    ['out', 'outgoing', 'Request sent'],
    ['in', 'incoming', 'Accept'],
    ['both', 'outgoing', 'Request sent'],
    ['zed', 'none', '＋'],
  ])('%s is %s and shows %j', async (id, relation, shown) => {
    vi.useFakeTimers();
    await open({ friends: friendsOf, api: { 'GET /api/launcher/users?q=xy': reply(200, { users: [user(id)] }) } });
    const { relationOf } = await import('../src/screens/Friends.jsx');
    expect(relationOf(id, friendsOf)).toBe(relation);
    typeInto(container.querySelector('.people-search__input'), 'xy');
    await vi.advanceTimersByTimeAsync(200);
    await flush();
    const person = container.querySelector('.panel--search .person');
    expect(text(person.querySelector('.person__name'))).toBe(`Name ${id}`);
    expect(text(person.querySelector('.person__handle'))).toBe(`@${id}`);
    const actions = person.querySelector('.person__actions');
    expect(text(actions)).toBe(shown);
  });

  it('waits 200 ms after the last change, needs 2 characters and encodes the text', async () => {
    vi.useFakeTimers();
    await open({ api: { 'GET /api/launcher/users?q=a%20b%26c': reply(200, { users: [user('u1')] }) } });
    const input = container.querySelector('.people-search__input');
    const searches = () => paths().filter((p) => p.includes('/users'));

    typeInto(input, 'a');
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toEqual([]);

    typeInto(input, ' a b');
    await vi.advanceTimersByTimeAsync(150);
    typeInto(input, ' a b&c ');
    await vi.advanceTimersByTimeAsync(199);
    expect(searches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(searches()).toEqual(['GET /api/launcher/users?q=a%20b%26c']);
    expect(container.querySelectorAll('.panel--search .person')).toHaveLength(1);

    // Back to one character: the results go, and no request is made.
    typeInto(input, 'a');
    await flush();
    await vi.advanceTimersByTimeAsync(500);
    expect(container.querySelectorAll('.panel--search .person')).toHaveLength(0);
    expect(searches()).toHaveLength(1);
  });

  it('an answer to an older text does not replace the newer one', async () => {
    vi.useFakeTimers();
    let release;
    await open({
      api: {
        'GET /api/launcher/users?q=ol': () => new Promise((resolve) => (release = () => resolve(reply(200, { users: [user('old')] })))),
        'GET /api/launcher/users?q=new': reply(200, { users: [user('new')] }),
      },
    });
    const input = container.querySelector('.people-search__input');
    typeInto(input, 'ol');
    await vi.advanceTimersByTimeAsync(200);
    typeInto(input, 'new');
    await vi.advanceTimersByTimeAsync(200);
    await flush();
    release();
    await flush();
    expect([...container.querySelectorAll('.panel--search .person__handle')].map(text)).toEqual(['@new']);
  });
});
