// @vitest-environment node
// Platform texts that are one long word (title, genre, tagline, studio, price, tags, description,
// achievements, reviews, version) wrap or are cut inside their boxes: nothing runs out of the hero
// or a card, and the content area never scrolls sideways.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { runCheck } from './robust-check.js';

let browser;
let result;

describe.skipIf(!chromiumPath)('long unbroken words in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    result = await runCheck(browser, 'check=overflow&route=/store');
  });
  afterAll(() => browser?.close());

  it.each(['store', 'game'])('the %s screen keeps them inside their boxes', (screen) => {
    expect(result.error).toBeUndefined();
    const { scroll, boxes } = result[screen];
    expect(scroll.scrollWidth).toBeLessThanOrEqual(scroll.clientWidth);
    expect(boxes.length).toBeGreaterThan(0);
    for (const box of boxes) expect(box).toEqual({ selector: box.selector, left: true, right: true });
  });
});
