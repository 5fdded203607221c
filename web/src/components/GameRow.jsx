// A titled row of cards that scrolls sideways and snaps to card starts.
//
//   .game-row           the section
//   .game-row__head     heading line: .game-row__title and the see-all link .game-row__all
//   .game-row__cards    the cards, in one scrolling row
//
// The row is one stop of the Tab key, whatever its length: its cards take the focus by the arrows,
// and Tab comes back to the card last focused in it (roving tabindex). A focused card is scrolled
// wholly into the row's view at a card start, where the snapping keeps it.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { translate } from '../services/index.js';

const cardSelector = '.game-card';

/** The card start to scroll the row to so that `card` shows whole, or null when it already does. */
export function wholeCardScroll(row, card) {
  const box = row.getBoundingClientRect();
  const at = (el) => row.scrollLeft + el.getBoundingClientRect().left - box.left;
  const left = at(card);
  const right = left + card.getBoundingClientRect().width;
  const width = row.clientWidth;
  if (left >= row.scrollLeft - 0.5 && right <= row.scrollLeft + width + 0.5) return null;
  if (left < row.scrollLeft) return left;
  // The first card start from which the card's end still shows.
  for (const other of row.querySelectorAll(cardSelector)) {
    const start = at(other);
    if (start >= right - width - 0.5) return Math.min(start, left);
  }
  return left;
}

function instant() {
  return document.documentElement.classList.contains('reduce-motion');
}

export function GameRow({ title, route, children }) {
  const cards = useRef(null);
  const current = useRef(0);

  // After every build: one card of the row can be reached by Tab, the one last focused.
  useLayoutEffect(() => {
    const row = cards.current;
    if (!row) return;
    const all = [...row.querySelectorAll(cardSelector)];
    if (current.current >= all.length) current.current = 0;
    all.forEach((card, i) => card.setAttribute('tabindex', i === current.current ? '0' : '-1'));
  });

  useLayoutEffect(() => {
    const row = cards.current;
    if (!row) return undefined;
    const onFocusIn = (event) => {
      const card = event.target.closest?.(cardSelector);
      if (!card || !row.contains(card)) return;
      const all = [...row.querySelectorAll(cardSelector)];
      current.current = all.indexOf(card);
      all.forEach((c) => c.setAttribute('tabindex', c === card ? '0' : '-1'));
      // After whatever scrolling brought the focus here (the arrows' own, the engine's for Tab).
      queueMicrotask(() => {
        if (document.activeElement !== card) return;
        const left = wholeCardScroll(row, card);
        if (left != null) row.scrollTo({ left, behavior: instant() ? 'instant' : 'smooth' });
      });
    };
    row.addEventListener('focusin', onFocusIn);
    return () => row.removeEventListener('focusin', onFocusIn);
  }, []);

  return (
    <section class="game-row">
      <div class="game-row__head">
        <h2 class="game-row__title">{title}</h2>
        {route ? (
          <a class="game-row__all" href={`#${route}`}>
            {translate('seeAll')} →
          </a>
        ) : null}
      </div>
      <div class="game-row__cards" ref={cards}>
        {children}
      </div>
    </section>
  );
}
