// @vitest-environment node
// Screenshots of every screen at 1280 × 800 and 1100 × 800 (headless Chromium over the sample
// shell), kept as test artefacts in test-results/screens/ (or PARLUNE_SCREENSHOT_DIR) to be looked at.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumPath, startBrowser } from './chromium.js';

const dir = process.env.PARLUNE_SCREENSHOT_DIR || fileURLToPath(new URL('../test-results/screens/', import.meta.url));
const playerRoute = encodeURIComponent('/player?slug=moon-run&url=&gameId=id-moon-run&title=Moon Run');

// name → query of screens-run.js; reduce=1 so no shot catches a screen mid-animation.
const shots = {
  store: 'route=/store',
  'store-moving': 'route=/store&reduce=0',
  search: 'route=/search',
  game: 'route=/game/moon-run',
  'game-uninstall': 'route=/game/moon-run&dialog=1',
  library: 'route=/library',
  'library-owned': `route=${encodeURIComponent('/library?tab=owned')}`,
  friends: 'route=/friends',
  downloads: 'route=/downloads&progress=1',
  settings: 'route=/settings',
  login: 'route=/login&signedOut=1',
  palette: 'route=/store&palette=1',
  toasts: 'route=/store&toasts=1&offline=1',
  czech: 'route=/store&lang=cs-CZ',
  focus: 'route=/store&focus=.game-card',
  player: `route=${playerRoute}&toasts=1`,
};
const widths = [1280, 1100];

function pngSize(file) {
  const data = readFileSync(file);
  const signature = data.subarray(0, 8).toString('hex');
  return { signature, width: data.readUInt32BE(16), height: data.readUInt32BE(20), bytes: statSync(file).size };
}

let browser;
const made = {};

describe.skipIf(!chromiumPath)('screenshots', () => {
  beforeAll(async () => {
    mkdirSync(dir, { recursive: true });
    browser = await startBrowser();
    const jobs = [];
    for (const width of widths) {
      for (const [name, query] of Object.entries(shots)) {
        const file = join(dir, `${name}-${width}.png`);
        const reduce = query.includes('reduce=0') ? query : `${query}&reduce=1`;
        jobs.push(async () => {
          await browser.shot(`/test/browser/screens.html?${reduce}`, file, { width, height: 800 });
          made[`${name}-${width}`] = file;
        });
      }
    }
    // A few pages at a time.
    const queue = [...jobs];
    await Promise.all(Array.from({ length: 4 }, async () => {
      while (queue.length) await queue.shift()();
    }));
  });
  afterAll(() => browser?.close());

  it.each(widths.flatMap((w) => Object.keys(shots).map((name) => [`${name}-${w}`, w])))('%s is a full-window picture', (key, width) => {
    const png = pngSize(made[key]);
    expect(png.signature).toBe('89504e470d0a1a0a');
    expect(png).toMatchObject({ width, height: 800 });
    // A blank or unstyled page compresses to a few kilobytes.
    expect(png.bytes).toBeGreaterThan(20000);
  });
});
