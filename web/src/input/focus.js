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
  // A place that holds the focus for a control to come (a progress bar) is a start as good as a control.
  const holding = active?.matches?.('[data-focus-hold]') && isVisible(active) && (!layer || layer.contains(active));
  if (!active || (!candidates.includes(active) && !holding)) {
    // Nothing behind an open layer takes the focus.
    const first = (layer ? null : document.querySelector('main')?.querySelector(focusableSelector)) ?? candidates[0];
    first?.focus();
    return;
  }
  const from = centre(active);
  const reachable = [];
  for (const el of candidates) {
    if (el === active) continue;
    const to = centre(el);
    const offset = offsetIn(direction, to.x - from.x, to.y - from.y);
    if (offset) reachable.push({ el, score: Math.abs(offset.along) + acrossWeight * Math.abs(offset.across) });
  }
  const pool = direction === 'up' || direction === 'down' ? verticalChoice(reachable, active, direction) : reachable;
  const best = lowestScore(pool);
  if (best) focusControl(best.el);
}

// Strictly lower: on a tie the earlier element in document order keeps the lead.
function lowestScore(entries) {
  let best = null;
  for (const entry of entries) if (!best || entry.score < best.score) best = entry;
  return best;
}

/** The part of a page a control belongs to: the title bar, the sidebar, the content area. */
export const regionSelector = '[data-region]';

/**
 * Up and down go to the next line of controls first, so a control at one side of a card never
 * jumps over the cards below whose controls sit at the other side. The line is looked for in the
 * smallest box around the focused control that holds a control in the direction (its row, its card,
 * its column, the screen), and past the focused control's part of the page in the part that the
 * plain score points to.
 */
function verticalChoice(entries, active, direction) {
  if (entries.length === 0) return entries;
  const region = active.closest(regionSelector);
  for (let box = active.parentElement; box; box = box.parentElement) {
    const inside = entries.filter((e) => box.contains(e.el));
    if (inside.length > 0) return nearestLine(inside, direction);
    if (box === region) break;
  }
  const target = lowestScore(entries).el.closest(regionSelector);
  return nearestLine(
    entries.filter((e) => e.el.closest(regionSelector) === target),
    direction,
  );
}

function nearestLine(entries, direction) {
  const boxes = entries.map((e) => ({ ...e, box: e.el.getBoundingClientRect() }));
  // The nearest edge in the direction: the top of a control below, the bottom of one above.
  const gap = (b) => (direction === 'down' ? b.top : -b.bottom);
  const first = boxes.reduce((a, b) => (gap(b.box) < gap(a.box) ? b : a));
  return boxes.filter((e) => e.box.top < first.box.bottom && e.box.bottom > first.box.top);
}

/**
 * Focuses a control without the engine's own jump, then scrolls it into view as the motion setting
 * says, or as `behavior` says.
 */
export function focusControl(el, behavior = scrollBehavior()) {
  el.focus({ preventScroll: true });
  el.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior });
}
