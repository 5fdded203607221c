// A focused control that is replaced or disabled hands the focus on, to the control that took its
// place or else to the nearest control of its card, row or panel; it never falls to the body.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { installFakeShell, reply, fail, deferred, defaultCommands } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details, record, installedMap } from './games.js';
import { useBoxLayout, restoreLayout } from './layout.js';
import { typeInto } from './render.js';

const slug = 'moon-runner';
const user = { id: 'u1', displayName: 'Nova', username: 'nova', online: false, avatarUrl: '', avatarColor: '#123' };
const lists = (extra = {}) => ({ friends: [], incoming: [], outgoing: [], activity: [], ...extra });
const job = (phase, extra = {}) => ({ slug, phase, received: 10, total: 100, bytesPerSec: 5, message: '', ...extra });

beforeAll(() => useBoxLayout('0,0,10,10'));
afterAll(restoreLayout);

async function open(hash, { commands = {}, api = {}, installed = [], progress = null, paused = 0, update = false } = {}) {
  const shell = installFakeShell({
    commands,
    api: { [`GET /api/launcher/games/${slug}`]: reply(200, details(slug)), ...api },
  });
  const page = await loadFrame({ hash });
  page.state.installedGames.value = installedMap(installed);
  page.state.settingsState.value = defaultCommands().settings_get;
  if (progress) page.state.installProgress.value = new Map([[slug, progress]]);
  if (paused) page.state.pausedDownloads.value = new Map([[slug, paused]]);
  // An update whose download never ends.
  if (update) page.state.pendingAppUpdate.value = { version: '9.9.9', install: () => new Promise(() => {}) };
  if (commands.auth_status) await page.refreshAuth();
  const root = page.mount(page.ui.AppShell).container;
  (await import('../src/input/index.js')).installInputHandlers();
  await tick();
  return { shell, page, root };
}

const byText = (root, selector, label) => [...root.querySelectorAll(selector)].find((el) => textOf(el) === label) ?? null;
const setJob = (page, p) => {
  page.state.installProgress.value = new Map([[slug, p]]);
};

