// Sample platform data for looking at the screens in a browser: a fake shell that answers every
// command and API path the main window and the player window use.
import { installFakeShell, reply } from '../fake-shell.js';

const g = (a, b) => `linear-gradient(135deg, ${a}, ${b})`;
const svg = (a, b, text) =>
  'data:image/svg+xml,' +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs><rect width="640" height="360" fill="url(#g)"/><text x="320" y="200" font-size="64" text-anchor="middle" fill="rgba(255,255,255,.5)" font-family="sans-serif">${text}</text></svg>`,
  );

const base = [
  ['moon-run', 'Moon Run', 'Platformer', '🌙', '#3b1c7a', '#ff2e88', { free: true, platforms: ['LINUX', 'WINDOWS', 'WEB'] }],
  ['neon-drift', 'Neon Drift', 'Action', '⚡', '#00444f', '#00e5ff', { price: '€9.99', platforms: ['LINUX', 'WINDOWS', 'MAC'] }],
  ['garden-of-bits', 'Garden of Bits', 'Cozy', '🌱', '#1d3b12', '#b6ff3b', { price: '€4.99', platforms: ['WEB'] }],
  ['deep-signal', 'Deep Signal', 'Horror', '📡', '#1a0b1f', '#7b2bff', { price: '€12.00', platforms: ['WINDOWS', 'LINUX'] }],
  ['pixel-siege', 'Pixel Siege', 'Strategy', '🏰', '#3a2206', '#ffb547', { free: true, platforms: ['LINUX'] }],
  ['loop-hero-x', 'Loop Rogue', 'Roguelike', '🌀', '#0b2633', '#3af0c0', { price: '€7.49', platforms: ['MAC', 'WINDOWS'] }],
  ['star-courier', 'Star Courier', 'Adventure', '🚀', '#14163a', '#ff2e88', { price: '€14.99', platforms: ['LINUX', 'WEB'] }],
  ['tiny-tactics', 'Tiny Tactics', 'Puzzle', '🧩', '#2b1030', '#00e5ff', { free: true, platforms: ['WEB'] }],
];

export const games = base.map(([slug, title, genre, glyph, a, b, extra]) => ({
  id: `id-${slug}`,
  slug,
  title,
  coverUrl: null,
  coverGradient: g(a, b),
  glyph,
  genre,
  free: false,
  price: '',
  platforms: ['LINUX'],
  gameOfWeek: slug === 'moon-run',
  tagline: `${title}: a small game about big things.`,
  studio: 'Night Owl Studio',
  ...extra,
}));

const bySlug = Object.fromEntries(games.map((x) => [x.slug, x]));

export const records = [
  ['moon-run', { lastPlayedAt: 1733900000, playtimeSeconds: 5400 }],
  ['neon-drift', { lastPlayedAt: 1734000000, playtimeSeconds: 720 }],
  ['pixel-siege', { lastPlayedAt: 1733000000, playtimeSeconds: 36000 }],
].map(([slug, extra]) => ({
  gameId: `id-${slug}`,
  slug,
  title: bySlug[slug].title,
  version: '1.0.3',
  buildId: 'b-old',
  platform: 'LINUX',
  dir: `/home/ada/Parlune Games/${slug}`,
  exe: `/home/ada/Parlune Games/${slug}/bin/${slug}`,
  sizeBytes: 734003200,
  installedAt: 1730000000,
  pendingPlaytime: 0,
  coverUrl: null,
  coverGradient: bySlug[slug].coverGradient,
  glyph: bySlug[slug].glyph,
  ...extra,
}));

const achievements = [
  ['first-steps', 'First steps', 'Finish the first level.', 82, 10, 1733000000],
  ['night-owl', 'Night owl', 'Play after midnight.', 31, 20, 1733500000],
  ['speedrunner', 'Speedrunner', 'Finish in under ten minutes.', 4.5, 50, null],
  ['secret', 'Hidden', 'Keep playing to find out.', 1.2, 100, null, true],
].map(([id, name, description, globalPct, points, unlockedAt, hidden]) => ({
  id,
  name,
  description,
  iconUrl: null,
  hidden: !!hidden,
  unlockedAt,
  points,
  globalPct,
}));

export function details(slug) {
  const x = bySlug[slug] ?? games[0];
  return {
    ...x,
    description:
      'Jump across the craters of a moon that is slowly falling apart, with nothing but a grappling hook and a flask of tea.\n\nEvery run builds a new route; every route hides a way home.',
    screenshots: [svg('#3b1c7a', '#ff2e88', '1'), svg('#00444f', '#00e5ff', '2'), svg('#1d3b12', '#b6ff3b', '3')],
    builds: [
      { id: 'b-new', platform: 'LINUX', version: '1.1.0', sizeBytes: 812646400 },
      { id: 'b-win', platform: 'WINDOWS', version: '1.1.0', sizeBytes: 912646400 },
    ],
    achievements,
    reviews: [
      { user: { displayName: 'Mira K.' }, rating: 5, body: 'Short, sweet and very hard to put down.' },
      { user: { displayName: 'Tomas' }, rating: 4, body: 'The hook feels great. I want more levels.' },
    ],
    tags: ['Singleplayer', 'Pixel art', 'Controller', 'Short'],
    webUrl: x.platforms.includes('WEB') ? 'http://127.0.0.1:9/game' : null,
    url: `https://parlune.com/games/${x.slug}`,
    staffPick: true,
    wishlisted: false,
    version: '1.1.0',
    playtimeSeconds: 5400,
  };
}

