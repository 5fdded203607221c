// Spatial focus movement shared by the arrow keys and the gamepad.
import { topLayer, layerMove } from './layers.js';

export const focusableSelector = 'button:not([disabled]), a[href], input, select, [data-nav], [tabindex="0"]';

// The open command palette and the open confirmation dialog keep the focus among their own controls.
export const paletteSelector = '.palette';
export const dialogSelector = '.dialog';

/** How far past the focused element's centre a candidate must lie to count as in a direction. */
export const directionThreshold = 4;
/** Weight of the distance across the direction against the distance along it. */
export const acrossWeight = 2.2;

function layerScope() {
  return topLayer() ?? document.querySelector(paletteSelector) ?? document.querySelector(dialogSelector);
}

export function isVisible(el) {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function centre(el) {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

/** along and across distances of an offset for a direction, or null when it does not lie that way. */
function offsetIn(direction, dx, dy) {
  const t = directionThreshold;
  switch (direction) {
    case 'right':
      return dx > t ? { along: dx, across: dy } : null;
    case 'left':
      return dx < -t ? { along: dx, across: dy } : null;
    case 'down':
      return dy > t ? { along: dy, across: dx } : null;
    case 'up':
      return dy < -t ? { along: dy, across: dx } : null;
    default:
      return null;
  }
}

function scrollBehavior() {
  return document.documentElement.classList.contains('reduce-motion') ? 'instant' : 'smooth';
}

/** Moves the focus to the nearest control in `direction` ("up", "down", "left", "right"). */
export function moveFocus(direction) {
  // A layer with its own meaning for the directions (the palette's selection, the screenshots).
  if (layerMove(direction)) return;
  const layer = layerScope();
  const candidates = [...(layer ?? document).querySelectorAll(focusableSelector)].filter(isVisible);
  const active = document.activeElement;
  if (!active || !candidates.includes(active)) {
    // Nothing behind an open layer takes the focus.
    const first = (layer ? null : document.querySelector('main')?.querySelector(focusableSelector)) ?? candidates[0];
    first?.focus();
    return;
  }
  const from = centre(active);
  let best = null;
  let bestScore = Infinity;
  for (const el of candidates) {
    if (el === active) continue;
    const to = centre(el);
    const offset = offsetIn(direction, to.x - from.x, to.y - from.y);
    if (!offset) continue;
    const score = Math.abs(offset.along) + acrossWeight * Math.abs(offset.across);
    // Strictly lower: on a tie the earlier element in document order keeps the lead.
    if (score < bestScore) {
      best = el;
      bestScore = score;
    }
  }
  if (best) focusControl(best);
}

/** Focuses a control without the engine's own jump, then scrolls it into view as the motion setting says. */
export function focusControl(el) {
  el.focus({ preventScroll: true });
  el.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior: scrollBehavior() });
}
