// The user's settings as the native side stores them.
import { invokeCommand } from '../bridge.js';
import { settingsState } from '../state.js';
import { applyLangSetting } from '../i18n.js';

/** Stores the whole settings object and answers it as stored; a refusal reaches the caller. */
export async function saveSettings(settings) {
  const stored = await invokeCommand('settings_set', { settings });
  settingsState.value = stored;
  applyLangSetting(settings?.lang);
  return stored;
}

/** The document element carries `reduce-motion` exactly when the setting is on. */
export function applyReduceMotion(on) {
  document.documentElement.classList.toggle('reduce-motion', on === true);
}
