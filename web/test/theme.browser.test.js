// @vitest-environment node
// The theme as the browser computes it (headless Chromium over the sample shell): variables in
// use, fonts, layout measures, the focus ring, the animations, the two motion rules and the
// 1,100 px breakpoint.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { chromiumPath, startBrowser } from './chromium.js';

let browser;
const runs = {};

async function measure(width, query, reducedMotion) {
  const result = await browser.result(`/test/browser/theme.html?${query}`, { width, height: 800, reducedMotion });
  if (result.error) throw new Error(result.error);
  return result;
}

const player = `route=${encodeURIComponent('/player?slug=moon-run&url=&gameId=g&title=Moon Run')}`;

describe.skipIf(!chromiumPath)('theme in Chromium', () => {
  beforeAll(async () => {
    browser = await startBrowser();
    const [wide, narrow, justWide, playerRun, systemReduced] = await Promise.all([
      measure(1280, 'route=/store'),
      measure(1100, 'route=/store'),
      measure(1101, 'route=/store'),
      measure(1280, player),
      measure(1280, 'route=/store', 'reduce'),
    ]);
    Object.assign(runs, { wide, narrow, justWide, player: playerRun, systemReduced });
  });
  afterAll(() => browser?.close());

  it('sets the body, headings and section links in their fonts, all four faces loaded', () => {
    const { wide } = runs;
    expect(wide.body).toMatchObject({ family: 'Inter, system-ui, sans-serif', size: '14px', lineHeight: '21px', userSelect: 'none' });
    expect(wide.headings.h1).toMatchObject({ family: '"Chakra Petch", system-ui, sans-serif', size: '30px' });
    expect(wide.headings.h2).toMatchObject({ family: '"Chakra Petch", system-ui, sans-serif', size: '19px' });
    expect(wide.sidebar.link).toMatchObject({ family: '"Chakra Petch", system-ui, sans-serif', size: '15px' });
    expect(wide.fonts).toEqual([true, true, true, true]);
  });

  it('lets text be chosen only in fields, card paragraphs and the sign-in code', () => {
    expect(runs.wide.fieldSelect).toBe('text');
    expect(runs.wide.game.paragraphSelect).toBe('text');
  });

  it('lays the frame out: title bar row, sidebar column, title bar and sidebar details', () => {
    const { wide } = runs;
    expect(wide.frame.columns).toBe(`232px ${wide.viewport.width - 232}px`);
    expect(wide.frame.rows.startsWith('48px ')).toBe(true);
    expect(wide.titlebar).toEqual({ logoHeight: 22, search: { width: 340, height: 32, gapAfterLogo: 70 }, windowButtons: [46, 46, 46] });
    expect(wide.sidebar.currentBar).toEqual({ width: '3px', left: '0px', color: 'rgb(255, 46, 136)' });
    expect(wide.sidebar.currentBackground).toMatch(/^rgba\(255, 46, 136, 0\.\d+\)$/);
    expect(wide.sidebar.badge).toMatchObject({ size: '10.5px', weight: '700', background: 'rgb(255, 46, 136)', color: 'rgb(255, 255, 255)', minWidth: '18px' });
    expect(wide.content).toEqual({ overflowY: 'auto', scroll: 'smooth' });
    expect(wide.screen).toEqual({ padding: '26px 34px 60px', maxWidth: '1500px' });
  });

  it('keeps buttons at 38, 30 and 50 px and rings keyboard and gamepad focus', () => {
    expect(runs.wide.buttons).toEqual({ normal: 38, small: 30, big: 50 });
    expect(runs.wide.focus).toEqual({
      style: 'solid',
      width: '2px',
      color: 'rgb(0, 229, 255)',
      offset: '3px',
      shadow: 'rgba(0, 229, 255, 0.16) 0px 0px 0px 6px',
      radius: '9px',
    });
    expect(runs.wide.noFocus).toBe('none');
  });

  it('fills grids and rows with cards, tiles and achievements of their least widths', () => {
    const { wide } = runs;
    expect(wide.rows).toEqual({ cardWidth: 260, gap: '22px' });
    expect(wide.grid.gap).toBe('22px');
    expect(wide.grid.card).toBeGreaterThanOrEqual(230);
    expect(wide.tiles.gap).toBe('20px');
    expect(wide.tiles.tile).toBeGreaterThanOrEqual(300);
    expect(wide.game.achs.gap).toBe('10px');
    expect(Number.parseFloat(wide.game.achs.columns)).toBeGreaterThanOrEqual(280);
  });

  it('stacks toasts at the bottom right above everything, and centres the palette and dialog over a blurred window', () => {
    const { wide } = runs;
    expect(wide.toasts).toEqual({ right: 20, bottom: 20, gap: 10, minWidth: '280px', maxWidth: '380px', zIndex: '1000' });
    expect(Number(wide.toasts.zIndex)).toBeGreaterThan(Number(wide.palette.zIndex));
    const { palette, dialog, viewport } = wide;
    expect(palette.box.width).toBe(620);
    expect(palette.box.left).toBeCloseTo((viewport.width - 620) / 2, 0);
    expect(palette.box.top).toBeCloseTo(viewport.height * 0.12, 0);
    expect(palette.listMax).toBe(`${viewport.height / 2}px`);
    expect(dialog.box.width).toBe(440);
    expect(dialog.box.left).toBeCloseTo((viewport.width - 440) / 2, 0);
    expect(dialog.box.top + dialog.box.height / 2).toBeCloseTo(viewport.height / 2, 0);
    for (const layer of [palette.layer, dialog.layer]) expect(layer).toMatchObject({ left: 0, top: 0, width: viewport.width, height: viewport.height });
    expect(palette.layerBlur).toBe('blur(6px)');
    expect(dialog.blur).toBe('blur(6px)');
  });

  it('gives the game and friends screens a side column beside the main one in wide windows', () => {
    const { wide, justWide } = runs;
    for (const run of [wide, justWide]) {
      expect(run.game.columns).toMatch(/^\d+(\.\d+)?px 300px$/);
      expect(run.game.gap).toBe('24px');
      expect(run.game.sideBelowMain).toBe(false);
      expect(run.friends.columns).toMatch(/^\d+(\.\d+)?px 360px$/);
      expect(run.friends.gap).toBe('20px');
      expect(run.game.largeCover).toBe(380);
      expect(run.frame.columns.startsWith('232px ')).toBe(true);
    }
    expect(wide.game.screenMaxWidth).toBe('none');
  });

  it('at 1,100 px stacks those bodies, narrows the large cover to 280 px and the sidebar to 200 px', () => {
    const { narrow } = runs;
    expect(narrow.viewport.width).toBe(1100);
    expect(narrow.frame.columns).toBe('200px 900px');
    expect(narrow.game.sideBelowMain).toBe(true);
    expect(narrow.game.columns.split(' ')).toHaveLength(1);
    expect(narrow.friends.sideBelowMain).toBe(true);
    expect(narrow.game.largeCover).toBe(280);
  });

  it('runs each animation for its time', () => {
    const m = runs.wide.motion;
    const pick = (a) => [a.name, a.duration, a.count];
    expect({
      screen: pick(m.screen),
      toast: pick(m.toast),
      palette: pick(m.palette),
      dialog: pick(m.dialog),
      skeleton: pick(m.skeleton),
      fill: pick(m.fill),
      float: pick(m.float),
      spinner: pick(m.spinner),
      achIcon: pick(m.achIcon),
    }).toEqual({
      screen: ['screen-in', '0.28s', '1'],
      toast: ['toast-in', '0.45s', '1'],
      palette: ['drop-in', '0.2s', '1'],
      dialog: ['drop-in', '0.2s', '1'],
      skeleton: ['shimmer', '1.3s', 'infinite'],
      fill: ['fill-shimmer', '1.4s', 'infinite'],
      float: ['float', '4s', 'infinite'],
      spinner: ['spin', '0.8s', 'infinite'],
      achIcon: ['pop', '0.6s', '1'],
    });
    expect(m.coverTransition).toEqual({ property: 'opacity', duration: '0.35s' });
  });

  it('the setting reduceMotion makes every animation and transition 1 ms, once, and scrolling instant', () => {
    const m = runs.wide.reducedMotion;
    for (const key of ['screen', 'toast', 'palette', 'dialog', 'skeleton', 'fill', 'float', 'spinner', 'achIcon']) {
      expect(m[key], key).toMatchObject({ duration: '0.001s', count: '1' });
    }
    expect(m.coverTransition.duration).toBe('0.001s');
    expect(m.buttonTransition).toBe('0.001s');
    expect(m.contentScroll).toBe('auto');
  });

  it("the system's reduced motion shortens animations and transitions but keeps loops and smooth scrolling", () => {
    const m = runs.systemReduced.motion;
    expect(m.screen).toMatchObject({ duration: '0.001s', count: '1' });
    expect(m.spinner).toMatchObject({ duration: '0.001s', count: 'infinite' });
    expect(m.skeleton).toMatchObject({ duration: '0.001s', count: 'infinite' });
    expect(m.buttonTransition).toBe('0.001s');
    expect(m.contentScroll).toBe('smooth');
  });

  it('gives the player a 40 px bar over a borderless black frame that fills the rest', () => {
    const p = runs.player.player;
    expect(p.bar).toMatchObject({ top: 0, height: 40, width: runs.player.viewport.width });
    expect(p.barStyle).toEqual({ background: 'rgb(11, 11, 20)', border: '1px solid rgb(28, 28, 48)', padding: '0px 8px 0px 12px', gap: '10px', align: 'center' });
    expect(p.icon).toBe(20);
    expect(p.title).toMatchObject({ family: '"Chakra Petch", system-ui, sans-serif', weight: '700' });
    expect(p.frame).toEqual({ left: 0, top: 40, width: runs.player.viewport.width, height: runs.player.viewport.height - 40, right: runs.player.viewport.width, bottom: runs.player.viewport.height });
    expect(p.frameBorder).toBe('0px');
    expect(p.frameBackground).toBe('rgb(0, 0, 0)');
    expect(p.pageBackground).toBe('rgb(0, 0, 0)');
    expect(p.buttons).toEqual([
      { height: 30, background: 'rgba(0, 0, 0, 0)' },
      { height: 30, background: 'rgba(0, 0, 0, 0)' },
    ]);
    expect(p.toastRight).toBe(20);
  });
});
