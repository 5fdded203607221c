// Installed games, install jobs, launching and the native side's progress and game events.
import { batch } from '@preact/signals';
import { invokeCommand, errorText } from '../bridge.js';
import { installedGames, pausedDownloads, pausedBuilds, installProgress, runningGames, gameUpdates, currentLang } from '../state.js';
import { showToast, toastDurations } from '../toasts.js';
import { translate, translateError } from '../i18n.js';
import { gameTitle, rememberTitle } from './titles.js';
import { formatDuration } from '../formats.js';
import { sendHeartbeat, armHeartbeat } from './presence.js';
import { inBackground } from './background.js';

export async function refreshInstalled() {
  const list = await invokeCommand('installed_list');
  const installed = new Map();
  for (const record of list?.installed ?? []) installed.set(record.slug, record);
  const paused = new Map();
  const builds = new Map();
  for (const entry of list?.paused ?? []) {
    paused.set(entry.slug, entry.received);
    if (typeof entry.buildId === 'string' && entry.buildId) builds.set(entry.slug, entry.buildId);
  }
  batch(() => {
    installedGames.value = installed;
    pausedDownloads.value = paused;
    pausedBuilds.value = builds;
  });
}

function setProgress(slug, progress) {
  const next = new Map(installProgress.value);
  next.set(slug, progress);
  installProgress.value = next;
}

/**
 * A job's start as the page shows it: the native side's "queued" carries no numbers, but what the
 * partial file holds is on disk already, and its size was known when the download was paused.
 */
function queuedProgress(p) {
  const before = installProgress.value.get(p.slug);
  const held = Number(pausedDownloads.value.get(p.slug)) || 0;
  const earlier = before && (before.phase === 'paused' || before.phase === 'queued') ? before : null;
  return {
    ...p,
    received: Math.max(Number(p.received) || 0, Number(earlier?.received) || 0, held),
    total: Number(p.total) || Number(earlier?.total) || 0,
  };
}

/** Starts or resumes an install; the screens show it as queued before the native side answers. */
export async function installGame(game) {
  const { slug, title, coverUrl, coverGradient, glyph } = game;
  rememberTitle(slug, title);
  setProgress(slug, queuedProgress({ slug, phase: 'queued', received: 0, total: 0, bytesPerSec: 0, message: '' }));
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
    showToast({ kind: 'err', title: translateError(errorText(err)) });
  }
}

/** Answers whether the game was uninstalled and the list reloaded. */
export async function uninstallGame(slug) {
  try {
    await invokeCommand('uninstall', { slug });
    await refreshInstalled();
    return true;
  } catch (err) {
    showToast({ kind: 'err', title: translateError(errorText(err)) });
    return false;
  }
}

/**
 * Opens a browser game in the player window, which shows this page's language; the native side's
 * refusals are not shown.
 */
export function openPlayer(game) {
  const args = { slug: game.slug, url: game.webUrl, gameId: game.id, title: game.title, lang: currentLang.value };
  return invokeCommand('open_player', args).catch(() => {});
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

export function handleInstallProgress(p) {
  if (!p || typeof p.slug !== 'string') return;
  setProgress(p.slug, p.phase === 'queued' ? queuedProgress(p) : p);
  switch (p.phase) {
    case 'done': {
      inBackground(refreshInstalled());
      if (gameUpdates.value.has(p.slug)) {
        const next = new Map(gameUpdates.value);
        next.delete(p.slug);
        gameUpdates.value = next;
      }
      // A first install's record is not loaded yet: the title the install was started with stands in.
      showToast({
        kind: 'ok',
        title: gameTitle(p.slug),
        body: translate('installedOk'),
        action: { label: translate('play'), run: () => launchGame(p.slug) },
      });
      break;
    }
    case 'error':
      // Whether the partial file is still there decides between Resume and Retry.
      inBackground(refreshInstalled());
      showToast({ kind: 'err', title: translate('installFailed'), body: translateError(p.message) }, toastDurations.installFailed);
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
      title: gameTitle(g.slug),
      body: translate('sessionDone', { t: formatDuration(g.seconds ?? 0) }),
    });
  }
  inBackground(sendHeartbeat());
  armHeartbeat();
}
