// The platform's catalogue as the screens read it: the home page, a game, the searches, the user's
// library and wishlist. Each answers the ApiReply as the relay passes it on.
import { apiCall, apiGet, gamePath, catalogPath, paletteSearchPath } from './api.js';
import { rememberTitle } from './titles.js';
import { gameDetailsCache, askFor } from '../lib/caches.js';

export function fetchHome() {
  return apiGet('/api/launcher/home');
}

/** A game's page; its title is noted for the toasts and rows that name the game. */
export async function fetchGame(slug) {
  const reply = await apiGet(gamePath(slug));
  if (reply?.status === 200 && reply.data && typeof reply.data === 'object') rememberTitle(slug, reply.data.title);
  return reply;
}

/**
 * The game's page for a screen that only needs to know about the game (its title, its builds):
 * the cached copy, else the platform's answer, which then goes into the cache. Null when neither.
 */
export async function lookUpGame(slug) {
  const cached = gameDetailsCache.get(slug);
  if (cached) return cached;
  const latest = askFor(`game:${slug}`);
  const reply = await fetchGame(slug).catch(() => null);
  const data = reply?.status === 200 ? reply.data : null;
  if (!data || typeof data !== 'object' || Array.isArray(data)) return null;
  if (latest()) gameDetailsCache.set(slug, data);
  return data;
}

/** The search screen's catalogue for its query keys (q, genre, platform, sort). */
export function searchCatalog(params) {
  return apiGet(catalogPath(params));
}

/** The catalogue for what was typed into the command palette. */
export function searchPalette(text) {
  return apiGet(paletteSearchPath(text));
}

export function fetchLibrary() {
  return apiGet('/api/launcher/library');
}

export function setWishlisted(gameId, on) {
  return apiCall('POST', '/api/launcher/wishlist', { gameId, on });
}
