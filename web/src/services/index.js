// Everything the screens may call. Screens read the state signals and change them only through these;
// every platform path and native command they reach goes through one of the services below.
export { encodeForm, registerUrl } from './api.js';
export { fetchHome, fetchGame, lookUpGame, searchCatalog, searchPalette, fetchLibrary, setWishlisted } from './catalog.js';
export { fetchFriends, friendAction, searchPeople } from './friends.js';
export { unlockAchievement, sendPlaytime } from './play.js';
export { refreshAuth, beginSignIn, pollSignIn, logOut, createSignIn } from './auth.js';
export { saveSettings, applyReduceMotion } from './settings.js';
export {
  refreshInstalled,
  installGame,
  pauseInstall,
  cancelInstall,
  launchGame,
  uninstallGame,
  openPlayer,
  openGameFolder,
  openLibraryFolder,
  fetchDiskUsage,
  handleInstallProgress,
  handleGameState,
} from './library.js';
export {
  sendHeartbeat,
  armHeartbeat,
  pollNotifications,
  fetchNotifications,
  markNotificationsRead,
  rememberNotification,
  setUnreadCount,
} from './presence.js';
export { gameTitle, titleKnown, rememberTitle } from './titles.js';
export { checkGameUpdates, checkAppUpdate, dismissAppUpdate } from './updates.js';
export { startApp, bootPage } from './startup.js';
export { windowLabel, minimizeWindow, toggleMaximizeWindow, closeWindow, isFullscreen, setFullscreen, pickFolder, openExternal } from '../bridge.js';
export { translate, translateError, genreLabel, applyLangSetting, platformDomain } from '../i18n.js';
export { formatSize, formatDuration, formatDate, asText, asNumber } from '../formats.js';
export { navigate, goBack, gameRoute, parseRoute } from '../router.js';
export { showToast, toastDurations } from '../toasts.js';
export { setOffline, setPaletteOpen, togglePalette } from './page.js';
