// The titles of games as the page has met them, so that a game is named by its title wherever it
// shows: toasts and download rows of games that are not (yet) installed included.
import { installedGames, knownTitles } from '../state.js';
import { gameDetailsCache } from '../lib/caches.js';

const titleText = (value) => (typeof value === 'string' ? value : '');

/** Notes a game's title; an empty one, or the slug itself, teaches nothing. */
export function rememberTitle(slug, title) {
  const text = titleText(title);
  if (!text || text === slug || knownTitles.value.get(slug) === text) return;
  const next = new Map(knownTitles.value);
  next.set(slug, text);
  knownTitles.value = next;
}

/** Whether the page knows the game's title from anything but its slug. */
export function titleKnown(slug) {
  return (
    !!titleText(installedGames.value.get(slug)?.title) ||
    knownTitles.value.has(slug) ||
    !!titleText(gameDetailsCache.get(slug)?.title)
  );
}

/** The game's title: from its record, else the page's notes, else its game page; else the slug. */
export function gameTitle(slug) {
  return (
    titleText(installedGames.value.get(slug)?.title) ||
    knownTitles.value.get(slug) ||
    titleText(gameDetailsCache.get(slug)?.title) ||
    slug
  );
}
