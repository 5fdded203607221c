// The page's own tooltips in place of the web view's. The view's tooltip follows the pointer's
// moves only: when the control under a still pointer is replaced (Pause by Cancel), the old text
// stays over the new control. Here a tooltip belongs to its control and goes with it.
//
//   .tooltip      the one tooltip on screen (role "tooltip"); it takes no pointer events, so a
//                 click always reaches the control under it

/** How long the pointer rests on a control before its tooltip shows, as the view's own did. */
export const tooltipDelay = 400;
const gap = 6;

let tip = null;
let anchor = null;
let text = '';
let timer = null;
let watcher = null;

function tipElement() {
  if (!tip || !tip.isConnected) {
    tip = document.createElement('div');
    tip.className = 'tooltip';
    tip.setAttribute('role', 'tooltip');
    tip.hidden = true;
    document.body.append(tip);
  }
  return tip;
}

// The control keeps its title for everything else that reads it; only while the page shows the
// tooltip is it held aside, so that the view does not show its own as well.
function holdTitle(el) {
  const title = el.getAttribute('title');
  if (title === null) return;
  text = title;
  el.dataset.tooltip = title;
  el.removeAttribute('title');
}

function giveTitleBack(el) {
  if (el.dataset.tooltip === undefined) return;
  if (!el.hasAttribute('title')) el.setAttribute('title', el.dataset.tooltip);
  delete el.dataset.tooltip;
}

function place() {
  const el = tipElement();
  el.textContent = text;
  el.hidden = false;
  const box = anchor.getBoundingClientRect();
  const own = el.getBoundingClientRect();
  const width = document.documentElement.clientWidth || window.innerWidth;
  const height = document.documentElement.clientHeight || window.innerHeight;
  const left = Math.max(gap, Math.min(box.left + box.width / 2 - own.width / 2, width - own.width - gap));
  const below = box.bottom + gap;
  const top = below + own.height > height && box.top - gap - own.height >= 0 ? box.top - gap - own.height : below;
  el.style.left = `${left}px`;
  el.style.top = `${top}px`;
}

/** Takes the tooltip off the screen; its control keeps it while the pointer stays on it. */
function hideTip() {
  clearTimeout(timer);
  timer = null;
  if (tip) {
    tip.hidden = true;
    tip.textContent = '';
  }
}

/** Takes the tooltip away (the pointer left, or its control went). */
export function hideTooltip() {
  hideTip();
  watcher?.disconnect();
  watcher = null;
  if (anchor) giveTitleBack(anchor);
  anchor = null;
  text = '';
}

function show(el) {
  hideTooltip();
  anchor = el;
  holdTitle(el);
  // The control re-rendered with a new title keeps its tooltip up to date; a control taken out of
  // the page takes its tooltip along.
  watcher = new MutationObserver(() => {
    if (!anchor?.isConnected) {
      hideTooltip();
      return;
    }
    if (anchor.hasAttribute('title')) {
      holdTitle(anchor);
      if (tip && !tip.hidden) place();
    }
  });
  watcher.observe(document.body, { childList: true, subtree: true });
  watcher.observe(el, { attributes: true, attributeFilter: ['title'] });
  timer = setTimeout(() => {
    timer = null;
    if (anchor === el && el.isConnected && text) place();
  }, tooltipDelay);
}

function onOver(event) {
  const el = event.target?.closest?.('[title], [data-tooltip]');
  if (!el || el === anchor) return;
  if (el.getAttribute('title') === '') return;
  show(el);
}

function onOut(event) {
  if (!anchor) return;
  // Moving onto a child of the control keeps its tooltip.
  if (event.relatedTarget && anchor.contains(event.relatedTarget)) return;
  if (event.target === anchor || anchor.contains(event.target)) hideTooltip();
}

/** Shows the page's tooltips from now on, for every control with a title. */
export function installTooltips() {
  document.addEventListener('mouseover', onOver, true);
  document.addEventListener('mouseout', onOut, true);
  // A click or a key changes what is on screen: the tooltip of what was there goes.
  document.addEventListener('pointerdown', hideTip, true);
  document.addEventListener('keydown', hideTip, true);
  window.addEventListener('blur', hideTooltip);
}
