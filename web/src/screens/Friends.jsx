// The friends screen: requests, friend activity, notifications, people search and the friends list.
//
//   .friends                    the screen
//   .friends__header            the title .friends__title and the profile button .friends__profile
//   .friends__body              the main column .friends__main and the side column .friends__side (360 px)
//   .panel                      a card; .panel__title, .panel__small; .panel--highlight the requests card
//   .panel--requests, .panel--activity, .panel--notifications, .panel--search, .panel--friends
//   .badge                      the number of friend requests
//   .person                     a user in a list: .person__text, .person__name, .person__handle,
//                               .person__actions, .person__note (the quiet "Request sent");
//                               in the search results the row and the note hold the focus
//   .activity__item             one activity row; .activity__line, .activity__ach (lime, bold),
//                               .activity__game (the game link), .activity__date
//   .quiet                      a quiet line or text; .placeholder-line before the friends load
//   .notification               one notification; .notification--unread, .notification__text,
//                               .notification__strong, .notification__quiet, .notification__date
//   .people-search__input       the search field
//   .friend-row                 one friend; .friend-row--open, .friend-row__head (the button that
//                               opens it), .friend-row__status with .friend-row__status--playing
//                               (lime), --online (cyan), --offline (quiet), .friend-row__actions
//   .btn, .btn--primary, .btn--quiet, .btn--danger, .btn--small   buttons
import { toChildArray } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { signedIn, currentUser } from '../state.js';
import {
  translate,
  fetchFriends,
  friendAction,
  searchPeople,
  fetchNotifications,
  markNotificationsRead,
  rememberNotification,
  setUnreadCount,
  openExternal,
  showToast,
  formatDate,
  formatDuration,
  gameRoute,
} from '../services/index.js';
import { EmptyState } from '../components/EmptyState.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { Avatar } from '../components/Avatar.jsx';
import { Glyph } from '../components/Glyph.jsx';
import { quietly } from './account.js';
import { records, asText } from '../lib/games.js';

export const searchDelay = 200;
const listedNotifications = 8;

const ids = (users) => new Set(records(users, 'id').map((u) => u.id));

/** How a user stands to the signed-in user; an outgoing request wins over an incoming one. */
export function relationOf(userId, payload) {
  if (!payload) return 'none';
  if (ids(payload.friends).has(userId)) return 'friend';
  if (ids(payload.outgoing).has(userId)) return 'outgoing';
  if (ids(payload.incoming).has(userId)) return 'incoming';
  return 'none';
}

/**
 * `hold`: the row keeps the focus of an action of its own that leaves it no control (Accept on a
 * search result that becomes a friend), so that it never falls to the next person's "＋".
 */
function Person({ user, size, hold = false, children }) {
  return (
    <div class="person" tabindex={hold ? '-1' : undefined} data-focus-hold={hold ? '' : undefined}>
      <Avatar user={user} size={size} />
      <div class="person__text">
        <div class="person__name">{asText(user?.displayName)}</div>
        <div class="person__handle">@{asText(user?.username)}</div>
      </div>
      {toChildArray(children).length > 0 ? <div class="person__actions">{children}</div> : null}
    </div>
  );
}

function Requests({ incoming, act }) {
  return (
    <section class="panel panel--highlight panel--requests">
      <h2 class="panel__title">
        {translate('requests')} <span class="badge">{incoming.length}</span>
      </h2>
      {incoming.map((user) => (
        <Person key={user.id} user={user} size={36}>
          <button type="button" class="btn btn--primary btn--small" onClick={() => act('accept', user)}>
            {translate('accept')}
          </button>
          <button type="button" class="btn btn--quiet btn--small" onClick={() => act('decline', user)}>
            {translate('decline')}
          </button>
        </Person>
      ))}
    </section>
  );
}

function GameLink({ game }) {
  return (
    <a class="activity__game" href={`#${gameRoute(asText(game?.slug))}`}>
      {asText(game?.title)}
    </a>
  );
}

function ActivityItem({ item }) {
  return (
    <div class="activity__item">
      <Avatar user={item.user} size={30} />
      <div class="activity__text">
        <div class="activity__line">
          <span class="person__name">{asText(item.user?.displayName)}</span>{' '}
          {item.type === 'ACHIEVEMENT' ? (
            <>
              {'🏆 '}
              <b class="activity__ach">{asText(item.achievement?.name)}</b>
              {' · '}
              <GameLink game={item.game} />
            </>
          ) : (
            <>
              {'▶ '}
              <GameLink game={item.game} />
              {` (${formatDuration(item.seconds)})`}
            </>
          )}
        </div>
        <div class="activity__date">{formatDate(item.at)}</div>
      </div>
    </div>
  );
}

