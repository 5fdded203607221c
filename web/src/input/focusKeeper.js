// The focus is never left on the page's body, nor dropped where the next Enter does something the
// user did not mean. When the focused control goes away (Install becomes its progress bar, Pause
// becomes Resume, a request row is accepted) or is disabled, the focus moves:
//   1. to what took the control's place: what now stands where it stood (Resume where Pause was);
//   2. else to the nearest control of the same list or panel;
//   3. else to the screen's main action (`data-main-action`), else its first control, else the
//      sidebar's link of the current section;
// and never to a window button or to a control that leaves the program (`data-external`).
//
// What takes a control's place may be no control yet: a progress bar while a job is queued, the
// sign-in code while it is asked for. Such a place carries `data-focus-hold` (and tabindex -1): the
// focus waits on it, and moves on to the first control that shows inside it (Pause once the
// download runs). Keys and the gamepad then go on from there, and the pad's A acts on what the user
// sees focused.
import { focusableSelector, isVisible, focusControl } from './focus.js';
import { topLayer } from './layers.js';

export const holdSelector = '[data-focus-hold]';
export const mainActionSelector = '[data-main-action]';
/** Controls that are never handed the focus: the window's own buttons and ways out of the program. */
export const neverSelector = '.titlebar__winbtn, [data-external]';
// A list or panel: what a control's neighbours share.
const groupSelector = '[data-focus-group], section, aside, .panel, [data-region], .game-grid, .game-row__cards';
const screenSelector = '.screen';

let last = null;

function remember(el) {
  if (!(el instanceof Element) || el === document.body || el === document.documentElement) return;
  // Each ancestor with the place of the path's child in it, up to the page's root element.
  const ancestors = [];
  for (let child = el, a = el.parentElement; a && a !== document.body; child = a, a = a.parentElement) {
    ancestors.push({ el: a, index: [...a.children].indexOf(child) });
  }
  const r = el.getBoundingClientRect();
  const group = el.parentElement?.closest(groupSelector) ?? null;
  last = { el, ancestors, group, screen: el.closest(screenSelector), x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

const isDisabled = (el) => el?.disabled === true;
const usable = (el) => el.matches(focusableSelector) && !el.matches(neverSelector) && isVisible(el);

function controlsIn(box, except) {
  return [...box.querySelectorAll(focusableSelector)].filter((c) => c !== except && !c.matches(neverSelector) && isVisible(c));
}

/**
 * The control in `box` nearest to `from` (the first without it), else the box itself or a place
 * inside it that holds the focus.
 */
function placeIn(box, except, from = null) {
  if (box !== except && usable(box)) return box;
  const controls = controlsIn(box, except);
  // A row that moved up into the place of one gone: the control where the used one stood, so that
  // Decline hands on to the next request's Decline, not to its Accept.
  if (controls.length > 0) return from ? nearest(controls, from) : controls[0];
  if (box.matches(holdSelector) && isVisible(box)) return box;
  return [...box.querySelectorAll(holdSelector)].find(isVisible) ?? null;
}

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

function currentSectionLink() {
  const link = document.querySelector('.sidebar__link--current');
  return link && isVisible(link) ? link : null;
}

/** The screen's main action, else its first control, else null. */
function actionOf(screen) {
  for (const marked of screen.querySelectorAll(mainActionSelector)) {
    const place = isVisible(marked) ? placeIn(marked, null) : null;
    if (place) return place;
  }
  return controlsIn(screen, null)[0] ?? null;
}

/**
 * The main action of `screen`, or of the screen shown now when that one is gone; while it has none
 * (a screen still loading, an empty one), the current section's link, where the focus waits for it.
 */
function mainAction(screen) {
  const root = screen?.isConnected ? screen : document.querySelector(`main ${screenSelector}`);
  const action = root ? actionOf(root) : null;
  if (action) return { el: action };
  const link = currentSectionLink();
  return link ? { el: link, waitFor: root } : null;
}

/** Where the focus goes from `lost`: {el, and the screen it waits for there}, or null. */
function successor(lost) {
  const layer = topLayer();
  if (layer) {
    for (const { el: a } of lost.ancestors) {
      if (!a.isConnected || !layer.contains(a)) continue;
      const candidates = controlsIn(a, lost.el);
      if (candidates.length > 0) return { el: nearest(candidates, lost) };
    }
    const first = [...layer.querySelectorAll(focusableSelector)].find(isVisible);
    return first ? { el: first } : null;
  }
  // A new screen, or the list or panel gone as a whole: nothing of it is left to go on from.
  if (lost.screen && !lost.screen.isConnected) return mainAction(null);
  const group = lost.group;
  if (!group || !group.isConnected) return mainAction(lost.screen);
  // What stands now where the control stood (the element the page redrew it into may itself be
  // what holds the place); a control still there but disabled has no stand-in.
  if (!lost.el.isConnected) {
    const slot = lost.ancestors.find(({ el: a }) => a.isConnected);
    const now = slot && group.contains(slot.el) ? (slot.el.children[slot.index] ?? slot.el) : null;
    const place = now && (now !== slot.el || now.matches(holdSelector)) ? placeIn(now, lost.el, lost) : null;
    if (place) return { el: place };
  }
  const candidates = controlsIn(group, lost.el);
  if (candidates.length > 0) return { el: nearest(candidates, lost) };
  return mainAction(lost.screen);
}

// Where the keeper left the focus waiting: a place until a control shows in it, or the section's
// link until the screen has its main action. Any move of the user's ends the wait.
let parked = null;

function moveTo({ el, waitFor = null }) {
  if (el.matches(focusableSelector)) focusControl(el);
  else {
    el.focus({ preventScroll: true });
    el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }
  remember(el);
  parked = waitFor || el.matches(holdSelector) ? { el, waitFor } : null;
}

function keep() {
  if (!last) return;
  const active = document.activeElement;
  if (parked && active === parked.el) {
    const { el, waitFor } = parked;
    if (waitFor && !waitFor.isConnected) parked = null;
    else {
      const next = waitFor ? actionOf(waitFor) : controlsIn(el, null)[0];
      if (next) moveTo({ el: next });
      return;
    }
  }
  const dropped = !active || active === document.body || (active === last.el && isDisabled(active));
  if (!dropped) return;
  // Still there and usable: the user let go of the focus on purpose (a click on empty space).
  if (last.el.isConnected && !isDisabled(last.el)) return;
  const next = successor(last);
  if (next) moveTo(next);
}

export function installFocusKeeper() {
  document.addEventListener(
    'focusin',
    (event) => {
      if (event.target !== parked?.el) parked = null;
      remember(event.target);
    },
    true,
  );
  new MutationObserver(keep).observe(document.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['disabled'],
  });
}
