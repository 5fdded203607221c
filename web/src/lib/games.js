// Small readings of game records shared by the frame and the screens.

import { timeMs, asText, asNumber } from '../formats.js';

export { timeMs, asText, asNumber };

/** Installed records by lastPlayedAt, latest first, then by title in locale order. */
export function sortInstalled(records) {
  return [...records].sort(
    (a, b) => timeMs(b.lastPlayedAt) - timeMs(a.lastPlayedAt) || String(a.title ?? '').localeCompare(String(b.title ?? '')),
  );
}

/** The studio of a game: a text, or an object whose name is shown. */
export function studioName(studio) {
  return asText(isRecord(studio) ? studio.name : studio);
}

/** The first of the game's builds for the given platform, or undefined. */
export function buildFor(game, platform) {
  return Array.isArray(game?.builds) ? game.builds.find((b) => b && b.platform === platform) : undefined;
}

/** A list field of an answer, or an empty list when the answer lacks it. */
export function asList(value) {
  return Array.isArray(value) ? value : [];
}

/** Whether a value is a record (an object that is not a list). */
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const isKey = (v) => (typeof v === 'string' && v !== '') || (typeof v === 'number' && Number.isFinite(v));

/**
 * The entries of a list field that are records and, with `key`, carry that key as a text or number;
 * any other entry is skipped, so one broken entry costs only itself.
 */
export function records(value, key) {
  return asList(value).filter((e) => isRecord(e) && (key === undefined || isKey(e[key])));
}

/** A game of an answer (a record with a slug), or null. */
export function gameRecord(value) {
  return records([value], 'slug')[0] ?? null;
}

/** The texts of a list field (screenshots, tags, platform codes); other entries are skipped. */
export function texts(value) {
  return asList(value).filter((e) => typeof e === 'string' && e !== '');
}

/** An address the platform sends, or null when it is not a text. */
export function address(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}
