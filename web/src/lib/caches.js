// Memory caches that outlive the screens, so a revisited screen draws its last data at once while
// the fresh request runs. Only answers with status 200 go in; nothing is kept on disk.

/** The last "/api/launcher/home" data. */
export const homeCache = { data: null };

/** The last "/api/launcher/library" data. */
export const libraryCache = { data: null };

/** slug → the last GameDetails. */
export const gameDetailsCache = new Map();