// [what, route, options, the control focused first, what happens, the control that has the focus after]
const cases = [
  [
    'Install on the game page becomes the bar of a download',
    `#/game/${slug}`,
    {},
    (root) => root.querySelector('.install__btn--install'),
    ({ page }) => setJob(page, job('downloading')),
    (root) => root.querySelector('.install__pause'),
  ],
  [
    'Install on the game page becomes a queued bar: the bar holds the focus, never the wishlist heart',
    `#/game/${slug}`,
    {},
    (root) => root.querySelector('.install__btn--install'),
    ({ root }) => root.querySelector('.install__btn--install').click(),
    (root) => root.querySelector('.install__bar'),
  ],
  [
    'the queued bar that held the focus hands it to Pause once the download runs',
    `#/game/${slug}`,
    {},
    (root) => root.querySelector('.install__btn--install'),
    async ({ root, page }) => {
      root.querySelector('.install__btn--install').click();
      await tick();
      setJob(page, job('downloading'));
    },
    (root) => root.querySelector('.install__pause'),
  ],
  [
    'Resume on the game page: the bar, then Pause',
    `#/game/${slug}`,
    { progress: job('paused') },
    (root) => root.querySelector('.install__btn--resume'),
    async ({ root, page }) => {
      root.querySelector('.install__btn--resume').click();
      await tick();
      expect(document.activeElement).toBe(root.querySelector('.install__bar'));
      setJob(page, job('downloading'));
    },
    (root) => root.querySelector('.install__pause'),
  ],
  [
    'Install followed to its end: Play takes the place of the bar',
    `#/game/${slug}`,
    {},
    (root) => root.querySelector('.install__btn--install'),
    async ({ root, page }) => {
      root.querySelector('.install__btn--install').click();
      await tick();
      setJob(page, job('downloading'));
      await tick();
      page.state.installedGames.value = installedMap([record(slug)]);
      setJob(page, job('done'));
    },
    (root) => root.querySelector('.install__btn--play'),
  ],
  [
    'Install that fails: Resume takes the place of the bar',
    `#/game/${slug}`,
    {},
    (root) => root.querySelector('.install__btn--install'),
    async ({ root, page }) => {
      root.querySelector('.install__btn--install').click();
      await tick();
      page.state.pausedDownloads.value = new Map([[slug, 10]]);
      setJob(page, job('error', { message: 'checksum mismatch' }));
    },
    (root) => root.querySelector('.install__btn--resume'),
  ],
  [
    'Pause on the game page becomes Resume',
    `#/game/${slug}`,
    { progress: job('downloading') },
    (root) => root.querySelector('.install__pause'),
    ({ page }) => setJob(page, job('paused')),
    (root) => root.querySelector('.install__btn--resume'),
  ],
  [
    'Pause on Downloads becomes Resume',
    '#/downloads',
    { progress: job('downloading') },
    (root) => byText(root, '.dl-row button', '❚❚ Pause'),
    ({ page }) => setJob(page, job('paused')),
    (root) => byText(root, '.dl-row button', '⏵ Resume'),
  ],
  [
    'Resume on Downloads: the place of Pause holds the focus while the job starts, never ✕',
    '#/downloads',
    { progress: job('paused') },
    (root) => byText(root, '.dl-row button', '⏵ Resume'),
    ({ root }) => byText(root, '.dl-row button', '⏵ Resume').click(),
    (root) => root.querySelector('.dl-row__hold'),
  ],
  [
    'Resume on Downloads: Pause takes the focus once the download runs',
    '#/downloads',
    { progress: job('paused') },
    (root) => byText(root, '.dl-row button', '⏵ Resume'),
    async ({ root, page }) => {
      byText(root, '.dl-row button', '⏵ Resume').click();
      await tick();
      setJob(page, job('downloading'));
    },
    (root) => byText(root, '.dl-row button', '❚❚ Pause'),
  ],
  [
    'Resume on a download left from an earlier run: its row stays, and Pause takes the focus',
    '#/downloads',
    { paused: 10 },
    (root) => byText(root, '.dl-row--partial button', '⏵ Resume'),
    async ({ root, page }) => {
      byText(root, '.dl-row button', '⏵ Resume').click();
      await tick();
      expect(document.activeElement).toBe(root.querySelector('.dl-row__hold'));
      setJob(page, job('downloading'));
    },
    (root) => byText(root, '.dl-row button', '❚❚ Pause'),
  ],
  [
    'Pause on Downloads when the download ends: the place of Pause holds the focus while it is verified',
    '#/downloads',
    { progress: job('downloading') },
    (root) => byText(root, '.dl-row button', '❚❚ Pause'),
    ({ page }) => setJob(page, job('verifying')),
    (root) => root.querySelector('.dl-row__hold'),
  ],
  [
    'Play becomes "● Playing": it keeps the focus, never the wishlist heart',
    `#/game/${slug}`,
    { installed: [record(slug)] },
    (root) => root.querySelector('.install__btn--play'),
    ({ page }) => {
      page.state.runningGames.value = new Set([slug]);
    },
    (root) => root.querySelector('.install__btn--running'),
  ],
  [
    'Play again when the game ends',
    `#/game/${slug}`,
    { installed: [record(slug)] },
    (root) => root.querySelector('.install__btn--play'),
    async ({ page }) => {
      page.state.runningGames.value = new Set([slug]);
      await tick();
      page.state.runningGames.value = new Set();
    },
    (root) => root.querySelector('.install__btn--play'),
  ],
  [
    'Restart on the update banner keeps the focus while the update downloads, never Later',
    '#/settings',
    { update: true },
    (root) => root.querySelector('.update-banner__restart'),
    ({ root }) => root.querySelector('.update-banner__restart').click(),
    (root) => root.querySelector('.update-banner__restart'),
  ],
  [
    'Uninstall confirmed: the installed card goes',
    `#/game/${slug}`,
    { installed: [record(slug)] },
    (root) => byText(root, '.installed-card button', '🗑 Uninstall'),
    async ({ root }) => {
      byText(root, '.installed-card button', '🗑 Uninstall').click();
      await tick();
      root.querySelector('.dialog .btn--danger').click();
    },
    (root) => root.querySelector('.install__btn--install'),
  ],
  [
    'Accept on a friend request: the request goes',
    '#/friends',
    {
      commands: { auth_status: true },
      api: {
        'GET /api/launcher/friends': (_, shell) =>
          reply(200, shell.callsOf('api').some((c) => c.method === 'POST') ? lists({ friends: [user] }) : lists({ incoming: [user] })),
        'POST /api/launcher/friends': reply(200, { ok: true }),
      },
    },
    (root) => byText(root, '.panel--requests button', 'Accept'),
    ({ root }) => byText(root, '.panel--requests button', 'Accept').click(),
    (root) => root.querySelector('.friends__body .people-search__input'),
  ],
  [
    'Accept with the activity full of game links: the people search, never a game link',
    '#/friends',
    {
      commands: { auth_status: true },
      api: {
        'GET /api/launcher/friends': (_, shell) => {
          const activity = [{ user, type: 'PLAY', game: { slug, title: 'Moon Runner' }, seconds: 60, at: 1 }];
          return reply(200, shell.callsOf('api').some((c) => c.method === 'POST') ? lists({ friends: [user], activity }) : lists({ incoming: [user], activity }));
        },
        'POST /api/launcher/friends': reply(200, { ok: true }),
      },
    },
    (root) => byText(root, '.panel--requests button', 'Accept'),
    ({ root }) => byText(root, '.panel--requests button', 'Accept').click(),
    (root) => root.querySelector('.friends__body .people-search__input'),
  ],
  [
    'Sign-in Retry goes while the code is asked for: the code holds the focus, never "Create one ↗"',
    '#/login',
    {
      commands: {
        auth_start: (_, shell) =>
          shell.callsOf('auth_start').length === 1
            ? fail('offline')
            : { device_code: 'd', user_code: 'AB-CD', verification_uri_complete: 'https://x/y', expires_in: 600, interval: 5 },
      },
    },
    (root) => root.querySelector('.login__retry'),
    ({ root }) => root.querySelector('.login__retry').click(),
    (root) => root.querySelector('.login__code'),
  ],
  [
    'Sign-in Retry that fails again: Retry comes back focused',
    '#/login',
    { commands: { auth_start: () => fail('offline') } },
    (root) => root.querySelector('.login__retry'),
    ({ root }) => root.querySelector('.login__retry').click(),
    (root) => root.querySelector('.login__retry'),
  ],
  [
    '♡ while signed out opens the sign-in screen with the focus on its code, never "Create one ↗"',
    `#/game/${slug}`,
    { commands: { auth_start: () => new Promise(() => {}) } },
    (root) => root.querySelector('.wish'),
    ({ root }) => root.querySelector('.wish').click(),
    (root) => root.querySelector('.login__code--placeholder'),
  ],
  [
    '✕ on the last Downloads row: the Downloads link of the sidebar, never a window button',
    '#/downloads',
    { progress: job('paused') },
    (root) => byText(root, '.dl-row button', '✕'),
    ({ page }) => setJob(page, job('cancelled')),
    (root) => root.querySelector('.sidebar__link--current'),
  ],
];