function Activity({ payload }) {
  let body;
  if (!payload) body = <div class="placeholder-line" aria-hidden="true" />;
  else if (records(payload.activity).length === 0) {
    const text = records(payload.friends, 'id').length > 0 ? translate('quietActivity') : translate('noFriendsLead');
    body = <p class="quiet">{text}</p>;
  } else body = records(payload.activity).map((item, i) => <ActivityItem key={i} item={item} />);
  return (
    <section class="panel panel--activity">
      <h2 class="panel__title">{translate('activity')}</h2>
      {body}
    </section>
  );
}

function Notifications({ items }) {
  return (
    <section class="panel panel--notifications">
      <h2 class="panel__title">{translate('notifications')}</h2>
      {items.map((n, i) => (
        <div key={n?.id ?? i} class={`notification${n?.read ? '' : ' notification--unread'}`}>
          <div class="notification__text">
            {n?.type === 'ACHIEVEMENT' ? (
              <>
                {'🏆 '}
                <b class="notification__strong">{asText(n.data?.name)}</b> <span class="notification__quiet">{asText(n.data?.game)}</span>
              </>
            ) : (
              <>
                <b class="notification__strong">{asText(n?.actor?.displayName)}</b>{' '}
                {translate(n?.type === 'FRIEND_REQUEST' ? 'friendReq' : 'friendAcc')}
              </>
            )}
          </div>
          <div class="notification__date">{formatDate(n?.at)}</div>
        </div>
      ))}
    </section>
  );
}

function PeopleSearch({ payload, act }) {
  const [text, setText] = useState('');
  const [results, setResults] = useState([]);
  const asked = useRef(0);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  // The wait starts at the keystroke itself, so it is 200 ms from the change, not from the next paint.
  function change(value) {
    setText(value);
    clearTimeout(timer.current);
    const query = value.trim();
    const ask = ++asked.current;
    if (query.length < 2) {
      setResults([]);
      return;
    }
    timer.current = setTimeout(async () => {
      const reply = await searchPeople(query).catch(() => null);
      // An answer to an older text must not replace what the current text shows.
      if (ask === asked.current && reply?.status === 200) setResults(records(reply.data?.users, 'id'));
    }, searchDelay);
  }

  return (
    <section class="panel panel--search">
      <input
        class="people-search__input"
        data-main-action
        type="search"
        placeholder={translate('findPeople')}
        value={text}
        onInput={(e) => change(e.currentTarget.value)}
      />
      {results.map((user) => {
        const relation = relationOf(user?.id, payload);
        return (
          <Person key={user?.id} user={user} size={30} hold>
            {relation === 'outgoing' ? (
              // What took the place of "＋": the focus waits on it.
              <span class="person__note quiet" tabindex="-1" data-focus-hold>
                {translate('requestSent')}
              </span>
            ) : null}
            {relation === 'incoming' ? (
              <button type="button" class="btn btn--primary btn--small" onClick={() => act('accept', user)}>
                {translate('accept')}
              </button>
            ) : null}
            {relation === 'none' ? (
              <button type="button" class="btn btn--small" aria-label={translate('addFriend')} title={translate('addFriend')} onClick={() => act('add', user)}>
                <Glyph char="＋" />
              </button>
            ) : null}
          </Person>
        );
      })}
    </section>
  );
}

function FriendStatus({ friend }) {
  const playing = asText(friend?.nowPlaying?.title);
  if (playing) {
    return <span class="friend-row__status friend-row__status--playing">▶ {playing}</span>;
  }
  if (friend?.online) return <span class="friend-row__status friend-row__status--online">{translate('online')}</span>;
  return <span class="friend-row__status friend-row__status--offline">{translate('offlineS')}</span>;
}

