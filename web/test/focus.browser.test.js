// @vitest-environment node
// moveFocus in a real layout (headless Chromium), which happy-dom cannot measure.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { cases, scrollCases } from './browser/focus-cases.js';

let results;
let browser;

describe.skipIf(!chromiumPath)('moveFocus in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    results = await browser.result('/test/browser/focus.html');
  });
  afterAll(() => browser?.close());

  it.each(cases.map((c) => [c.name, c]))('%s', (name, c) => {
    expect(results?.[name]).toBe(c.want);
  });

  it('the winner is focused without scrolling, then scrolled into view smoothly or, under reduce-motion, at once', () => {
    const [smooth, instant] = scrollCases.map((c) => results?.[c.name]);
    expect(smooth).toEqual({ focused: 'low', scrollTop: 0 });
    expect(instant.focused).toBe('low');
    // "nearest": the 20 px control at 600 px ends at the bottom of the 200 px area.
    expect(instant.scrollTop).toBe(420);
  });
});
