// The one module that talks to the window shell's page API (window.__shell).
// Everything else reaches the native side through these functions.

function shell() {
  const s = globalThis.window?.__shell;
  if (!s) throw 'The window shell is not available';
  return s;
}

/** The label of the current window: "main" or "player". */
export function windowLabel() {
  return globalThis.window?.__shell?.label ?? 'main';
}

/** Calls a program command or a facility command; rejects with the command's error text. */
export function invokeCommand(command, args = {}) {
  try {
    return shell().invoke(command, args);
  } catch (err) {
    return Promise.reject(err);
  }
}

/**
 * Listens to an event emitted to every window ("any" target). The handler gets the parsed payload.
 * Resolves with a function that stops listening.
 */
export async function listenEvent(event, handler) {
  return shell().listen(event, (message) => handler(message?.payload, message));
}

export const minimizeWindow = () => invokeCommand('plugin:window|minimize');
export const toggleMaximizeWindow = () => invokeCommand('plugin:window|toggle_maximize');
export const closeWindow = () => invokeCommand('plugin:window|close');
export const isFullscreen = () => invokeCommand('plugin:window|is_fullscreen');
export const setFullscreen = (value) => invokeCommand('plugin:window|set_fullscreen', { value: !!value });

/** The folder dialog; resolves with the chosen path or null. */
export function pickFolder(defaultPath, title) {
  const args = { directory: true, defaultPath: defaultPath ?? '' };
  if (title) args.title = title;
  return invokeCommand('plugin:dialog|open', args);
}

/** Opens a web address in the system browser. */
export const openExternal = (url) => invokeCommand('plugin:opener|open_url', { url });

/** Resolves with null, or {version, currentVersion, notes, date} of an available launcher update. */
export const checkUpdate = () => invokeCommand('plugin:updater|check');
export const downloadAndInstallUpdate = () => invokeCommand('plugin:updater|download_and_install');
export const restartProcess = () => invokeCommand('plugin:process|restart');

/** The text of a command's failure (the shell rejects with the error text itself). */
export function errorText(err) {
  return typeof err === 'string' ? err : err?.message ?? String(err);
}