function FriendsList({ payload, act }) {
  const [openId, setOpenId] = useState(null);
  const friends = records(payload?.friends, 'id');
  const online = friends.filter((f) => f?.online).length;
  return (
    <section class="panel panel--friends">
      <h2 class="panel__title">
        {translate('friends')}{' '}
        <small class="panel__small">
          {online} {translate('online').toLowerCase()} / {friends.length}
        </small>
      </h2>
      {payload && friends.length === 0 ? (
        <EmptyState icon="👾" title={translate('noFriends')} lead={translate('noFriendsLead')} />
      ) : null}
      {friends.map((friend) => {
        const open = openId === friend.id;
        return (
          <div key={friend.id} class={`friend-row${open ? ' friend-row--open' : ''}`}>
            <button type="button" class="friend-row__head" aria-expanded={open} onClick={() => setOpenId(open ? null : friend.id)}>
              <Avatar user={friend} size={34} />
              <span class="person__text">
                <span class="person__name">{asText(friend.displayName)}</span>
                <FriendStatus friend={friend} />
              </span>
            </button>
            {open ? (
              <div class="friend-row__actions">
                <button type="button" class="btn btn--quiet btn--small" onClick={() => act('remove', friend)}>
                  {translate('remove')}
                </button>
                <button type="button" class="btn btn--danger btn--small" onClick={() => act('block', friend)}>
                  {translate('block')}
                </button>
              </div>
            ) : null}
          </div>
        );
      })}
    </section>
  );
}

function SignedInFriends() {
  const [payload, setPayload] = useState(null);
  // Whether the last load of the lists failed; with nothing loaded, the screen says so.
  const [failed, setFailed] = useState(false);
  const [notifications, setNotifications] = useState([]);
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  const friendsAsked = useRef(0);

  async function loadFriends() {
    // Each action reloads; an earlier reload answered last must not bring back the lists before it.
    const ask = ++friendsAsked.current;
    const reply = await fetchFriends().catch(() => null);
    if (!shown.current || ask !== friendsAsked.current) return;
    if (reply?.status === 200) setPayload(reply.data ?? {});
    setFailed(reply?.status !== 200);
  }

  async function loadNotifications() {
    const reply = await fetchNotifications().catch(() => null);
    if (reply?.status !== 200) return;
    const items = records(reply.data?.notifications);
    if (shown.current) setNotifications(items.slice(0, listedNotifications));
    // Listed here, so they never come back as toasts.
    for (const n of items) rememberNotification(n.id);
    if (items.some((n) => !n.read)) {
      await markNotificationsRead().catch(() => null);
      setUnreadCount(0);
    }
  }

  const load = () => Promise.all([loadFriends(), loadNotifications()]);

  useEffect(() => {
    quietly(load());
    // Once when the screen opens; later loads follow the user's actions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  async function act(action, user) {
    const reply = await friendAction(action, user?.id).catch(() => null);
    if (reply?.status !== 200) showToast({ kind: 'err', title: asText(reply?.data?.error) || translate('error') });
    else if (action === 'add') showToast({ kind: 'ok', title: asText(user?.displayName), body: translate('requestSent') });
    await load();
  }

  const me = currentUser.value;
  const incoming = records(payload?.incoming, 'id');
  return (
    <div class="friends">
      <header class="friends__header">
        <h1 class="friends__title">{translate('friends')}</h1>
        {me ? (
          <button type="button" class="btn btn--quiet friends__profile" data-external onClick={() => quietly(openExternal(me.user?.profileUrl))}>
            {translate('profile')} ↗
          </button>
        ) : null}
      </header>
      {!payload && failed ? (
        <EmptyState
          icon="⚡"
          title={translate('friendsFailed')}
          button={{
            label: translate('retry'),
            run: () => {
              setFailed(false);
              quietly(load());
            },
          }}
        />
      ) : (
        <div class="friends__body">
          <div class="friends__main">
            {payload && incoming.length > 0 ? <Requests incoming={incoming} act={act} /> : null}
            <Activity payload={payload} />
            {notifications.length > 0 ? <Notifications items={notifications} /> : null}
          </div>
          <aside class="friends__side">
            <PeopleSearch payload={payload} act={act} />
            <FriendsList payload={payload} act={act} />
          </aside>
        </div>
      )}
    </div>
  );
}

export function FriendsScreen() {
  if (!signedIn.value) {
    return (
      <div class="friends friends--signed-out">
        <ScreenTitle>{translate('friends')}</ScreenTitle>
        <EmptyState icon="👾" title={translate('loginToSee')} button={{ label: translate('signIn'), route: '/login' }} />
      </div>
    );
  }
  // Built afresh whenever the user signs in, so it loads again then.
  return <SignedInFriends />;
}
