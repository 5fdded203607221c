// The search screen answered with a catalogue of `n` games (query key n, default 3000), timed: from
// the answer's arrival (its text parsed, as the shell's page API does) to the first cards drawn,
// the longest main-thread task meanwhile, and the time to leave the list for the store. The
// figures go to <pre id="result"> and, when the query key sink names a port, are posted there.
import { installSampleShell } from './sample.js';
import { deferred } from '../fake-shell.js';
import { settled, watchStartUp } from './signals.js';

const params = new URLSearchParams(location.search);
const n = Number(params.get('n') ?? 3000);
const sink = params.get('sink');

const cover = (i) =>
  'data:image/svg+xml,' +
  encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="64" height="40"><rect width="64" height="40" fill="#${(i * 2654435761 % 0xffffff).toString(16).padStart(6, '0')}"/></svg>`);
const games = Array.from({ length: n }, (_, i) => ({
  id: `id-${i}`,
  slug: `game-${i}`,
  title: `Game number ${i}`,
  coverUrl: i % 3 === 0 ? null : cover(i),
  coverGradient: `linear-gradient(135deg, #3b1c7a, #ff2e88)`,
  glyph: '🎮',
  genre: ['Action', 'Puzzle', 'Cozy', 'Horror'][i % 4],
  free: i % 5 === 0,
  price: '€9.99',
  platforms: ['LINUX', 'WINDOWS', 'WEB'].slice(0, 1 + (i % 3)),
  gameOfWeek: i === 7,
  tagline: 'A small game about big things.',
  studio: { name: 'Night Owl Studio' },
}));
const text = JSON.stringify({ status: 200, data: { games, total: n, genres: [{ id: 'Action', ico: '💥', cz: 'Akce' }] }, offline: false });

const shell = installSampleShell({});
const answer = deferred();
const invoke = shell.page.invoke;
shell.page.invoke = (command, args = {}) =>
  command === 'api' && String(args.path).startsWith('/api/launcher/catalog') ? answer.promise : invoke(command, args);

const longTasks = [];
try {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
} catch {}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
// Drawn: the frame after the change has been painted.
const drawn = async (done) => {
  while (!done()) await frame();
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return performance.now();
};
const longest = (from, to) => Math.max(0, ...longTasks.filter((t) => t.start + t.duration > from && t.start < to).map((t) => t.duration));

location.hash = '#/search';
// Timed from a page at rest: its start-up round done, nothing else under way.
const startUp = await watchStartUp();
await import('../../src/main.jsx');
await drawn(() => document.querySelector('.search') !== null);
await startUp.done;
await settled(shell);

const arrived = performance.now();
answer.resolve(JSON.parse(text));
const shown = await drawn(() => document.querySelector('.game-grid .game-card') !== null);
// The longest task counts every task until the list is at rest, however long it takes to get there.
await settled(shell);
const rested = performance.now();
const cards = document.querySelectorAll('.game-grid .game-card').length;

const leaving = performance.now();
location.hash = '#/store';
const left = await drawn(() => document.querySelector('.search') === null);
await settled(shell);

const result = {
  games: n,
  bytes: text.length,
  showMs: Math.round(shown - arrived),
  longestShowTaskMs: Math.round(longest(arrived, rested)),
  cardsBuilt: cards,
  leaveMs: Math.round(left - leaving),
  longestLeaveTaskMs: Math.round(longest(leaving, performance.now())),
};
const pre = document.createElement('pre');
pre.id = 'result';
pre.textContent = JSON.stringify(result);
document.body.append(pre);
if (sink) await fetch(`http://127.0.0.1:${sink}/`, { method: 'POST', mode: 'no-cors', body: JSON.stringify(result) }).catch(() => {});
