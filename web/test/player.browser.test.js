// @vitest-environment node
// The game bridge with a real frame in headless Chromium: a sandboxed game page and another frame.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';

let result;
let browser;

describe.skipIf(!chromiumPath)('game bridge in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    result = await browser.result('/test/browser/player.html');
  });
  afterAll(() => browser?.close());

  it('the game runs in an opaque origin and gets exactly the replies to its requests', () => {
    expect(result?.frameSandbox).toBe('allow-scripts allow-pointer-lock');
    expect(result.logs.game.reachesParent).toBe(false);
    expect(result.logs.game.replies).toEqual([
      { type: 'parlune:ready', loggedIn: true, username: 'ada' },
      { type: 'parlune:result', reqId: 7, ok: true, achievements: [{ id: 'a1', name: 'First', points: 10 }] },
      { type: 'parlune:result', reqId: 'z', ok: true, newlyUnlocked: false },
      { type: 'parlune:result', reqId: 8, ok: true, newlyUnlocked: false },
      { type: 'parlune:result', reqId: 9, ok: true, newlyUnlocked: false },
    ]);
  });

  it('sends the achievement as text and nothing for the ignored shapes', () => {
    const unlocks = result.api.filter((c) => c.path === '/api/launcher/achievements/unlock').map((c) => c.body);
    expect(unlocks).toEqual([
      { gameId: 'g-7', achievement: '' },
      { gameId: 'g-7', achievement: '' },
      { gameId: 'g-7', achievement: '12' },
    ]);
    expect(result.api.map((c) => c.path)).toEqual([
      '/api/launcher/me',
      '/api/launcher/games/moon',
      '/api/launcher/achievements/unlock',
      '/api/launcher/achievements/unlock',
      '/api/launcher/achievements/unlock',
    ]);
  });

  it('another frame posting the same requests gets no reply', () => {
    expect(result.logs.other).toEqual([]);
  });
});
