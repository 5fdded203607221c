// The player page in a real browser with a real game frame: the fake shell answers the page's
// commands, the game page (test/browser/game.html) talks to the bridge, and what everyone saw is
// written into #result.
import { installFakeShell, reply } from '../fake-shell.js';

const params = new URLSearchParams(location.search);
const gameUrl = new URL('./game.html', location.href).href;
const slug = params.get('slug') ?? 'moon';
const achievements = [{ id: 'a1', name: 'First', points: 10 }];

const shell = installFakeShell({
  label: 'player',
  commands: { auth_status: true },
  api: {
    'GET /api/launcher/me': reply(200, { user: { username: 'ada' }, unread: 0 }),
    'GET /api/launcher/games/moon': reply(200, { achievements }),
    'POST /api/launcher/achievements/unlock': reply(200, { newlyUnlocked: false }),
  },
});

// The two frames ask once the bridge listens and the sign-in check is done, so that the replies
// cannot depend on how soon the page got there: the other frame first, then the game; the other
// frame reports once the game's exchange is over.
const loaded = new Set();
let bridgeListens = false;
const { currentUser } = await import('../../src/state.js');
const gameFrame = () => document.querySelector('[data-testid="player-frame"]')?.contentWindow;
const otherFrame = () => document.getElementById('other').contentWindow;
let started = false;
function startWhenReady() {
  if (started || !bridgeListens || !currentUser.value || !loaded.has('game') || !loaded.has('other')) return;
  started = true;
  otherFrame().postMessage({ type: 'test:go' }, '*');
}
currentUser.subscribe(() => startWhenReady());

const logs = {};
window.addEventListener('message', (event) => {
  const { type, from } = event.data ?? {};
  if (type === 'test:loaded') {
    loaded.add(from);
    startWhenReady();
  } else if (type === 'test:asked') {
    gameFrame().postMessage({ type: 'test:go' }, '*');
  } else if (type === 'test:log') {
    logs[from] = event.data.seen;
    if (from === 'game') otherFrame().postMessage({ type: 'test:report' }, '*');
    if (logs.game && logs.other) {
      const result = { logs, api: shell.apiCalls(), frameSandbox: document.querySelector('[data-testid="player-frame"]')?.getAttribute('sandbox') };
      document.getElementById('result').textContent = JSON.stringify(result);
    }
  }
});

// The bridge's own listener is the next "message" listener the window gets.
const addListener = window.addEventListener;
window.addEventListener = function (type, ...rest) {
  addListener.call(this, type, ...rest);
  if (type !== 'message') return;
  window.addEventListener = addListener;
  bridgeListens = true;
  queueMicrotask(startWhenReady);
};

// Made here, so that its first message finds the listener above.
const other = document.createElement('iframe');
other.id = 'other';
other.src = new URL('./other-window.html', location.href).href;
document.getElementById('result').before(other);

location.hash = `#/player?slug=${encodeURIComponent(slug)}&url=${encodeURIComponent(gameUrl)}&gameId=g-7&title=Moon`;
await import('../../src/main.jsx');
