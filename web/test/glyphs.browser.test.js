// @vitest-environment node
// Every character the interface shows has a glyph in the embedded fonts or the fonts the install
// step provides: none comes out as the missing-glyph box (headless Chromium on this machine's fonts).
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { runCheck } from './robust-check.js';

const player = `route=${encodeURIComponent('/player?slug=moon-run&url=&gameId=g&title=Moon Run')}&label=player`;
const runs = {};
let browser;

describe.skipIf(!chromiumPath)('glyphs in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    const [en, cz, playerEn, playerCz] = await Promise.all([
      runCheck(browser, 'check=glyphs&route=/store'),
      runCheck(browser, 'check=glyphs&route=/store&lang=cs-CZ'),
      runCheck(browser, `check=glyphs&${player}`),
      runCheck(browser, `check=glyphs&${player}&lang=cs-CZ`),
    ]);
    Object.assign(runs, { en, cz, playerEn, playerCz });
  });
  afterAll(() => browser?.close());

  it.each(['en', 'cz', 'playerEn', 'playerCz'])('%s: every character shown has a glyph', (name) => {
    const run = runs[name];
    expect(run.error).toBeUndefined();
    expect(run.checked).toBeGreaterThan(10);
    expect(run.missing).toEqual([]);
  });
});
