// Every control can be reached with the arrows from the controls around it, every control has a
// name that says what it does, and every text is in the page's language.
import { describe, it, expect, beforeEach, afterEach } from 'vitest';
import { installFakeShell, reply, settle } from './fake-shell.js';
import { loadPage, removePageListeners } from './page.js';
import { loadFrame, tick } from './screen.js';
import { useAttributeLayout, useBoxLayout, restoreLayout } from './layout.js';
import { details, record, summary } from './games.js';
import { typeInto } from './render.js';

const b = (id, rect, attrs = '') => `<button id="${id}" data-rect="${rect}" ${attrs}>${id}</button>`;

// Small layouts of the screens where the arrows used to jump over controls: [what, html, presses].
const layouts = [
  [
    'settings: Down from Sign out at the right of its card reaches the language and folder cards',
    `<main data-region><div class="settings">
      <section>${b('signout', '786,100,100,38')}</section>
      <section>${b('english', '290,200,90,38')}${b('czech', '385,200,90,38')}</section>
      <section>${b('change', '290,300,90,38')}${b('folder', '385,300,40,38')}</section>
      <section>
        <div>${b('switch1', '846,390,40,22')}</div><div>${b('switch2', '846,440,40,22')}</div><div>${b('switch3', '846,490,40,22')}</div>
      </section>
      <section>${b('check', '290,600,150,38')}</section>
    </div></main>`,
    [
      ['signout', 'ArrowDown', 'czech'],
      ['czech', 'ArrowDown', 'folder'],
      ['folder', 'ArrowDown', 'switch1'],
      ['switch3', 'ArrowDown', 'check'],
      ['check', 'ArrowUp', 'switch3'],
      ['switch1', 'ArrowUp', 'folder'],
      ['english', 'ArrowUp', 'signout'],
    ],
  ],
  [
    'friends: "＋" of a search result lies between the search field and the friends below it',
    `<main data-region><div class="friends__body">
      <div class="friends__main">
        <a id="game1" href="#/game/a" data-rect="300,200,80,20">a</a><a id="game2" href="#/game/b" data-rect="300,260,80,20">b</a>
      </div>
      <aside class="friends__side">
        <section><input id="people" data-rect="560,100,340,36"><div class="person">${b('add', '850,150,36,30')}</div></section>
        <section>${b('friend1', '560,220,340,50')}${b('friend2', '560,280,340,50')}</section>
      </aside>
    </div></main>`,
    [
      ['people', 'ArrowDown', 'add'],
      ['add', 'ArrowDown', 'friend1'],
      ['friend1', 'ArrowUp', 'add'],
      ['add', 'ArrowUp', 'people'],
      ['game1', 'ArrowDown', 'game2'],
    ],
  ],
  [
    'sign-in: Down from the title bar reaches "Open the browser again" first',
    `<header data-region>${b('search', '170,8,340,32')}${b('signin', '700,5,80,38')}</header>
    <nav data-region>${b('store', '0,60,232,40')}${b('library', '0,100,232,40')}</nav>
    <main data-region><div class="login">
      ${b('again', '486,380,200,38')}
      <footer><p>${b('create', '600,460,80,20')}</p>${b('offline', '486,500,200,38')}</footer>
    </div></main>`,
    [
      ['signin', 'ArrowDown', 'again'],
      ['again', 'ArrowDown', 'create'],
      ['create', 'ArrowDown', 'offline'],
      ['again', 'ArrowUp', 'signin'],
      ['store', 'ArrowDown', 'library'],
    ],
  ],
];

describe('the arrows reach every control', () => {
  beforeEach(useAttributeLayout);
  afterEach(() => {
    restoreLayout();
    removePageListeners();
  });

  it.each(layouts)('%s', async (_what, html, presses) => {
    installFakeShell();
    await loadPage({ hash: '#/settings' });
    (await import('../src/input/index.js')).installInputHandlers();
    document.body.innerHTML = html;
    for (const [from, key, to] of presses) {
      const el = document.getElementById(from);
      el.focus();
      el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      expect(document.activeElement?.id, `${from} ${key}`).toBe(to);
    }
  });
});

// The name assistive technology gives a control: its label, else its text, else its tooltip, else
// an input's placeholder.
function accessibleName(el) {
  const label = el.getAttribute('aria-label');
  if (label?.trim()) return label.trim();
  const text = (el.textContent ?? '').replace(/\s+/g, ' ').trim();
  if (text) return text;
  return (el.getAttribute('title') ?? el.getAttribute('placeholder') ?? '').trim();
}

