// @vitest-environment node
// The focus ring follows the kind of input that came last: keys and gamepad show it, the pointer
// does not, whatever the engine's own :focus-visible says about focus a script moved.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';
import { runCheck } from './robust-check.js';

let browser;
let result;

describe.skipIf(!chromiumPath)('focus ring by input modality in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    result = await runCheck(browser, 'check=focus&route=/store');
  });
  afterAll(() => browser?.close());

  it('an arrow key after a click rings the control it moves to; a click rings nothing', () => {
    expect(result.error).toBeUndefined();
    expect(result.pointer.outline).toBe('none');
    expect(result.keys).toEqual({ focused: 'game-card', outline: 'solid' });
    expect(result.pointerAgain.outline).toBe('none');
    expect(result.keysAgain).toEqual({ focused: 'game-card', outline: 'solid' });
  });
});
