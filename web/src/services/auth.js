// The sign-in state as the native side holds it, and the signed-in user.
import { batch } from '@preact/signals';
import { invokeCommand, errorText } from '../bridge.js';
import { signedIn, currentUser, offlineFlag, unreadCount } from '../state.js';
import { apiGet } from './api.js';
import { clearAccountCaches } from '../lib/caches.js';
import { translate } from '../i18n.js';
import { showToast } from '../toasts.js';
import { navigate } from '../router.js';
import { inBackground } from './background.js';

/** Asks the native side for a device code to confirm in the browser. */
export function beginSignIn() {
  return invokeCommand('auth_start');
}

/** How a poll fails when the token came but could not be kept: that ends the attempt with the text. */
export const unsavedSignIn = 'Could not save the sign-in: ';

/** One poll for the device code's token: {status, user}. */
export function pollSignIn(deviceCode) {
  return invokeCommand('auth_poll', { deviceCode });
}

export function logOut() {
  if (runningAttempt) endAttempt(runningAttempt);
  return invokeCommand('auth_logout');
}

// The unread count, the library and the game pages (wishlist, play time, unlocked achievements) are
// the account's: the screens would go on showing them after the sign-out, and to the next account.
function signOutPage() {
  clearAccountCaches();
  batch(() => {
    signedIn.value = false;
    currentUser.value = null;
    unreadCount.value = 0;
  });
}

export async function refreshAuth() {
  const holdsToken = !!(await invokeCommand('auth_status'));
  if (!holdsToken) {
    signOutPage();
    return;
  }
  signedIn.value = true;
  const reply = await apiGet('/api/launcher/me');
  batch(() => {
    offlineFlag.value = !!reply?.offline;
    if (reply?.status === 401) signOutPage();
    else if (reply?.status === 200) {
      currentUser.value = reply.data;
      if (typeof reply.data?.unread === 'number' && Number.isFinite(reply.data.unread)) unreadCount.value = reply.data.unread;
    }
  });
}

const pollFloor = 1500;
/** The period when the platform names no interval (the grant's usual 5 s). */
const defaultInterval = 5;

/** How often the page polls for a device authorization; never more often than every 1.5 s. */
function pollPeriod(interval) {
  const seconds = typeof interval === 'number' && Number.isFinite(interval) ? interval : defaultInterval;
  return Math.max(pollFloor, seconds * 1000);
}

// The page runs one sign-in attempt at a time, so that signing out can end it wherever it was started.
let runningAttempt = null;

function endAttempt(attempt) {
  attempt.stopped = true;
  clearInterval(attempt.timer);
  if (runningAttempt === attempt) runningAttempt = null;
}

/**
 * The device-code sign-in. `show({device, error})` gets every change of what the screen shows: the
 * device data being confirmed (or null) and the error text (empty when none). `start()` begins an
 * attempt, ending the one before; `stop()` ends it. The timer ticks at the platform's interval, but
 * a tick that finds its attempt's poll unanswered sends none: a slow answer would otherwise have
 * the next polls pile up behind it, and an "ok" among them greet twice.
 */
export function createSignIn(show) {
  let attempt = null;

  function stop() {
    if (attempt) endAttempt(attempt);
  }

  function fail(run, text) {
    if (run.stopped) return;
    endAttempt(run);
    show({ device: null, error: text });
  }

  async function poll(run, deviceCode) {
    run.polling = true;
    try {
      return await pollSignIn(deviceCode);
    } catch (err) {
      // The platform has handed out the token by then: polling on cannot sign in.
      const text = errorText(err);
      return text.startsWith(unsavedSignIn) ? { unsaved: text } : { status: 'pending' };
    } finally {
      run.polling = false;
    }
  }

  async function tick(run, data, expiry) {
    if (Date.now() > expiry) {
      fail(run, translate('codeExpired'));
      return;
    }
    if (run.polling) return;
    const reply = await poll(run, data.device_code);
    // An answer that comes after its attempt ended (signed in, expired, screen left) changes nothing.
    if (run.stopped) return;
    if (reply?.unsaved) {
      fail(run, reply.unsaved);
      return;
    }
    const status = reply?.status;
    if (status === 'ok') {
      endAttempt(run);
      try {
        await refreshAuth();
      } catch {
        // The sign-in itself succeeded; the user loads with the next refresh.
      }
      showToast({ kind: 'ok', title: `👋 ${reply.user?.displayName ?? ''}` });
      navigate('/library');
    } else if (status === 'denied') {
      fail(run, translate('signInDenied'));
    } else if (status === 'expired') {
      fail(run, translate('codeExpired'));
    }
  }

  async function start() {
    if (runningAttempt) endAttempt(runningAttempt);
    const run = { stopped: false, polling: false, timer: null };
    attempt = run;
    runningAttempt = run;
    show({ device: null, error: '' });
    let data;
    try {
      data = (await beginSignIn()) ?? {};
    } catch (err) {
      if (!run.stopped) show({ device: null, error: errorText(err) });
      return;
    }
    if (run.stopped) return;
    // The code's life and the polling both count from its arrival.
    const expiry = Date.now() + Number(data.expires_in ?? 0) * 1000;
    show({ device: data, error: '' });
    run.timer = setInterval(() => inBackground(tick(run, data, expiry)), pollPeriod(data.interval));
  }

  return { start, stop };
}
