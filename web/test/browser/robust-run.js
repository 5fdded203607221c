// The whole page over the sample shell, then one measurement of what the browser draws, written
// into #result (JSON). Query keys: check (the name of a measurement below), route, lang, label.
import { installSampleShell, games, details } from './sample.js';
import { reply } from '../fake-shell.js';
import { settled, show, until, watchStartUp } from './signals.js';

const params = new URLSearchParams(location.search);
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const height = (el) => el.getBoundingClientRect().height;

const outline = () => {
  const el = document.activeElement;
  return { focused: el?.className ?? null, outline: getComputedStyle(el).outlineStyle };
};
const arrow = (key) => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

// One word longer than any box it is shown in.
const long = 'Unbreakable'.repeat(30);

/** Whether each element lies inside the box of its nearest ancestor matching `box`. */
function inside(selector, box) {
  return $$(selector).map((el) => {
    const r = el.getBoundingClientRect();
    const b = el.parentElement.closest(box).getBoundingClientRect();
    return { selector, left: r.left >= b.left - 0.5, right: r.right <= b.right + 0.5 };
  });
}

function contentScroll() {
  const main = $('main.content');
  return { scrollWidth: main.scrollWidth, clientWidth: main.clientWidth };
}

/** The characters of a text, one grapheme each, without white space. */
function graphemes(text) {
  return [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(text)].map((g) => g.segment).filter((g) => g.trim() !== '');
}

/**
 * Whether the browser has a glyph for `text` in `font`: drawn, it differs from a code point that no
 * font has, which comes out as the missing-glyph box.
 */
function drawable(text, font) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (t) => {
    ctx.clearRect(0, 0, 64, 64);
    ctx.font = font;
    ctx.fillStyle = '#fff';
    ctx.textBaseline = 'middle';
    ctx.fillText(t, 8, 32);
    return ctx.getImageData(0, 0, 64, 64).data.join(',');
  };
  return draw(text) !== draw('\u{10FFFD}');
}

/** The characters shown on the page now, by the font they are drawn in; text drawn as an icon is left out. */
function shownCharacters(found) {
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest('#result, .glyph') || !el.getClientRects().length) continue;
    const style = getComputedStyle(el);
    const font = `${style.fontWeight} 32px ${style.fontFamily}`;
    for (const g of graphemes(n.nodeValue)) found.add(`${font}\n${g}`);
  }
  for (const el of $$('[placeholder]')) {
    const style = getComputedStyle(el);
    for (const g of graphemes(el.placeholder)) found.add(`${style.fontWeight} 32px ${style.fontFamily}\n${g}`);
  }
}

const prepare = {
  glyphs(shell) {
    shell.route('GET', '/api/launcher/users?q=zz', reply(200, { users: [{ id: 'z1', displayName: 'Zed Zulu', username: 'zed', online: false, avatarUrl: '', avatarColor: '#333' }] }));
  },
  overflow(shell) {
    const game = { ...games[0], title: long, genre: long, tagline: long, studio: long, price: long, free: false };
    shell.route('GET', '/api/launcher/home', reply(200, { gameOfWeek: game, staffPicks: [game], desktop: [], browser: [], newReleases: [game] }));
    const d = details(game.slug);
    shell.route('GET', `/api/launcher/games/${game.slug}`, reply(200, {
      ...d,
      ...game,
      description: long,
      tags: [long, 'Short'],
      achievements: d.achievements.map((a) => ({ ...a, name: long, description: long })),
      reviews: [{ user: { displayName: long }, rating: 3, body: long }],
      version: long,
    }));
  },
};

