// Everything the screens may call. Screens read the state signals and change them only through these.
export {
  apiCall,
  apiGet,
  gamePath,
  encodeTyped,
  encodeForm,
  catalogPath,
  paletteSearchPath,
  usersPath,
  registerUrl,
} from './api.js';
export { refreshAuth } from './auth.js';
export { saveSettings, applyReduceMotion } from './settings.js';
export {
  refreshInstalled,
  installGame,
  pauseInstall,
  cancelInstall,
  launchGame,
  uninstallGame,
  handleInstallProgress,
  handleGameState,
} from './library.js';
export { sendHeartbeat, armHeartbeat, pollNotifications, rememberNotification, setUnreadCount } from './presence.js';
export { checkGameUpdates, checkAppUpdate, dismissAppUpdate } from './updates.js';
export { startApp, bootPage } from './startup.js';
export { invokeCommand, windowLabel, minimizeWindow, toggleMaximizeWindow, closeWindow, isFullscreen, setFullscreen, pickFolder, openExternal } from '../bridge.js';
export { translate, applyLangSetting, platformDomain } from '../i18n.js';
export { formatSize, formatDuration, formatDate, asText, asNumber } from '../formats.js';
export { navigate, goBack, gameRoute, parseRoute } from '../router.js';
export { showToast, toastDurations } from '../toasts.js';
export { setOffline, setPaletteOpen, togglePalette } from './page.js';
