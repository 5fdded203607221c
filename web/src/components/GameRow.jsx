// A titled row of cards that scrolls sideways and snaps to card starts.
//
//   .game-row           the section
//   .game-row__head     heading line: .game-row__title and the see-all link .game-row__all
//   .game-row__cards    the cards, in one scrolling row
import { translate } from '../services/index.js';

export function GameRow({ title, route, children }) {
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
      <div class="game-row__cards">{children}</div>
    </section>
  );
}
