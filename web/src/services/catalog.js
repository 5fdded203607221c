// The platform's catalogue as the screens read it: the home page, a game, the searches, the user's
// library and wishlist. Each answers the ApiReply as the relay passes it on.
import { apiCall, apiGet, gamePath, catalogPath, paletteSearchPath } from './api.js';

export function fetchHome() {
  return apiGet('/api/launcher/home');
}

export function fetchGame(slug) {
  return apiGet(gamePath(slug));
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
