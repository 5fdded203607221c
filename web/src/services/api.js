// The platform's launcher API, reached through the native side's relay (command `api`).
import { invokeCommand } from '../bridge.js';
import { platformState } from '../state.js';

/** Answers the ApiReply {status, data, offline}; the relay reports every failure as a status. */
export function apiCall(method, path, body) {
  return invokeCommand('api', { method, path, body: body === undefined ? null : body });
}

export function apiGet(path) {
  return apiCall('GET', path);
}

/** The game's page; the slug goes in as it is. */
export function gamePath(slug) {
  return `/api/launcher/games/${slug}`;
}

/** Text typed by the user for the palette and people search: trimmed, encoded as a URI component. */
export function encodeTyped(text) {
  return encodeURIComponent(String(text ?? '').trim());
}

/** The search screen's query in form encoding (spaces as "+"). */
export function encodeForm(params) {
  return new URLSearchParams(params).toString();
}

/** The catalogue for the search screen's query keys (q, genre, platform, sort). */
export function catalogPath(params) {
  return `/api/launcher/catalog?${encodeForm(params)}`;
}

/** The catalogue for what was typed into the command palette. */
export function paletteSearchPath(text) {
  return `/api/launcher/catalog?q=${encodeTyped(text)}`;
}

/** The people search of the friends screen. */
export function usersPath(text) {
  return `/api/launcher/users?q=${encodeTyped(text)}`;
}

/** The platform's registration page ("Create one"). */
export function registerUrl() {
  return `${platformState.value.apiBase}/register`;
}