const me = {
  user: { id: 'u1', displayName: 'Ada Lovelace', username: 'ada', online: true, avatarUrl: '', avatarColor: '#7b2bff', profileUrl: 'https://parlune.com/u/ada' },
  unread: 3,
  achievements: 12,
  points: 340,
};

const person = (id, displayName, color, extra = {}) => ({ id, displayName, username: displayName.toLowerCase().split(' ')[0], online: false, avatarUrl: '', avatarColor: color, ...extra });

const friends = {
  friends: [
    person('f1', 'Mira Kovac', '#ff2e88', { online: true, nowPlaying: { title: 'Neon Drift' } }),
    person('f2', 'Tomas Novak', '#00a3b5', { online: true }),
    person('f3', 'Lena Park', '#5d8c1f'),
  ],
  incoming: [person('f4', 'Jonas Weber', '#b5701f')],
  outgoing: [],
  activity: [
    { user: friendsList()[0], type: 'ACHIEVEMENT', achievement: { name: 'Night owl' }, game: { slug: 'moon-run', title: 'Moon Run' }, at: 1734000000 },
    { user: friendsList()[1], type: 'PLAY', game: { slug: 'pixel-siege', title: 'Pixel Siege' }, seconds: 4200, at: 1733900000 },
  ],
};
function friendsList() {
  return [person('f1', 'Mira Kovac', '#ff2e88', { online: true }), person('f2', 'Tomas Novak', '#00a3b5', { online: true })];
}

const notifications = [
  { id: 'n1', type: 'ACHIEVEMENT', read: false, data: { name: 'First steps', game: 'Moon Run', points: 10 }, at: 1734000000 },
  { id: 'n2', type: 'FRIEND_REQUEST', read: false, actor: { displayName: 'Jonas Weber' }, at: 1733990000 },
  { id: 'n3', type: 'FRIEND_ACCEPTED', read: true, actor: { displayName: 'Lena Park' }, at: 1733800000 },
];

