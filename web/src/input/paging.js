// Long lists by keys and the pad: Home and End go to a grid's first and last card, PageUp and
// PageDown (the pad's triggers) a page of rows on, the focused card kept in view. A grid that builds
// only its visible rows registers itself, so that a card it has not built yet can still be reached.
import { focusableSelector, focusControl, isVisible, moveFocus } from './focus.js';

export const gridSelector = '.game-grid, .tile-grid';

const grids = new WeakMap();

/**
 * Registers a grid that builds part of its cards: `api` gives {count(), indexOf(el) (the index in
 * the whole list of a card built, or −1), show(index) (builds that card, focuses it and scrolls it
 * into view)}.
 */
export function registerGrid(el, api) {
  grids.set(el, api);
  return () => grids.delete(el);
}

function scroller(el) {
  return el.closest('main') ?? document.scrollingElement ?? document.documentElement;
}

/** Columns and row height of a grid from the cards built, and the rows a page holds. */
function measure(grid, items) {
  const first = items[0].getBoundingClientRect();
  let cols = 1;
  while (cols < items.length && Math.abs(items[cols].getBoundingClientRect().top - first.top) < 1) cols++;
  const rowHeight = cols < items.length ? items[cols].getBoundingClientRect().top - first.top : first.height;
  const view = scroller(grid).clientHeight || window.innerHeight;
  const rows = rowHeight > 0 ? Math.max(1, Math.floor(view / rowHeight)) : 1;
  return { cols, rows };
}

function target(kind, index, count, cols, rows) {
  const page = cols * rows;
  switch (kind) {
    case 'first':
      return 0;
    case 'last':
      return count - 1;
    case 'pageUp':
      return index - page >= 0 ? index - page : index % cols;
    case 'pageDown': {
      if (index + page < count) return index + page;
      // The last row, in the card's column when that row reaches it.
      const lastRowStart = Math.floor((count - 1) / cols) * cols;
      return Math.min(count - 1, lastRowStart + (index % cols));
    }
    default:
      return index;
  }
}

const cardOf = (grid, el) => [...grid.children].find((c) => c === el || c.contains(el)) ?? null;

/** Moves the focus in the grid that holds it; false when the focus is in no grid. */
function pageGrid(kind) {
  const active = document.activeElement;
  const grid = active?.closest?.(gridSelector);
  if (!grid) return false;
  const items = [...grid.children].filter(isVisible);
  if (items.length === 0) return false;
  const { cols, rows } = measure(grid, items);
  const api = grids.get(grid);
  if (api) {
    const index = api.indexOf(cardOf(grid, active));
    if (index < 0) return false;
    api.show(target(kind, index, api.count(), cols, rows));
    return true;
  }
  const index = items.indexOf(cardOf(grid, active));
  if (index < 0) return false;
  const item = items[target(kind, index, items.length, cols, rows)];
  const control = item.matches(focusableSelector) ? item : item.querySelector(focusableSelector);
  if (control) focusControl(control, 'instant');
  return true;
}

/**
 * A page up or down outside a grid: the arrows' moves, one after the other, until the focus has
 * gone a window's height or can go no further.
 */
function pageByMoves(direction) {
  const start = document.activeElement;
  if (!start || start === document.body) {
    moveFocus(direction);
    return;
  }
  const view = scroller(start).clientHeight || window.innerHeight;
  const from = start.getBoundingClientRect().top;
  for (let moves = 0; moves < 200; moves++) {
    const before = document.activeElement;
    moveFocus(direction);
    const now = document.activeElement;
    if (now === before) break;
    // Measured against the start, which moves as the area scrolls.
    const gone = Math.abs(now.getBoundingClientRect().top - (start.isConnected ? start.getBoundingClientRect().top : from));
    if (gone >= view * 0.8) break;
  }
}

/** Keys: true when the key was taken (the focus is in a grid). */
export function pageKey(kind) {
  return pageGrid(kind);
}

/** The pad's paging: a page of a grid, else a window's height of moves. */
export function padPage(step) {
  if (!pageGrid(step < 0 ? 'pageUp' : 'pageDown')) pageByMoves(step < 0 ? 'up' : 'down');
}
