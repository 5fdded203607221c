// Installed games, install jobs, launching and the native side's progress and game events.
import { batch } from '@preact/signals';
import { invokeCommand, errorText } from '../bridge.js';
import { installedGames, pausedDownloads, installProgress, runningGames, gameUpdates } from '../state.js';
import { showToast, toastDurations } from '../toasts.js';
import { translate } from '../i18n.js';
import { formatDuration } from '../formats.js';
import { sendHeartbeat, armHeartbeat } from './presence.js';
import { inBackground } from './background.js';

export async function refreshInstalled() {
  const list = await invokeCommand('installed_list');
  const installed = new Map();
  for (const record of list?.installed ?? []) installed.set(record.slug, record);
  const paused = new Map();
  for (const entry of list?.paused ?? []) paused.set(entry.slug, entry.received);
  batch(() => {
    installedGames.value = installed;
    pausedDownloads.value = paused;
  });
}

function setProgress(slug, progress) {
  const next = new Map(installProgress.value);
  next.set(slug, progress);
  installProgress.value = next;
}

/** Starts or resumes an install; the screens show it as queued before the native side answers. */
export async function installGame(game) {
  const { slug, title, coverUrl, coverGradient, glyph } = game;
  setProgress(slug, {
    slug,
    phase: 'queued',
    received: pausedDownloads.value.get(slug) ?? 0,
    total: 0,
    bytesPerSec: 0,
    message: '',
  });
  try {
    await invokeCommand('install', { slug, meta: { coverUrl, coverGradient, glyph, title } });
  } catch {
    // The job's own failures come as "error" progress; a refused call has nothing to tell the user.
  }
}

export function pauseInstall(slug) {
  return invokeCommand('install_pause', { slug });
}

export function cancelInstall(slug) {
  return invokeCommand('install_cancel', { slug });
}

export async function launchGame(slug) {
  try {
    await invokeCommand('launch', { slug });
  } catch (err) {
    showToast({ kind: 'err', title: errorText(err) });
  }
}

/** Answers whether the game was uninstalled and the list reloaded. */
export async function uninstallGame(slug) {
  try {
    await invokeCommand('uninstall', { slug });
    await refreshInstalled();
    return true;
  } catch (err) {
    showToast({ kind: 'err', title: errorText(err) });
    return false;
  }
}

/** Opens a browser game in the player window; the native side's refusals are not shown. */
export function openPlayer(game) {
  return invokeCommand('open_player', { slug: game.slug, url: game.webUrl, gameId: game.id, title: game.title }).catch(() => {});
}

export function openGameFolder(slug) {
  return invokeCommand('open_folder', { slug });
}

export function openLibraryFolder() {
  return invokeCommand('open_folder', {});
}

/** The library folder's games by size and the disk's space: `DiskUsage`. */
export function fetchDiskUsage() {
  return invokeCommand('disk_usage');
}

function titleOf(slug) {
  return installedGames.value.get(slug)?.title || slug;
}

export function handleInstallProgress(p) {
  if (!p || typeof p.slug !== 'string') return;
  setProgress(p.slug, p);
  switch (p.phase) {
    case 'done': {
      inBackground(refreshInstalled());
      if (gameUpdates.value.has(p.slug)) {
        const next = new Map(gameUpdates.value);
        next.delete(p.slug);
        gameUpdates.value = next;
      }
      // An update's record is already loaded; a first install's is not, so it shows the slug.
      showToast({
        kind: 'ok',
        title: titleOf(p.slug),
        body: translate('installedOk'),
        action: { label: translate('play'), run: () => launchGame(p.slug) },
      });
      break;
    }
    case 'error':
      showToast({ kind: 'err', title: translate('installFailed'), body: p.message }, toastDurations.installFailed);
      break;
    case 'paused':
    case 'cancelled':
      inBackground(refreshInstalled());
      break;
  }
}

export function handleGameState(g) {
  if (!g || typeof g.slug !== 'string') return;
  const next = new Set(runningGames.value);
  if (g.running) next.add(g.slug);
  else next.delete(g.slug);
  runningGames.value = next;
  if (!g.running) {
    inBackground(refreshInstalled());
    showToast({
      kind: 'info',
      title: titleOf(g.slug),
      body: translate('sessionDone', { t: formatDuration(g.seconds ?? 0) }),
    });
  }
  inBackground(sendHeartbeat());
  armHeartbeat();
}
