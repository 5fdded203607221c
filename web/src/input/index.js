// The main window's input layer: keyboard shortcuts, arrow-key focus and the gamepad.
import { handleKeyDown } from './keyboard.js';
import { onGamepadConnected, onGamepadDisconnected } from './gamepad.js';
import { installModalityTracking } from './modality.js';
import { installFocusKeeper } from './focusKeeper.js';

export { moveFocus, focusableSelector } from './focus.js';
export { switchSection, sections } from './sections.js';
export { installContextMenuRule } from './contextMenu.js';
export { padLoopRunning } from './gamepad.js';

export function installInputHandlers() {
  installModalityTracking();
  installFocusKeeper();
  window.addEventListener('keydown', handleKeyDown);
  window.addEventListener('gamepadconnected', onGamepadConnected);
  window.addEventListener('gamepaddisconnected', onGamepadDisconnected);
}
