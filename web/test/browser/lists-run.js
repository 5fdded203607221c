// Long lists driven by keys and the pad over the whole page: a search grid of 306 games and a store
// row wider than the window. Query keys: check (a measurement below), motion ("reduce" for the
// setting Reduce animations). What it saw goes into #result (JSON).
import { installSampleShell, games } from './sample.js';
import { reply } from '../fake-shell.js';
import { settled, show, until, frame } from './signals.js';

const params = new URLSearchParams(location.search);
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];

const many = Array.from({ length: 306 }, (_, i) => ({ ...games[i % games.length], id: `id-${i}`, slug: `game-${i}`, title: `Game ${i}` }));
const indexOf = (el) => Number(/game-(\d+)$/.exec(el?.getAttribute?.('href') ?? '')?.[1] ?? -1);

/** Whether `el` lies wholly inside the box of `box`. */
function within(el, box) {
  const r = el.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5 && r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
}

// Scrolling ends in a frame where nothing moves: the scroll positions of the area and of every row.
async function still() {
  const where = () => [$('main').scrollTop, ...$$('.game-row__cards').map((r) => r.scrollLeft)].join();
  let before = where();
  for (;;) {
    await frame();
    await frame();
    const now = where();
    if (now === before) return;
    before = now;
  }
}

const key = async (name, shiftKey = false) => {
  const target = document.activeElement ?? document.body;
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true, cancelable: true }));
  await settledHere();
};

// The pad: buttons held for one read of the page's poll, then let go for one.
const buttons = Array.from({ length: 17 }, () => false);
let wake = null;
Object.defineProperty(navigator, 'getGamepads', {
  configurable: true,
  value: () => {
    const w = wake;
    wake = null;
    w?.();
    return [{ id: 'pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: buttons.map((pressed) => ({ pressed, value: pressed ? 1 : 0 })) }];
  },
});
const read = () => new Promise((resolve) => (wake = resolve));
async function pad(button) {
  buttons[button] = true;
  await read();
  await read();
  buttons[button] = false;
  await read();
  await settledHere();
}

let shell;
async function settledHere() {
  await settled(shell);
  await still();
}

const focusedCard = () => ({ index: indexOf(document.activeElement), inView: within(document.activeElement, $('main')) });

const checks = {
  // End, Home, PageDown and PageUp in the search grid.
  async grid() {
    await show(shell, '/search');
    await until(() => $('.game-grid .game-card'));
    $('.game-grid .game-card').focus();
    const seen = {};
    for (const name of ['End', 'Home', 'PageDown', 'PageDown', 'PageUp']) {
      await key(name);
      seen[name] = [...(seen[name] ?? []), focusedCard()];
    }
    return seen;
  },

  // The pad pages through the grid: its triggers, and down from the end stays at the last card.
  async padGrid() {
    await show(shell, '/search');
    await until(() => $('.game-grid .game-card'));
    $('.game-grid .game-card').focus();
    window.dispatchEvent(new Event('gamepadconnected'));
    const seen = [];
    let presses = 0;
    for (let before = null; before !== document.activeElement && presses < 100; presses++) {
      before = document.activeElement;
      await pad(7);
      seen.push(focusedCard());
    }
    await pad(6);
    const back = focusedCard();
    return { presses, allInView: seen.every((s) => s.inView), last: seen.at(-1), back };
  },

  // The last row of the grid: reached by End, and by the arrows from a few rows above it; each time
  // it shows whole, and so it does scrolled to by the engine's own scrollIntoView.
  async lastRow() {
    await show(shell, '/search');
    await until(() => $('.game-grid .game-card'));
    $('.game-grid .game-card').focus();
    await key('End');
    const byEnd = focusedCard();
    for (let i = 0; i < 4; i++) await key('ArrowUp');
    const up = focusedCard();
    for (let i = 0; i < 4; i++) await key('ArrowDown');
    const byArrows = focusedCard();
    $('main').scrollTo({ top: 0, behavior: 'instant' });
    await settledHere();
    const last = () => $$('.game-grid .game-card').find((c) => indexOf(c) === 305);
    $('main').scrollTo({ top: $('main').scrollHeight, behavior: 'instant' });
    await settledHere();
    last().scrollIntoView({ block: 'nearest' });
    await settledHere();
    return { byEnd, up, byArrows, byScroll: { index: indexOf(last()), inView: within(last(), $('main')) } };
  },

  // A store row wider than the window: right to the card past its edge; Tab stops per row.
  async row() {
    await show(shell, '/store');
    const row = await until(() => $$('.game-row__cards').find((r) => r.scrollWidth > r.clientWidth + 300));
    const cards = [...row.querySelectorAll('.game-card')];
    cards[0].focus();
    const moves = [];
    for (let i = 1; i < 8; i++) {
      await key('ArrowRight');
      moves.push({ index: cards.indexOf(document.activeElement), inView: within(document.activeElement, row) });
    }
    const stops = $$('.game-row__cards').map((r) => [...r.querySelectorAll('.game-card')].filter((c) => c.tabIndex >= 0).length);
    return { moves, stops };
  },
};

const out = {};
try {
  shell = installSampleShell({ reduceMotion: params.get('motion') === 'reduce' });
  const long = games.concat(many.slice(0, 32));
  shell.route('GET', '/api/launcher/home', reply(200, { gameOfWeek: games[0], staffPicks: games.slice(1, 4), desktop: [], browser: [], newReleases: long }));
  const invoke = shell.page.invoke;
  shell.page.invoke = (command, args = {}) =>
    command === 'api' && String(args.path).startsWith('/api/launcher/catalog')
      ? Promise.resolve(reply(200, { games: many, total: many.length, genres: [] }))
      : invoke(command, args);
  location.hash = '#/store';
  await import('../../src/main.jsx');
  await settled(shell);
  Object.assign(out, await checks[params.get('check')]());
} catch (err) {
  out.error = String(err?.stack ?? err);
}
document.getElementById('result').textContent = JSON.stringify(out);
