// New builds of installed games, and updates of the launcher itself.
import { checkUpdate, downloadAndInstallUpdate, restartProcess } from '../bridge.js';
import { installedGames, gameUpdates, settingsState, runningGames, pendingAppUpdate } from '../state.js';
import { fetchGame } from './catalog.js';
import { installGame } from './library.js';
import { showToast } from '../toasts.js';
import { translate } from '../i18n.js';

export async function checkGameUpdates() {
  const found = new Map();
  for (const [slug, record] of installedGames.value) {
    const reply = await fetchGame(slug);
    // A cached page may be old: it says nothing about a newer build.
    if (reply?.status !== 200 || reply.offline) continue;
    const builds = Array.isArray(reply.data?.builds) ? reply.data.builds : [];
    const build = builds.find((b) => b && b.platform === record.platform);
    // Build ids are compared for equality only; a differing build is an update whatever its version says.
    if (build && build.id !== record.buildId) found.set(slug, build);
  }
  // The records may have changed while the answers came in: a game updated or uninstalled meanwhile
  // has no update to offer.
  for (const [slug, build] of found) {
    const now = installedGames.value.get(slug);
    if (now && now.buildId !== build.id) found.set(slug, build.version);
    else found.delete(slug);
  }
  gameUpdates.value = found;
  if (settingsState.value?.autoUpdateGames === true) {
    for (const slug of found.keys()) {
      if (runningGames.value.has(slug)) continue;
      const r = installedGames.value.get(slug) ?? { slug };
      installGame({ slug, title: r.title, coverUrl: r.coverUrl, coverGradient: r.coverGradient, glyph: r.glyph });
    }
  }
}

async function installAppUpdate() {
  await downloadAndInstallUpdate();
  await restartProcess();
}

export async function checkAppUpdate(manual = false) {
  let update;
  try {
    update = await checkUpdate();
  } catch {
    // The updater's own texts are in neither of the page's languages.
    if (manual) showToast({ kind: 'err', title: translate('updateFailed') });
    return;
  }
  if (update) {
    pendingAppUpdate.value = { version: update.version, install: installAppUpdate };
  } else if (manual) {
    showToast({ kind: 'ok', title: translate('upToDate') });
  }
}

/** Hides the update banner until the next check finds the update again. */
export function dismissAppUpdate() {
  pendingAppUpdate.value = null;
}
