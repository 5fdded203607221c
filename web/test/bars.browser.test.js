// @vitest-environment node
// Progress and achievement bars as the browser draws them: the fill is as high as its track.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { runCheck } from './robust-check.js';

let browser;
let result;

describe.skipIf(!chromiumPath)('bars in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    result = await runCheck(browser, 'check=bars');
  });
  afterAll(() => browser?.close());

  it('fills the download bar, the achievement bars and the progress bar to the height of their tracks', () => {
    expect(result.error).toBeUndefined();
    for (const kind of ['downloads', 'achievements', 'progress']) {
      expect(result[kind].length, kind).toBeGreaterThan(0);
      for (const bar of result[kind]) {
        expect(bar.track, kind).toBeGreaterThan(0);
        expect(bar.fill, kind).toBe(bar.track);
      }
    }
    expect(result.downloads[0].track).toBe(8);
  });
});
