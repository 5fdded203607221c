// A grid of game cards that builds only the rows near the visible part of the scrolling area: a
// catalogue of thousands of games would otherwise take seconds to build, lay out and tear down.
// The rows left out stand in as padding of their height, so the scroll bar, the rows' places and
// the look stay those of the whole grid; rows come and go as the area scrolls, and the focus
// moved by the arrow keys always finds the next row built, so it reaches every card. The cards
// that first fill the view come a step at a time, each step in a task of its own, none in the task
// that brings the list: the page stays responsive while a long answer is parsed and shown.
//
//   .game-grid            the grid (the same element and style as a grid of every card)
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { GameCard } from './GameCard.jsx';
import { registerGrid } from '../input/paging.js';

/**
 * Brings a card far from the view to it and focuses it: scrolled there first, so the rows that its
 * focus keeps built are those around the view it lands in.
 */
function land(card) {
  card.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
  card.focus({ preventScroll: true });
}

/** Rows built beyond each edge of the visible part, so a move of the focus by a row finds one. */
export const spareRows = 3;
// The grid's gap, for the first guess of a row's height before two rows are there to measure.
const gap = 22;
// The least a card takes: its column's least width, and the row of its cover at that width with
// its two lines of text and the gap.
const leastCardWidth = 230;
const leastRowHeight = 200;

/** The most columns the window could hold. */
const mostCols = (width = window.innerWidth) => Math.max(1, Math.floor((width + gap) / (leastCardWidth + gap)));

/**
 * Cards built while nothing can be measured: as many as the window could show at the most, and a
 * row more.
 */
export function firstCards(width = window.innerWidth, height = window.innerHeight) {
  const rows = Math.max(1, Math.ceil(height / leastRowHeight)) + 1;
  return mostCols(width) * rows;
}

/**
 * The most cards one task adds to a grid: each is built and laid out in it, the first of them with
 * the fonts of their texts, and a screenful at once would hold the page up for too long. At least a
 * row, so the first step already shows how many columns there are.
 */
export const stepCards = (width = window.innerWidth) => Math.max(6, mostCols(width));

/**
 * Runs `run` once, in the next frame before it is drawn or in a task of its own, whichever comes
 * first: never in the task that asks, and never after a frame that could show the grid without
 * it. Without frames (a hidden page) or with faked timers, the task still comes.
 */
function soon(run) {
  const channel = new MessageChannel();
  let frame = 0;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    channel.port1.onmessage = null;
    channel.port1.close();
    cancelAnimationFrame(frame);
    run();
  };
  channel.port1.onmessage = once;
  frame = requestAnimationFrame(once);
  channel.port2.postMessage(null);
}

/** The element that scrolls the grid: the content area, else the document. */
function scrollerOf(el) {
  return el.closest('main') ?? document.scrollingElement ?? document.documentElement;
}

/**
 * The range of cards [start, end) to build for what is visible now, or null when nothing can be
 * measured (no card built, or no layout at all).
 */
export function visibleRange(grid, count, start = 0) {
  const cards = grid.children;
  if (cards.length === 0) return null;
  const first = cards[0].getBoundingClientRect();
  if (first.height === 0) return null;
  let cols = 1;
  while (cols < cards.length && Math.abs(cards[cols].getBoundingClientRect().top - first.top) < 1) cols++;
  const rowHeight = cols < cards.length ? cards[cols].getBoundingClientRect().top - first.top : first.height + gap;
  if (!(rowHeight > 0)) return null;
  // The grid's own top is where its first row begins, built or not: the padding lies inside it.
  const origin = grid.getBoundingClientRect().top;
  const scroller = scrollerOf(grid);
  const box = scroller === document.scrollingElement ? { top: 0, height: 0 } : scroller.getBoundingClientRect();
  const top = box.height > 0 ? box.top : 0;
  const bottom = top + (box.height > 0 ? box.height : window.innerHeight);
  const rows = Math.ceil(count / cols);
  let firstRow = Math.max(0, Math.floor((top - origin) / rowHeight) - spareRows);
  let lastRow = Math.max(firstRow, Math.min(rows - 1, Math.ceil((bottom - origin) / rowHeight) + spareRows));
  // The rows around a focused card stay built while it is near the view, so the next arrow key
  // finds its neighbours before the scroll that brings them in has been reported.
  const focused = [...cards].indexOf(document.activeElement);
  if (focused >= 0) {
    const row = Math.floor((start + focused) / cols);
    const span = lastRow - firstRow + 1;
    if (row >= firstRow - span && row <= lastRow + span) {
      firstRow = Math.max(0, Math.min(firstRow, row - spareRows));
      lastRow = Math.min(rows - 1, Math.max(lastRow, row + spareRows));
    }
  }
  return { start: Math.min(firstRow, rows - 1) * cols, end: Math.min(count, (lastRow + 1) * cols), cols, rowHeight };
}

