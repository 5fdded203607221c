// Presence heartbeat and notification polling (main window only).
import { windowLabel } from '../bridge.js';
import {
  signedIn,
  runningGames,
  installedGames,
  offlineFlag,
  unreadCount,
  seenNotificationIds,
  notificationPolls,
} from '../state.js';
import { apiCall, apiGet } from './api.js';
import { showToast, toastDurations } from '../toasts.js';
import { translate } from '../i18n.js';
import { navigate } from '../router.js';
import { inBackground } from './background.js';

export const heartbeatPeriods = { playing: 15000, hidden: 300000, normal: 60000 };

let heartbeatTimer = null;

/** Restarts the one heartbeat timer with the period the page's situation asks for. */
export function armHeartbeat() {
  if (heartbeatTimer !== null) clearInterval(heartbeatTimer);
  const period =
    runningGames.value.size > 0
      ? heartbeatPeriods.playing
      : document.visibilityState === 'hidden'
        ? heartbeatPeriods.hidden
        : heartbeatPeriods.normal;
  heartbeatTimer = setInterval(() => {
    inBackground(sendHeartbeat());
  }, period);
}

function presenceAllowed() {
  return signedIn.value && windowLabel() !== 'player';
}

/** The gameId of the first running game's record, or null. */
export function playingGameId() {
  const first = runningGames.value.values().next();
  if (first.done) return null;
  return installedGames.value.get(first.value)?.gameId ?? null;
}

export async function sendHeartbeat() {
  if (!presenceAllowed()) return;
  const reply = await apiCall('POST', '/api/launcher/presence', { playingGameId: playingGameId() });
  offlineFlag.value = !!reply?.offline;
  if (reply?.status === 200 && typeof reply.data?.unread === 'number' && Number.isFinite(reply.data.unread)) unreadCount.value = reply.data.unread;
  await pollNotifications();
}

function notificationToast(n) {
  switch (n.type) {
    case 'ACHIEVEMENT':
      showToast(
        {
          kind: 'ach',
          title: n.data?.name,
          body: `${n.data?.game} · +${n.data?.points} ${translate('points')}`,
          icon: n.data?.icon,
        },
        toastDurations.achievement,
      );
      break;
    case 'FRIEND_REQUEST':
      showToast({
        kind: 'info',
        title: n.actor?.displayName ?? '',
        body: translate('friendReq'),
        action: { label: translate('friends'), run: () => navigate('/friends') },
      });
      break;
    case 'FRIEND_ACCEPTED':
      showToast({ kind: 'ok', title: n.actor?.displayName ?? '', body: translate('friendAcc') });
      break;
  }
}

export async function pollNotifications() {
  if (!presenceAllowed()) return;
  const reply = await fetchNotifications();
  if (reply?.status !== 200) return;
  const items = Array.isArray(reply.data?.notifications) ? reply.data.notifications : [];
  unreadCount.value = items.filter((n) => n && n.read === false).length;
  for (const n of items) {
    if (!n || seenNotificationIds.has(n.id)) continue;
    seenNotificationIds.add(n.id);
    // The first poll only learns what is already there.
    if (!notificationPolls.firstPending && !n.read) notificationToast(n);
  }
  notificationPolls.firstPending = false;
}

export function fetchNotifications() {
  return apiGet('/api/launcher/notifications');
}

export function markNotificationsRead() {
  return apiCall('POST', '/api/launcher/notifications', {});
}

/** Marks a notification as met, so it never becomes a toast (the friends screen lists it). */
export function rememberNotification(id) {
  seenNotificationIds.add(id);
}

/** The friends screen's count after it has marked or listed notifications. */
export function setUnreadCount(n) {
  unreadCount.value = n;
}
