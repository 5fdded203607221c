// What the frame shows for a route: the screens by path, and the parts of the frame that other
// folders provide. Any path without a screen of its own shows the store.
//
// A screen gets `route`: {path, query (URLSearchParams), slug (game screens, decoded)}. Add lines
// at the end:
//   addScreen('/friends', FriendsScreen);                     a path ("/game/{slug}": every game)
//   addScreen('/player', PlayerView, { prefix: true, bare: true });
//                                                             every route beginning with it, without the frame
//   framePart('banner', UpdateBanner);                        sticky at the top of the content area
import { parseRoute } from '../router.js';
import { StoreScreen } from './Store.jsx';
import { SearchScreen } from './Search.jsx';
import { GameScreen } from './Game.jsx';
import { LibraryScreen } from './Library.jsx';
import { FriendsScreen } from './Friends.jsx';
import { DownloadsScreen } from './Downloads.jsx';
import { SettingsScreen } from './Settings.jsx';
import { LoginScreen } from './Login.jsx';
import { UpdateBanner } from '../components/UpdateBanner.jsx';
import { PlayerView } from '../player/PlayerView.jsx';

const byPath = new Map();
const byPrefix = [];
/** Parts of the frame by name ("banner"); null until a folder provides one. */
export const frameParts = { banner: null };

export function addScreen(path, screen, { prefix = false, bare = false } = {}) {
  if (prefix) byPrefix.push({ path, screen, bare });
  else byPath.set(path, { screen, bare });
}

export function framePart(name, component) {
  frameParts[name] = component;
}

/** The screen of a route: {screen, bare, route}. */
export function screenFor(text) {
  const route = parseRoute(text);
  const raw = String(text ?? '');
  const prefixed = byPrefix.find((p) => raw.startsWith(p.path));
  if (prefixed) return { screen: prefixed.screen, bare: prefixed.bare, route };
  const key = route.screen === 'game' ? '/game/{slug}' : route.path;
  const entry = byPath.get(key) ?? byPath.get('/store');
  return { screen: entry.screen, bare: entry.bare, route };
}

addScreen('/store', StoreScreen);
addScreen('/search', SearchScreen);
addScreen('/game/{slug}', GameScreen);
addScreen('/library', LibraryScreen);

// Account and management screens, and the update banner.
addScreen('/friends', FriendsScreen);
addScreen('/downloads', DownloadsScreen);
addScreen('/settings', SettingsScreen);
addScreen('/login', LoginScreen);
framePart('banner', UpdateBanner);

// Player view.
addScreen('/player', PlayerView, { prefix: true, bare: true });