/** Installs the sample shell; `signedIn` false shows the signed-out page, `label` "player" the player window. */
export function installSampleShell({ signedIn = true, label = 'main', offline = false, reduceMotion = false } = {}) {
  const home = {
    gameOfWeek: games[0],
    staffPicks: games.slice(1, 6),
    desktop: games.filter((x) => !x.platforms.includes('WEB') || x.platforms.length > 1).slice(0, 6),
    browser: games.filter((x) => x.platforms.includes('WEB')),
    newReleases: games.slice(2),
  };
  const api = {
    'GET /api/launcher/me': reply(200, me),
    'GET /api/launcher/home': reply(200, home, offline),
    'POST /api/launcher/presence': reply(200, { unread: 3 }),
    'GET /api/launcher/notifications': reply(200, { notifications }),
    'POST /api/launcher/notifications': reply(200, {}),
    'GET /api/launcher/library': reply(200, { owned: games.slice(0, 5).map((x, i) => ({ ...x, playtimeSeconds: i * 2000 })), wishlist: games.slice(5) }),
    'GET /api/launcher/friends': reply(200, friends),
    'GET /api/launcher/users?q=mi': reply(200, { users: [person('f1', 'Mira Kovac', '#ff2e88')] }),
    'POST /api/launcher/achievements/unlock': reply(200, { newlyUnlocked: true, achievement: { name: 'First steps', game: 'Moon Run', points: 10, iconUrl: null } }),
  };
  for (const x of games) api[`GET /api/launcher/games/${x.slug}`] = reply(200, details(x.slug));
  const catalog = (args) => {
    const q = /[?&]q=([^&]*)/.exec(args.path)?.[1] ?? '';
    const hits = games.filter((x) => x.title.toLowerCase().includes(decodeURIComponent(q).toLowerCase()));
    return reply(200, {
      games: hits,
      total: hits.length,
      genres: [
        { id: 'Action', ico: '💥', cz: 'Akce' },
        { id: 'Puzzle', ico: '🧩', cz: 'Logické' },
        { id: 'Cozy', ico: '☕', cz: 'Pohodové' },
        { id: 'Horror', ico: '👻', cz: 'Horor' },
      ],
    });
  };
  const shell = installFakeShell({
    label,
    commands: {
      platform: { platform: 'LINUX', version: '1.4.0', apiBase: 'https://api.parlune.com' },
      settings_get: { libraryDir: '/home/ada/Parlune Games', lang: '', closeToTray: true, reduceMotion, autoUpdateGames: false },
      installed_list: { installed: records, paused: [{ slug: 'deep-signal', received: 104857600 }] },
      running: ['neon-drift'],
      auth_status: signedIn,
      auth_start: { device_code: 'dc', user_code: 'KQ7D-M2XP', verification_uri_complete: 'https://parlune.com/device?c=KQ7D-M2XP', expires_in: 900, interval: 5 },
      auth_poll: { status: 'pending' },
      disk_usage: {
        libraryDir: '/home/ada/Parlune Games',
        games: records.map((r, i) => ({ slug: r.slug, title: r.title, sizeBytes: [7340032000, 2147483648, 1073741824][i] })),
        gamesBytes: 10561255424,
        downloadsBytes: 104857600,
        freeBytes: 120000000000,
        diskBytes: 250000000000,
      },
    },
    api,
  });
  // Any catalogue query answers from the sample games.
  const invoke = shell.page.invoke;
  shell.page.invoke = (command, args = {}) => {
    if (command === 'api' && String(args.path).startsWith('/api/launcher/catalog')) {
      shell.calls.push({ command, args });
      return Promise.resolve(catalog(args));
    }
    return invoke(command, args);
  };
  // What the runner pages wait on: the commands whose answers are still on their way.
  let pending = 0;
  const idle = [];
  const answering = shell.page.invoke;
  shell.page.invoke = (command, args) => {
    pending += 1;
    const done = () => {
      pending -= 1;
      if (pending === 0) for (const resolve of idle.splice(0)) resolve();
    };
    const answer = answering(command, args);
    answer.then(done, done);
    return answer;
  };
  shell.pending = () => pending;
  /** Resolves once no command waits for its answer. */
  shell.idle = () => (pending === 0 ? Promise.resolve() : new Promise((resolve) => idle.push(resolve)));
  return shell;
}