/** `games`: records with a slug; `sub`: the optional sub-line of a card. */
export function CardGrid({ games, sub }) {
  const grid = useRef(null);
  const [range, setRange] = useState({ start: 0, end: 0, cols: 1, rowHeight: 0 });
  const current = useRef(range);
  current.current = range;
  const count = games.length;
  // A card asked for by Home, End or a page key, focused once it is built.
  const wanted = useRef(null);
  // Cards were added in this task (the one that mounts the grid counts): more wait for the next.
  const stepped = useRef(true);
  const queued = useRef(false);
  const latest = useRef(null);

  const later = () => {
    if (queued.current) return;
    queued.current = true;
    soon(() => {
      queued.current = false;
      stepped.current = false;
      latest.current();
    });
  };

  const update = () => {
    const el = grid.current;
    if (!el) return;
    const now = current.current;
    const built = el.children.length;
    let next = visibleRange(el, count, Math.min(now.start, count));
    if (!next) {
      // Nothing measured: a measured range stays (a hidden grid), else a first screen from the
      // list's start, or from the range's while its cards are in the list.
      if (built > 0 && now.rowHeight > 0) return;
      const start = built > 0 ? now.start : 0;
      next = { ...now, start, end: Math.min(count, start + firstCards()) };
    }
    // Only the cards that fill the view from where the range begins come a step at a time; a range
    // that moves (scrolling) is built at once.
    if (built === 0 || next.start === now.start) {
      const from = built === 0 ? next.start : now.end;
      const end = Math.min(next.end, from + (stepped.current ? 0 : stepCards()));
      if (end > from) stepped.current = true;
      // The next task builds what is left, or lifts the limit again.
      if (end < next.end || end > from) later();
      next = { ...next, end: Math.max(end, next.start) };
    }
    if (next.start !== now.start || next.end !== now.end || next.cols !== now.cols || next.rowHeight !== now.rowHeight)
      setRange(next);
  };
  latest.current = update;

  // Before the rows are fitted to the view: the wanted card, once built, takes the focus and is
  // scrolled to at once, so the view is where the fitting then keeps it.
  useLayoutEffect(() => {
    const i = wanted.current;
    const el = grid.current;
    if (i == null || !el) return;
    const card = el.children[i - Math.min(current.current.start, count)];
    if (!card) return;
    wanted.current = null;
    land(card);
  });

  // After every build: the rows built may not yet be the visible ones (first build, new list,
  // new width); set before the frame is drawn.
  useLayoutEffect(update);

  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return undefined;
    return registerGrid(el, {
      count: () => count,
      indexOf: (card) => {
        const at = [...el.children].indexOf(card);
        return at < 0 ? -1 : Math.min(current.current.start, count) + at;
      },
      show: (index) => {
        const now = current.current;
        const cols = Math.max(1, now.cols);
        const row = Math.floor(index / cols);
        const rows = Math.ceil(count / cols);
        // The rows a window shows around the card, so the view is whole once it lands there.
        const span = now.rowHeight > 0 ? Math.ceil((scrollerOf(el).clientHeight || window.innerHeight) / now.rowHeight) : 1;
        const first = Math.max(0, row - span - spareRows);
        const last = Math.min(rows - 1, row + span + spareRows);
        wanted.current = index;
        const start = first * cols;
        const end = Math.min(count, (last + 1) * cols);
        if (start === now.start && end === now.end) {
          const card = el.children[index - start];
          wanted.current = null;
          if (card) land(card);
        } else setRange({ ...now, start, end });
      },
    });
  }, [count]);

  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return undefined;
    const scroller = scrollerOf(el);
    const target = scroller === document.scrollingElement ? window : scroller;
    target.addEventListener('scroll', update, { passive: true });
    el.addEventListener('focusin', update);
    window.addEventListener('resize', update);
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => update()) : null;
    resized?.observe(el);
    return () => {
      target.removeEventListener('scroll', update);
      el.removeEventListener('focusin', update);
      window.removeEventListener('resize', update);
      resized?.disconnect();
    };
    // update reads the count and refs only: a new list length is what needs new listeners.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count]);

  const start = Math.min(range.start, count);
  const end = Math.min(Math.max(range.end, start), count);
  const rows = Math.ceil(count / range.cols);
  const before = Math.floor(start / range.cols) * range.rowHeight;
  const after = range.rowHeight * Math.max(0, rows - Math.ceil(end / range.cols));
  const style = range.rowHeight > 0 ? { paddingTop: `${before}px`, paddingBottom: `${after}px` } : undefined;
  return (
    <div class="game-grid" ref={grid} style={style}>
      {games.slice(start, end).map((g) => (
        <GameCard game={g} sub={sub?.(g)} key={g.slug} />
      ))}
    </div>
  );
}
