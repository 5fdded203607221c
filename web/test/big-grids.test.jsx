// Grids of thousands of cards (search and library): built a window of rows at a time, yet the
// total, the arrow keys and the scrolling still see the whole list.
import { describe, it, expect, beforeAll, afterAll, beforeEach, afterEach } from 'vitest';
import { installFakeShell, reply, settle } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { summary } from './games.js';
import { removePageListeners } from './page.js';

// A stand-in layout of the content area (800 px high) with a grid of 4 columns of 230 × 200 px
// cards, 22 px apart, whose first row lies 300 px below the area's top; a card's box follows from
// its place in the whole list (its slug "game-{i}") and the area's scroll position, as a browser
// would place it when the rows left out are padded right.
const view = { height: 800, gridTop: 300, cols: 4, width: 230, height1: 200, gap: 22 };
const rowStep = view.height1 + view.gap;
let scrollTop = 0;
const measured = Element.prototype.getBoundingClientRect;
const scrolled = Element.prototype.scrollIntoView;
const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} });
const indexOf = (el) => Number(/game-(\d+)$/.exec(el.getAttribute('href') ?? '')?.[1] ?? -1);
const cardTop = (i) => view.gridTop + Math.floor(i / view.cols) * rowStep;
const scroller = () => document.querySelector('main');
function scrollTo(top) {
  scrollTop = Math.max(0, top);
  scroller().dispatchEvent(new Event('scroll'));
}

beforeAll(() => {
  Element.prototype.getBoundingClientRect = function () {
    if (this.tagName === 'MAIN') return rect(0, 0, 1000, view.height);
    if (this.classList.contains('game-grid')) return rect(0, view.gridTop - scrollTop, 1000, 100);
    if (this.classList.contains('game-card')) {
      const i = indexOf(this);
      return rect((i % view.cols) * (view.width + view.gap), cardTop(i) - scrollTop, view.width, view.height1);
    }
    return rect(0, 0, 0, 0);
  };
  // "nearest": a card below the area ends at its bottom, one above starts at its top.
  Element.prototype.scrollIntoView = function () {
    if (!this.classList.contains('game-card')) return;
    const top = cardTop(indexOf(this));
    if (top < scrollTop) scrollTo(top);
    else if (top + view.height1 > scrollTop + view.height) scrollTo(top + view.height1 - view.height);
  };
});
afterAll(() => {
  Element.prototype.getBoundingClientRect = measured;
  Element.prototype.scrollIntoView = scrolled;
});
afterEach(() => {
  removePageListeners();
  scrollTop = 0;
});

const many = (n) => Array.from({ length: n }, (_, i) => summary(`game-${i}`));
const built = (root) => [...root.querySelectorAll('.game-grid > .game-card')].map(indexOf);

async function open(hash, api) {
  installFakeShell({ api });
  const page = await loadFrame({ hash });
  page.state.signedIn.value = true;
  (await import('../src/input/index.js')).installInputHandlers();
  const root = page.mount(page.ui.AppShell).container;
  await tick();
  await filled(root);
  return { page, root };
}

// The first cards come a step per task: the grid is at rest once a whole tick adds none.
async function filled(root) {
  for (let seen = built(root).length; ; ) {
    await tick();
    const now = built(root).length;
    if (now === seen) return;
    seen = now;
  }
}
const openSearch = (games, total = games.length) => open('#/search', { 'GET /api/launcher/catalog?': reply(200, { games, total, genres: [] }) });

// A key, then the scroll it caused and the rows that scroll builds.
async function press(key) {
  document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  await settle();
  await new Promise((resolve) => setTimeout(resolve, 0));
  await settle();
}
const focusedIndex = () => indexOf(document.activeElement);

describe('the first cards of a long list', () => {
  // Frames and posted messages, held here and run one at a time, each as a task of its own.
  let queued;
  const saved = {};
  beforeEach(() => {
    queued = [];
    for (const name of ['MessageChannel', 'requestAnimationFrame', 'cancelAnimationFrame']) saved[name] = globalThis[name];
    globalThis.MessageChannel = class {
      constructor() {
        const port1 = { onmessage: null, close() {} };
        this.port1 = port1;
        this.port2 = { postMessage: (data) => queued.push({ run: () => port1.onmessage?.({ data }) }) };
      }
    };
    globalThis.requestAnimationFrame = (callback) => queued.push({ run: () => callback(performance.now()) });
    globalThis.cancelAnimationFrame = (id) => {
      if (queued[id - 1]) queued[id - 1].run = () => {};
    };
  });
  afterEach(() => Object.assign(globalThis, saved));

  it('come after the answer’s task, a step per task, and end as the same cards in list order', async () => {
    const { stepCards } = await import('../src/components/CardGrid.jsx');
    installFakeShell({ api: { 'GET /api/launcher/catalog?': reply(200, { games: many(3000), total: 3000, genres: [] }) } });
    const page = await loadFrame({ hash: '#/search' });
    page.state.signedIn.value = true;
    const root = page.mount(page.ui.AppShell).container;
    // The answer shown by the tasks it came in: the total, no card yet.
    while (!root.querySelector('.search__total')) await new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    expect(textOf(root.querySelector('.search__total'))).toBe('3000 results');
    expect(built(root)).toEqual([]);
    let steps = 0;
    for (let at = 0, before = 0; at < queued.length; at++) {
      queued[at].run();
      await settle();
      const now = built(root);
      expect(now.length - before).toBeLessThanOrEqual(stepCards());
      expect(now).toEqual(now.map((_, k) => k));
      if (now.length > before) steps++;
      before = now.length;
    }
    expect(steps).toBeGreaterThan(1);
    // The rows the 800 px area shows below the grid's top, and three rows to spare.
    const rows = Math.ceil((view.height - view.gridTop) / rowStep) + 1 + 3;
    expect(built(root)).toEqual(Array.from({ length: rows * view.cols }, (_, k) => k));
    const grid = root.querySelector('.game-grid');
    expect(parseFloat(grid.style.paddingBottom)).toBe((Math.ceil(3000 / view.cols) - rows) * rowStep);
  });
});

