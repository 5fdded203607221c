// A game in a row or a grid: a link to its screen with its cover, title, sub-line and platforms.
//
//   .game-card              the link (260 px wide in rows, the cell's width in grids)
//   .game-card__title       the title
//   .game-card__sub         the sub-line
//   .pill                   the one pill over the cover: .pill--running (lime), .pill--installed,
//                           .pill--gotw (pink)
import { installedGames, runningGames } from '../state.js';
import { translate, gameRoute } from '../services/index.js';
import { GameCover } from './GameCover.jsx';
import { PlatformMarks, platformName, platformCodes } from './PlatformMarks.jsx';
import { asText } from '../lib/games.js';

/** `free` for a free game, else the price as received (a text or number; anything else is none). */
export function priceText(game) {
  return game.free === true ? translate('free') : asText(game.price);
}

/** The card's state: [the pill's modifier, its mark, its words], or null. */
function cardState(game) {
  if (runningGames.value.has(game.slug)) return ['running', '●', translate('running')];
  if (installedGames.value.has(game.slug)) return ['installed', '✓', translate('installed')];
  if (game.gameOfWeek === true) return ['gotw', '★', translate('gotw')];
  return null;
}

/**
 * The card's name: the title, then its facts in words (state, the sub-line's parts, platforms),
 * without the marks that only the eye reads.
 */
function cardName(game, state, facts) {
  return [asText(game.title), state?.[2], ...facts, ...platformCodes(game.platforms).map(platformName)].filter(Boolean).join(', ');
}

export function GameCard({ game, sub }) {
  const state = cardState(game);
  const facts = sub == null ? [asText(game.genre), priceText(game)] : [asText(sub)];
  const line = sub ?? facts.join(' · ');
  const pill = state ? (
    <span class={`pill pill--${state[0]}`}>
      {state[1]} {state[2]}
    </span>
  ) : null;
  return (
    <a class="game-card" href={`#${gameRoute(game.slug)}`} aria-label={cardName(game, state, facts)}>
      <GameCover game={game} size="md" overlay={pill} />
      <div class="game-card__title">{asText(game.title)}</div>
      <div class="game-card__sub">{line}</div>
      <PlatformMarks platforms={game.platforms} />
    </a>
  );
}
