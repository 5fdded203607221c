// The sign-in state as the native side holds it, and the signed-in user.
import { batch } from '@preact/signals';
import { invokeCommand } from '../bridge.js';
import { signedIn, currentUser, offlineFlag, unreadCount } from '../state.js';
import { apiGet } from './api.js';
import { libraryCache } from '../lib/caches.js';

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
  return invokeCommand('auth_logout');
}

// The unread count and the library are the account's: the sidebar and the library's tabs would go
// on showing them after the sign-out, and to the next account.
function signOutPage() {
  libraryCache.data = null;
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
