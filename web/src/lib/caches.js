// Memory caches that outlive the screens, so a revisited screen draws its last data at once while
// the fresh request runs. Only answers with status 200 go in; nothing is kept on disk.

/** The last "/api/launcher/home" data. */
export const homeCache = { data: null };

/** The last "/api/launcher/library" data. */
export const libraryCache = { data: null };

/** slug → the last GameDetails. */
export const gameDetailsCache = new Map();

// The latest request of each cache key: an answer to an older one, or to one asked before a
// sign-out, is out of date and must not overwrite what the latest answer brings.
const latestAsk = new Map();
let asks = 0;

/** Notes a request for `key`; the answer's check tells whether it is still the latest one. */
export function askFor(key) {
  const ask = ++asks;
  latestAsk.set(key, ask);
  return () => latestAsk.get(key) === ask;
}

/** Forgets every cached answer that holds an account's data, and the requests still out for them. */
export function clearAccountCaches() {
  libraryCache.data = null;
  gameDetailsCache.clear();
  latestAsk.clear();
}
