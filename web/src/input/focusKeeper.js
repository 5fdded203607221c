// The focus is never left on the page's body: when the focused control goes away (Install becomes
// its progress bar, Pause becomes Resume, a request row is accepted) or is disabled (Play while the
// game runs, Check for updates while it checks), the focus moves to the control that took its place,
// else to the nearest control of the same card, row or panel. Keys and the gamepad then go on from
// there, and the pad's A acts on what the user sees focused.
import { focusableSelector, isVisible, focusControl } from './focus.js';
import { topLayer } from './layers.js';

let last = null;

function remember(el) {
  if (!(el instanceof Element) || el === document.body || el === document.documentElement) return;
  const ancestors = [];
  // Up to the page's root element; the body and what lies outside the page's tree are not a place.
  for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) ancestors.push(a);
  const r = el.getBoundingClientRect();
  last = { el, ancestors, x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

const isDisabled = (el) => el?.disabled === true;

function nearest(candidates, from) {
  let best = null;
  let bestDistance = Infinity;
  for (const el of candidates) {
    const r = el.getBoundingClientRect();
    const d = Math.hypot(r.left + r.width / 2 - from.x, r.top + r.height / 2 - from.y);
    // Strictly nearer: on a tie the earlier control in document order stays.
    if (d < bestDistance) {
      best = el;
      bestDistance = d;
    }
  }
  return best;
}

/** The control to take over from `lost`, or null. */
function successor(lost) {
  const layer = topLayer();
  // The innermost ancestor still in the page is the place the control stood: what stands there now
  // took its place. Further out, the nearest control of the same card, row or panel.
  let slot = true;
  for (const a of lost.ancestors) {
    if (!a.isConnected) continue;
    if (layer && !layer.contains(a)) break;
    const candidates = [...a.querySelectorAll(focusableSelector)].filter((c) => c !== lost.el && isVisible(c));
    if (candidates.length > 0) return slot ? candidates[0] : nearest(candidates, lost);
    slot = false;
  }
  return layer ? ([...layer.querySelectorAll(focusableSelector)].find(isVisible) ?? null) : null;
}

function keep() {
  if (!last) return;
  const active = document.activeElement;
  const dropped = !active || active === document.body || (active === last.el && isDisabled(active));
  if (!dropped) return;
  // Still there and usable: the user let go of the focus on purpose (a click on empty space).
  if (last.el.isConnected && !isDisabled(last.el)) return;
  const next = successor(last);
  if (!next) return;
  focusControl(next);
  remember(next);
}

export function installFocusKeeper() {
  document.addEventListener('focusin', (event) => remember(event.target), true);
  new MutationObserver(keep).observe(document.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['disabled'],
  });
}