const slug = 'moon-runner';
const person = (id, extra = {}) => ({ id, displayName: `Name ${id}`, username: id, online: true, avatarUrl: '', avatarColor: '#123', ...extra });
const me = { user: person('me', { profileUrl: 'https://parlune.test/u/me' }), unread: 3, achievements: 1, points: 5 };

function shellWithEverything() {
  const game = details(slug, {
    screenshots: ['https://cdn.test/1.png', 'https://cdn.test/2.png'],
    webUrl: 'https://play.parlune.test/moon',
    tags: ['Space'],
  });
  const other = summary('star-field');
  return installFakeShell({
    commands: {
      auth_status: true,
      installed_list: { installed: [record(slug)], paused: [{ slug: 'star-field', received: 10 }] },
      disk_usage: { libraryDir: '/g', diskBytes: 100, freeBytes: 50, gamesBytes: 10, downloadsBytes: 1, games: [{ slug, title: 'Moon Runner', sizeBytes: 10 }] },
      auth_start: { device_code: 'd', user_code: 'AB-CD', verification_uri_complete: 'https://x/y', expires_in: 600, interval: 5 },
    },
    api: {
      'GET /api/launcher/me': reply(200, me),
      [`GET /api/launcher/games/${slug}`]: reply(200, game),
      'GET /api/launcher/home': reply(200, { gameOfWeek: other, staffPicks: [other], desktop: [], browser: [], newReleases: [other] }),
      'GET /api/launcher/catalog?': reply(200, { games: [other], total: 1, genres: [{ id: 'Puzzle', ico: '🧩', cz: 'Hádanky' }] }),
      'GET /api/launcher/library': reply(200, { owned: [other], wishlist: [other] }),
      'GET /api/launcher/friends': reply(200, {
        friends: [person('f1')],
        incoming: [person('r1')],
        outgoing: [],
        activity: [{ user: person('f1'), type: 'PLAY', game: { slug, title: 'Moon Runner' }, seconds: 60, at: 0 }],
      }),
      'GET /api/launcher/notifications': reply(200, { notifications: [] }),
      'GET /api/launcher/users?q=na': reply(200, { users: [person('n1')] }),
    },
  });
}

/** Texts and labels of a page in Czech that are English texts of the dictionary. */
function englishIn(root, en, cz) {
  const english = new Set(Object.keys(en).filter((k) => en[k] !== cz[k] && /\p{L}{2}/u.test(en[k])).map((k) => en[k]));
  const found = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n.nodeValue);
  for (const el of root.querySelectorAll('[aria-label], [title], [placeholder]')) {
    found.push(el.getAttribute('aria-label'), el.getAttribute('title'), el.getAttribute('placeholder'));
  }
  return found
    .map((t) => (t ?? '').replace(/\s+/g, ' ').trim())
    .filter((t) => english.has(t) || [...english].some((e) => e.includes(' ') && t.includes(e)));
}

const routes = ['/store', '/search', `/game/${slug}`, '/library', '/library?tab=owned', '/friends', '/downloads', '/settings', '/login'];

describe('every control has a name and every text is in the page’s language', () => {
  beforeEach(() => useBoxLayout('0,0,10,10'));
  afterEach(restoreLayout);

  it.each(routes)('on %s, in both languages', async (route) => {
    for (const language of ['en-US', 'cs-CZ']) {
      shellWithEverything();
      const page = await loadFrame({ hash: `#${route}`, language });
      await page.startApp();
      const view = page.mount(page.ui.AppShell);
      await tick();
      const people = view.container.querySelector('.people-search__input');
      if (people) {
        typeInto(people, 'na');
        await tick(250);
      }
      page.state.installProgress.value = new Map([[slug, { slug, phase: 'downloading', received: 1, total: 2, bytesPerSec: 1, message: '' }]]);
      page.state.pendingAppUpdate.value = { version: '2.0.0', install: () => new Promise(() => {}) };
      await tick();
      const { focusableSelector } = await import('../src/input/index.js');
      const nameless = [...view.container.querySelectorAll(focusableSelector)]
        .filter((el) => !/[\p{L}\p{N}]/u.test(accessibleName(el)))
        .map((el) => el.outerHTML.slice(0, 120));
      expect(nameless, `${route} ${language}`).toEqual([]);
      if (language === 'cs-CZ') expect(englishIn(view.container, page.i18n.en, page.i18n.cz), route).toEqual([]);
      view.unmount();
      await settle();
    }
  });

  it('the game page’s platform stat is in Czech', async () => {
    shellWithEverything();
    const page = await loadFrame({ hash: `#/game/${slug}`, language: 'cs-CZ' });
    const view = page.mount(page.ui.AppShell);
    await tick();
    expect(view.container.querySelector('.stat--platform .stat__label').textContent).toBe('Platforma');
  });
});
