// The five sections of the sidebar, in the order that Ctrl/Meta+1…5 and the shoulder buttons follow.
import { navigate } from '../services/index.js';
import { currentRoute } from '../state.js';

export const sections = ['/store', '/library', '/friends', '/downloads', '/settings'];

/** The index of the route's section; any other screen (game, search, sign-in) counts as the store. */
export function sectionIndex(route) {
  const i = sections.findIndex((path) => String(route ?? '').startsWith(path));
  return i < 0 ? 0 : i;
}

/** Goes `step` sections on (−1 or +1), wrapping around at both ends. */
export function switchSection(step) {
  const n = sections.length;
  navigate(sections[(((sectionIndex(currentRoute.value) + step) % n) + n) % n]);
}
