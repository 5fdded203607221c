// The hash router: the route is the location hash without "#".
import { currentRoute, routeFromHash } from './state.js';

const paths = ['/store', '/search', '/library', '/friends', '/downloads', '/settings', '/login', '/player'];

/** Follows the window's hash from now on. */
export function installRouter() {
  currentRoute.value = routeFromHash(location.hash);
  window.addEventListener('hashchange', () => {
    currentRoute.value = routeFromHash(location.hash);
  });
}

/** Goes to a route; the route already shown adds no history entry. */
export function navigate(route) {
  if (location.hash.replace(/^#/, '') !== route) location.hash = route;
}

export function goBack() {
  if (history.length > 1) history.back();
  else navigate('/store');
}

/** The route of a game's screen (its slug percent-encoded). */
export function gameRoute(slug) {
  return `/game/${encodeURIComponent(slug)}`;
}

/**
 * A route's parts: `screen` (the store for any path outside the list), `path`, `query` (the
 * form-encoded part after "?") and, for a game screen, its decoded `slug`.
 */
export function parseRoute(route) {
  const text = String(route ?? '');
  const mark = text.indexOf('?');
  const path = mark < 0 ? text : text.slice(0, mark);
  const query = new URLSearchParams(mark < 0 ? '' : text.slice(mark + 1));
  const game = /^\/game\/([^/]+)$/.exec(path);
  if (game) {
    let slug;
    try {
      slug = decodeURIComponent(game[1]);
    } catch {
      slug = game[1];
    }
    return { screen: 'game', path, query, slug };
  }
  if (paths.includes(path)) return { screen: path.slice(1), path, query };
  return { screen: 'store', path, query };
}