const checks = {
  // Every character every screen shows (both windows, both languages) has a glyph.
  async glyphs(shell) {
    const found = new Set();
    await document.fonts.ready;
    if (params.get('label') === 'player') {
      shownCharacters(found);
    } else {
      shell.emit('install-progress', { slug: 'star-courier', phase: 'downloading', received: 340000, total: 812646, bytesPerSec: 1000, message: '' });
      shell.emit('install-progress', { slug: 'garden-of-bits', phase: 'error', received: 0, total: 0, bytesPerSec: 0, message: 'Checksum mismatch' });
      for (const route of ['/store', '/search', '/game/moon-run', '/game/deep-signal', '/library', '/library?tab=owned', '/library?tab=wishlist', '/friends', '/downloads', '/settings', '/login']) {
        await show(shell, route);
        if (route === '/friends') {
          const field = $('.people-search__input');
          field.value = 'zz';
          field.dispatchEvent(new Event('input', { bubbles: true }));
          // The search asks a moment after the last keystroke.
          await until(() => $$('.panel--search .person').some((el) => el.textContent.includes('Zed Zulu')));
          await settled(shell);
        }
        shownCharacters(found);
      }
      const state = await import('../../src/state.js');
      state.paletteOpen.value = true;
      await until(() => $('.palette'));
      await settled(shell);
      shownCharacters(found);
    }
    await document.fonts.ready;
    const missing = [...found].filter((key) => {
      const [font, text] = key.split('\n');
      return !drawable(text, font);
    }).map((key) => key.split('\n')[1]);
    return { checked: found.size, missing: [...new Set(missing)] };
  },

  // Platform texts without a break point stay inside their boxes.
  async overflow(shell) {
    await show(shell, '/store');
    const store = {
      scroll: contentScroll(),
      boxes: [...inside('.hero__chips .chip', '.hero'), ...inside('.hero__title', '.hero'), ...inside('.hero__tagline', '.hero')],
    };
    await show(shell, '/game/moon-run');
    const game = {
      scroll: contentScroll(),
      boxes: [
        ...inside('.game-hero__chips .chip', '.game-hero'),
        ...inside('.game-hero__title', '.game-hero'),
        ...inside('.game-hero__by', '.game-hero'),
        ...inside('.tags .chip', '.panel'),
        ...inside('.panel--about p', '.panel'),
        ...inside('.ach__name', '.ach'),
        ...inside('.review__body', '.panel'),
        ...inside('.stat', '.game__stats'),
      ],
    };
    return { store, game };
  },

  // The ring after focus moved by the arrows once the pointer had set the focus, and none for the
  // pointer's own focus. A click leaves the engine counting the focus as not visible; focusVisible
  // false puts it in that state, as untrusted events cannot.
  async focus() {
    const [first, second] = $$('.game-card');
    const press = (el) => {
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      el.focus({ focusVisible: false });
    };
    press(first);
    const pointer = outline();
    arrow('ArrowRight');
    const keys = outline();
    press(second);
    const pointerAgain = outline();
    arrow('ArrowLeft');
    const keysAgain = outline();
    return { pointer, keys, pointerAgain, keysAgain, second: second.className };
  },

  // The item the arrow keys select in a palette list longer than its box is scrolled into sight.
  async palette(shell) {
    const state = await import('../../src/state.js');
    state.paletteOpen.value = true;
    const input = await until(() => $('.palette__input'));
    input.value = 'e';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    // The catalogue's answer comes a moment after the last keystroke; it lists a game not installed.
    await until(() => $$('.palette__item').some((el) => el.textContent.includes('Garden of Bits')));
    await settled(shell);
    const list = $('.palette__list');
    const count = $$('.palette__item').length;
    const seen = [];
    const step = async (key) => {
      const before = $('.palette__item--selected');
      input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      // Moved, and brought into sight in the same update.
      const selected = await until(() => {
        const now = $('.palette__item--selected');
        return now !== before && now;
      });
      const r = selected.getBoundingClientRect();
      const b = list.getBoundingClientRect();
      seen.push(r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5);
    };
    for (let i = 1; i < count; i++) await step('ArrowDown');
    for (let i = 1; i < count; i++) await step('ArrowUp');
    return { items: count, overflows: list.scrollHeight > list.clientHeight, seen };
  },

  // The fill of every kind of bar is as high as its track.
  async bars(shell) {
    shell.emit('install-progress', { slug: 'star-courier', phase: 'downloading', received: 510000, total: 879000, bytesPerSec: 1000, message: '' });
    await show(shell, '/downloads');
    const downloads = $$('.dl-row .bar').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    await show(shell, '/game/moon-run');
    const achievements = $$('.ach .bar').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    const progress = $$('.bar--progress').map((bar) => ({ track: height(bar), fill: height(bar.querySelector('.bar__fill')) }));
    return { downloads, achievements, progress };
  },
};

const out = {};
try {
  if (params.get('lang')) Object.defineProperty(navigator, 'language', { value: params.get('lang') });
  const label = params.get('label') ?? 'main';
  const shell = installSampleShell({ reduceMotion: true, label });
  prepare[params.get('check')]?.(shell);
  location.hash = `#${params.get('route') ?? '/store'}`;
  // The player window runs no start-up sequence.
  const startUp = label === 'player' ? { done: Promise.resolve() } : await watchStartUp();
  await import('../../src/main.jsx');
  await startUp.done;
  await settled(shell);
  // Geometry without motion, so that no box is caught on its way in.
  const still = document.createElement('style');
  still.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
  document.head.append(still);
  Object.assign(out, await checks[params.get('check')](shell));
} catch (err) {
  out.error = String(err?.stack ?? err);
}
document.getElementById('result').textContent = JSON.stringify(out);
