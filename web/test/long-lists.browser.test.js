// @vitest-environment node
// Long lists by keys and the pad in a real layout (headless Chromium): a search grid of 306 games,
// built a few rows at a time, and a store row wider than the window.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';

let browser;
const run = (query) => browser.result(`/test/browser/lists.html?${query}`, { width: 1400, height: 900 });
const inView = (index) => ({ index, inView: true });

describe.skipIf(!chromiumPath)('long lists in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
  });
  afterAll(() => browser?.close());

  it('End, Home, PageDown and PageUp move the focus to the last card, the first, a page on and back, each in view', async () => {
    const seen = await run('check=grid');
    expect(seen.error).toBeUndefined();
    // Three rows of four cards fill the window.
    expect(seen).toEqual({ End: [inView(305)], Home: [inView(0)], PageDown: [inView(12), inView(24)], PageUp: [inView(12)] });
  });

  it.each([['smooth', ''], ['Reduce animations', '&motion=reduce']])(
    'the last row shows whole, reached by End, by the arrows and by scrollIntoView (%s)',
    async (_, motion) => {
      const seen = await run(`check=lastRow${motion}`);
      expect(seen.error).toBeUndefined();
      expect(seen).toEqual({ byEnd: inView(305), up: inView(289), byArrows: inView(305), byScroll: inView(305) });
    },
  );

  it('the pad’s right trigger pages to the last row, every card landed on in view, and the left one pages back', async () => {
    const seen = await run('check=padGrid');
    expect(seen.error).toBeUndefined();
    // 26 pages of twelve cards, and one press that finds nothing further.
    expect(seen.presses).toBeLessThanOrEqual(27);
    expect(seen.allInView).toBe(true);
    expect(seen.last).toEqual(inView(304));
    expect(seen.back).toEqual(inView(292));
  });

  it.each([['smooth', ''], ['Reduce animations', '&motion=reduce']])(
    'a card reached by the arrows in a row wider than the window shows whole; each row is one Tab stop (%s)',
    async (_, motion) => {
      const seen = await run(`check=row${motion}`);
      expect(seen.error).toBeUndefined();
      expect(seen.moves).toEqual([1, 2, 3, 4, 5, 6, 7].map(inView));
      expect(seen.stops).toEqual([1, 1]);
    },
  );
});