describe('the focus is handed on, never dropped', () => {
  it.each(cases)('%s', async (_what, hash, options, from, act, want) => {
    const opened = await open(hash, options);
    const first = from(opened.root);
    expect(first).not.toBe(null);
    first.focus();
    await act(opened);
    await tick();
    const expected = want(opened.root);
    expect(expected).not.toBe(null);
    expect(document.activeElement).toBe(expected);
  });

  describe('a people search result acted on keeps the focus, never handing it to the next person', () => {
    const other = { ...user, id: 'u2', displayName: 'Orion', username: 'orion' };
    // [what, the lists before, after the action, the control acted on, what has the focus after]
    const searches = [
      ['"＋" becomes "Request sent"', lists(), lists({ outgoing: [user] }), '＋', (root) => root.querySelector('.panel--search .person__note')],
      [
        'Accept makes a friend, with no control left in the row',
        lists({ incoming: [user] }),
        lists({ friends: [user] }),
        'Accept',
        (root) => root.querySelector('.panel--search .person'),
      ],
    ];
    it.each(searches)('%s', async (_what, before, after, label, want) => {
      const { root } = await open('#/friends', {
        commands: { auth_status: true },
        api: {
          'GET /api/launcher/friends': (_, shell) => reply(200, shell.callsOf('api').some((c) => c.method === 'POST') ? after : before),
          'POST /api/launcher/friends': reply(200, { ok: true }),
          'GET /api/launcher/users?q=no': reply(200, { users: [user, other] }),
        },
      });
      typeInto(root.querySelector('.people-search__input'), 'no');
      await tick(250);
      const control = byText(root, '.panel--search .person button', label);
      expect(control).not.toBe(null);
      control.focus();
      control.click();
      await tick();
      expect(control.isConnected).toBe(false);
      expect(document.activeElement).toBe(want(root));
    });
  });

  it('Decline with a request below: the next request’s Decline, where the used one stood, never its Accept', async () => {
    const next = { ...user, id: 'u2', displayName: 'Orion', username: 'orion' };
    const { root } = await open('#/friends', {
      commands: { auth_status: true },
      api: {
        'GET /api/launcher/friends': (_, shell) =>
          reply(200, shell.callsOf('api').some((c) => c.method === 'POST') ? lists({ incoming: [next] }) : lists({ incoming: [user, next] })),
        'POST /api/launcher/friends': reply(200, { ok: true }),
      },
    });
    const buttons = () => [...root.querySelectorAll('.panel--requests button')];
    const [, decline, nextAccept, nextDecline] = buttons();
    // The rows' buttons side by side; the second row moves up into the first one's place.
    decline.setAttribute('data-rect', '100,0,10,10');
    nextAccept.setAttribute('data-rect', '0,0,10,10');
    nextDecline.setAttribute('data-rect', '100,0,10,10');
    decline.focus();
    decline.click();
    await tick();
    expect(buttons()).toEqual([nextAccept, nextDecline]);
    expect(document.activeElement).toBe(nextDecline);
  });

  it('Check for updates keeps the focus while it checks, and a second Enter starts no second check', async () => {
    const check = deferred();
    const { root, shell } = await open('#/settings', { commands: { 'plugin:updater|check': () => check.promise } });
    const button = root.querySelector('.version__check');
    button.focus();
    button.click();
    await tick();
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(document.activeElement).toBe(button);
    button.click();
    await tick();
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1);
    check.resolve(null);
    await tick();
    expect(document.activeElement).toBe(button);
  });

  it('a control the user simply leaves keeps nothing focused', async () => {
    const { root } = await open(`#/game/${slug}`);
    const heart = root.querySelector('.wish');
    heart.focus();
    heart.blur();
    await tick();
    expect(document.activeElement).toBe(document.body);
  });
});
