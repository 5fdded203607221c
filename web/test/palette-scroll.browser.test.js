// @vitest-environment node
// The command palette's list is at most half the window high; moving the selection with the arrow
// keys past its edge brings the selected item into sight, in both directions.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { runCheck } from './robust-check.js';

let browser;
let result;

describe.skipIf(!chromiumPath)('palette selection in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    result = await runCheck(browser, 'check=palette&route=/store');
  });
  afterAll(() => browser?.close());

  it('every item the arrows select is inside the list box', () => {
    expect(result.error).toBeUndefined();
    expect(result.overflows).toBe(true);
    expect(result.seen.length).toBeGreaterThan(0);
    expect(result.seen).toEqual(result.seen.map(() => true));
  });
});
