// The start-up of the page in either window and the main window's start-up sequence.
import { batch } from '@preact/signals';
import { invokeCommand, listenEvent } from '../bridge.js';
import { platformState, settingsState, runningGames, currentRoute } from '../state.js';
import { applyLangSetting } from '../i18n.js';
import { installRouter } from '../router.js';
import { applyReduceMotion } from './settings.js';
import { refreshInstalled, handleInstallProgress, handleGameState } from './library.js';
import { refreshAuth } from './auth.js';
import { armHeartbeat, sendHeartbeat } from './presence.js';
import { checkGameUpdates, checkAppUpdate } from './updates.js';
import { inBackground } from './background.js';
import { installTooltips } from './tooltips.js';

export const startupDelays = { firstHeartbeat: 1500, appUpdateCheck: 8000 };

/** Completes once the first heartbeat is scheduled; a failed step stops the sequence there. */
export async function startApp() {
  const [platform, settings] = await Promise.all([invokeCommand('platform'), invokeCommand('settings_get')]);
  batch(() => {
    platformState.value = platform;
    settingsState.value = settings;
    applyLangSetting(settings?.lang);
  });
  applyReduceMotion(settings?.reduceMotion);
  await Promise.all([refreshInstalled(), refreshAuth()]);
  const running = await invokeCommand('running');
  runningGames.value = new Set(Array.isArray(running) ? running : []);
  await listenEvent('install-progress', handleInstallProgress);
  await listenEvent('game-state', handleGameState);
  armHeartbeat();
  setTimeout(() => {
    inBackground(sendHeartbeat());
    inBackground(checkGameUpdates());
  }, startupDelays.firstHeartbeat);
}

/**
 * What the page does when its script loads. `mount` renders the root component; `installInput`
 * installs the main window's input handlers. Answers the promise of the main window's start-up.
 */
export function bootPage({ mount, installContextMenu, installInput } = {}) {
  installRouter();
  document.addEventListener('visibilitychange', armHeartbeat);
  mount?.();
  installContextMenu?.();
  installTooltips();
  if (currentRoute.value.startsWith('/player')) return Promise.resolve();
  installInput?.();
  return startApp().then(
    () => {
      setTimeout(() => inBackground(checkAppUpdate(false)), startupDelays.appUpdateCheck);
    },
    (err) => {
      console.error('start-up failed:', err);
    },
  );
}
