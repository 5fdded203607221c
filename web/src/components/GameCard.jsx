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
import { PlatformMarks } from './PlatformMarks.jsx';
import { asText } from '../lib/games.js';

/** `free` for a free game, else the price as received (a text or number; anything else is none). */
export function priceText(game) {
  return game.free === true ? translate('free') : asText(game.price);
}

function cardPill(game) {
  if (runningGames.value.has(game.slug)) return <span class="pill pill--running">● {translate('running')}</span>;
  if (installedGames.value.has(game.slug)) return <span class="pill pill--installed">✓ {translate('installed')}</span>;
  if (game.gameOfWeek === true) return <span class="pill pill--gotw">★ {translate('gotw')}</span>;
  return null;
}

export function GameCard({ game, sub }) {
  const line = sub ?? `${asText(game.genre)} · ${priceText(game)}`;
  return (
    <a class="game-card" href={`#${gameRoute(game.slug)}`}>
      <GameCover game={game} size="md" overlay={cardPill(game)} />
      <div class="game-card__title">{asText(game.title)}</div>
      <div class="game-card__sub">{line}</div>
      <PlatformMarks platforms={game.platforms} />
    </a>
  );
}
