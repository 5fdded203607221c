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

const logs = {};
window.addEventListener('message', (event) => {
  if (event.data?.type !== 'test:log') return;
  logs[event.data.from] = event.data.seen;
  if (logs.game && logs.other) {
    const result = { logs, api: shell.apiCalls(), frameSandbox: document.querySelector('[data-testid="player-frame"]')?.getAttribute('sandbox') };
    document.getElementById('result').textContent = encodeURIComponent(JSON.stringify(result));
  }
});

location.hash = `#/player?slug=${encodeURIComponent(slug)}&url=${encodeURIComponent(gameUrl)}&gameId=g-7&title=Moon`;
await import('../../src/main.jsx');