describe('a grid of thousands of cards', () => {
  it('shows the total and builds only the rows around the visible part, in list order', async () => {
    const { root } = await openSearch(many(3000));
    expect(textOf(root.querySelector('.search__total'))).toBe('3000 results');
    const first = built(root);
    expect(first[0]).toBe(0);
    expect(first).toEqual(first.map((_, k) => k));
    // The rows the 800 px area shows (the grid starts 300 px down), with rows to spare below.
    expect(first.length).toBeGreaterThanOrEqual(view.cols * 3);
    expect(first.length).toBeLessThan(200);

    scrollTo(cardTop(2000));
    await tick();
    const later = built(root);
    expect(later).toContain(2000);
    expect(later).toContain(2000 + view.cols * 3);
    expect(later).not.toContain(0);
    expect(later.length).toBeLessThan(200);
    // The rows left out stand in as padding: the first card built sits where its row belongs.
    const grid = root.querySelector('.game-grid');
    expect(parseFloat(grid.style.paddingTop)).toBe((later[0] / view.cols) * rowStep);
    const rows = Math.ceil(3000 / view.cols);
    const lastRow = Math.floor(later.at(-1) / view.cols);
    expect(parseFloat(grid.style.paddingBottom)).toBe((rows - 1 - lastRow) * rowStep);

    scrollTo(cardTop(2999));
    await tick();
    expect(built(root)).toContain(2999);
  });

  it('the arrow keys reach every card, row by row down the grid and back up', async () => {
    // 21 rows: several times what the area shows.
    const n = 83;
    const { root } = await openSearch(many(n));
    root.querySelector('.game-grid > .game-card').focus();
    const seen = new Set([focusedIndex()]);
    // Along each row, then down to the next one; the last row is a short one.
    for (let row = 0; row * view.cols < n; row++) {
      const rowEnd = Math.min(n, (row + 1) * view.cols) - 1;
      const forward = row % 2 === 0;
      for (let k = 0; k < rowEnd - row * view.cols; k++) {
        await press(forward ? 'ArrowRight' : 'ArrowLeft');
        seen.add(focusedIndex());
      }
      if ((row + 1) * view.cols < n) {
        await press('ArrowDown');
        seen.add(focusedIndex());
        expect(focusedIndex()).toBeGreaterThanOrEqual((row + 1) * view.cols);
      }
    }
    expect(seen.size).toBe(n);
    expect(Math.min(...seen)).toBe(0);
    expect(Math.max(...seen)).toBe(n - 1);
    for (let row = Math.floor((n - 1) / view.cols); row > 0; row--) await press('ArrowUp');
    expect(Math.floor(focusedIndex() / view.cols)).toBe(0);
  }, 60000);

  it('a new, shorter answer shows its own cards from its first', async () => {
    const { root } = await openSearch(many(3000));
    scrollTo(cardTop(2400));
    await tick();
    window.location.hash = '#/search?q=x';
    scrollTo(0);
    // Every catalogue answer is the same list here; a shorter one replaces it.
    const invoke = window.__shell.invoke;
    window.__shell.invoke = (command, args) =>
      command === 'api' && args.path.startsWith('/api/launcher/catalog?q=') ? Promise.resolve(reply(200, { games: many(5), total: 5 })) : invoke(command, args);
    await tick();
    await tick();
    expect(built(root)).toEqual([0, 1, 2, 3, 4]);
    expect(textOf(root.querySelector('.search__total'))).toBe('5 results');
  });

  it('the library’s owned games are windowed the same way, with their sub-lines', async () => {
    const owned = many(2000).map((g, i) => ({ ...g, playtimeSeconds: i === 0 ? 7200 : 0 }));
    const { root } = await open('#/library?tab=owned', { 'GET /api/launcher/library': reply(200, { owned, wishlist: [] }) });
    const first = built(root);
    expect(first[0]).toBe(0);
    expect(first.length).toBeLessThan(200);
    expect(textOf(root.querySelector('.game-grid .game-card__sub'))).toBe('2.0 h');
    scrollTo(cardTop(1999));
    await tick();
    expect(built(root)).toContain(1999);
  });
});
