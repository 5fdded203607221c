// Sample games and installed records for the screen tests.

export const gradient = 'linear-gradient(135deg, #112, #334)';

/** A catalogue game (GameSummary) with a Linux and a Windows build. */
export function summary(slug, extra = {}) {
  return {
    id: `id-${slug}`,
    slug,
    title: slug
      .split('-')
      .map((w) => w[0].toUpperCase() + w.slice(1))
      .join(' '),
    coverUrl: null,
    coverGradient: gradient,
    glyph: slug[0].toUpperCase(),
    genre: 'Puzzle',
    free: false,
    price: '€4.99',
    platforms: ['LINUX', 'WINDOWS'],
    gameOfWeek: false,
    ...extra,
  };
}

/** GameDetails of a game: the summary and its builds, achievements and the rest. */
export function details(slug, extra = {}) {
  return {
    ...summary(slug),
    tagline: 'Run across the moon.',
    description: 'First paragraph.\n\nSecond paragraph.',
    screenshots: [],
    builds: [
      { id: 'b-win', platform: 'WINDOWS', version: '1.2', sizeBytes: 2 * 1048576 },
      { id: 'b-lin', platform: 'LINUX', version: '1.2', sizeBytes: 1048576 },
    ],
    achievements: [],
    reviews: [],
    tags: [],
    webUrl: null,
    url: `https://parlune.com/games/${slug}`,
    studio: 'Night Owl',
    staffPick: false,
    wishlisted: false,
    version: '1.2',
    playtimeSeconds: 0,
    ...extra,
  };
}

/** An installed record as `installed_list` answers it. */
export function record(slug, extra = {}) {
  return {
    gameId: `id-${slug}`,
    slug,
    title: summary(slug).title,
    version: '1.0',
    buildId: 'b-lin-old',
    platform: 'LINUX',
    dir: `/games/${slug}`,
    exe: `/games/${slug}/run.sh`,
    sizeBytes: 3 * 1048576,
    installedAt: 1700000000,
    playtimeSeconds: 0,
    lastPlayedAt: 0,
    pendingPlaytime: 0,
    coverUrl: null,
    coverGradient: gradient,
    glyph: slug[0].toUpperCase(),
    ...extra,
  };
}

export const progress = (slug, phase, extra = {}) => ({ slug, phase, received: 0, total: 0, bytesPerSec: 0, message: '', ...extra });

/** The map of records keyed by slug in ascending slug order, as refreshInstalled keeps it. */
export function installedMap(records) {
  return new Map([...records].sort((a, b) => (a.slug < b.slug ? -1 : 1)).map((r) => [r.slug, r]));
}
