// Gamepad navigation (standard mapping only): one poll loop per animation frame while a pad is there.
import { goBack, setPaletteOpen, togglePalette } from '../services/index.js';
import { paletteOpen } from '../state.js';
import { moveFocus } from './focus.js';
import { layerActivate, closeTopLayer, behindLayer, topLayer } from './layers.js';
import { switchSection } from './sections.js';
import { noteInput } from './modality.js';
import { padPage } from './paging.js';

export const stickThreshold = 0.6;
export const repeatMs = 160;

const poll = { handle: null, pressed: [], lastMove: -Infinity };

const buttonActions = {
  0: () => {
    if (layerActivate()) return;
    const focused = document.activeElement;
    if (!behindLayer(focused)) focused?.click?.();
  },
  1: () => {
    if (closeTopLayer()) return;
    if (paletteOpen.value) setPaletteOpen(false);
    else goBack();
  },
  3: () => togglePalette(),
  4: () => switchSection(-1),
  5: () => switchSection(+1),
  // The triggers page: the shoulders beside them already switch sections.
  6: () => {
    if (!topLayer()) padPage(-1);
  },
  7: () => {
    if (!topLayer()) padPage(+1);
  },
};

function standardPad() {
  const pads = navigator.getGamepads?.() ?? [];
  for (const pad of pads) if (pad && pad.connected !== false && pad.mapping === 'standard') return pad;
  return null;
}

function direction(pad) {
  const down = (i) => !!pad.buttons?.[i]?.pressed;
  const axis = (i) => Number(pad.axes?.[i] ?? 0);
  if (down(12) || axis(1) < -stickThreshold) return 'up';
  if (down(13) || axis(1) > stickThreshold) return 'down';
  if (down(14) || axis(0) < -stickThreshold) return 'left';
  if (down(15) || axis(0) > stickThreshold) return 'right';
  return null;
}

function frame() {
  const pad = standardPad();
  if (!pad) {
    // Nothing is held without a pad; a pad that connects later starts from released buttons.
    poll.handle = null;
    poll.pressed = [];
    return;
  }
  const dir = direction(pad);
  const now = performance.now();
  if (dir && now - poll.lastMove > repeatMs) {
    noteInput('pad');
    moveFocus(dir);
    poll.lastMove = now;
  }
  const pressed = (pad.buttons ?? []).map((b) => !!b?.pressed);
  pressed.forEach((isDown, i) => {
    if (isDown && !poll.pressed[i] && buttonActions[i]) {
      noteInput('pad');
      buttonActions[i]();
    }
  });
  poll.pressed = pressed;
  poll.handle = requestAnimationFrame(frame);
}

export function startPadLoop() {
  if (poll.handle == null) poll.handle = requestAnimationFrame(frame);
}

export function onGamepadConnected() {
  document.documentElement.classList.add('pad');
  startPadLoop();
}

export function onGamepadDisconnected() {
  document.documentElement.classList.remove('pad');
}

/** Whether the poll loop is running (for the tests). */
export function padLoopRunning() {
  return poll.handle != null;
}
