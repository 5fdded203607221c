// The page state. Screens read these signals; the services (services/, router, toasts, i18n) write them.
import { signal, computed } from '@preact/signals';

/** The route of a location hash: without its "#", "/store" when empty. */
export function routeFromHash(hash) {
  const route = String(hash ?? '').replace(/^#/, '');
  return route === '' ? '/store' : route;
}

export const currentRoute = signal(routeFromHash(globalThis.location?.hash));
export const platformState = signal({ platform: 'LINUX', version: '', apiBase: '' });
export const signedIn = signal(false);
export const currentUser = signal(null);
export const settingsState = signal(null);
/** slug → Installed record, in ascending slug order. */
export const installedGames = signal(new Map());
/** slug → bytes already held in the partial download. */
export const pausedDownloads = signal(new Map());
/** slug → the build id of its partial download, when the native side names it. */
export const pausedBuilds = signal(new Map());
/** slug → a game's title as the page has met it (game pages, installs it started). */
export const knownTitles = signal(new Map());
/** slug → the last InstallProgress payload. */
export const installProgress = signal(new Map());
/** Slugs of the running games, in the order they started. */
export const runningGames = signal(new Set());
export const offlineFlag = signal(false);
export const unreadCount = signal(0);
/** slug → version text of a newer build. */
export const gameUpdates = signal(new Map());
/** {version, install} of an available launcher update, or null. */
export const pendingAppUpdate = signal(null);
export const paletteOpen = signal(false);
/** Toasts on screen, oldest first. */
export const toastList = signal([]);
export const currentLang = signal(langFromBrowser(globalThis.navigator?.language));

const finishedPhases = new Set(['done', 'error', 'cancelled']);

export const activeDownloadCount = computed(() => {
  let n = 0;
  for (const p of installProgress.value.values()) if (!finishedPhases.has(p?.phase)) n++;
  return n;
});

/** Notification ids already met, and whether the first successful poll is still to come. */
export const seenNotificationIds = new Set();
export const notificationPolls = { firstPending: true };

/** "cz" for a browser language beginning with "cs", else "en". */
export function langFromBrowser(language) {
  return String(language ?? '').toLowerCase().startsWith('cs') ? 'cz' : 'en';
}
