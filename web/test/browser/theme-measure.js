// Measures the theme in the rendered page over the sample shell and writes what it found into
// #result (JSON). The same query keys as screens-run.js choose the window and route.
import { show, until, animationsDone } from './signals.js';

const out = {};
const css = (el, prop, pseudo) => (el ? getComputedStyle(el, pseudo ?? null).getPropertyValue(prop) : null);
const rect = (el) => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
};
const $ = (selector) => document.querySelector(selector);

try {
  // Loaded once the page is at rest on its route.
  const { shell } = await import('./screens-run.js');
  out.viewport = { width: innerWidth, height: innerHeight };
  const player = location.search.includes('route=%2Fplayer') || location.search.includes('route=/player');

  // Elements of every animated kind, so their rules can be read whatever the screen shows.
  const probe = document.createElement('div');
  probe.innerHTML = `
    <div class="screen" id="p-screen"></div>
    <div class="toasts"><div class="toast toast--ach" id="p-toast"><span class="toast__icon" id="p-ach-icon"></span></div></div>
    <div class="palette" id="p-palette"></div>
    <div class="dialog" id="p-dialog"></div>
    <div class="cover"><img class="cover__img" id="p-cover-img" alt=""></div>
    <div class="skeleton"><div class="skeleton__cover" id="p-skeleton"></div></div>
    <div class="install__bar"><div class="install__fill" id="p-fill"></div></div>
    <div class="empty"><div class="empty__icon" id="p-float"></div></div>
    <span class="spinner" id="p-spinner"></span>
    <button class="btn" id="p-btn">x</button>
    <button class="btn btn--small" id="p-btn-small">x</button>
    <div class="install install--big"><button class="btn install__btn" id="p-btn-big">x</button></div>`;
  probe.style.cssText = 'position:absolute;left:-5000px;top:0;width:800px';
  document.body.append(probe);
  const motion = () => {
    const anim = (id, pseudo) => {
      const el = document.getElementById(id);
      return { name: css(el, 'animation-name', pseudo), duration: css(el, 'animation-duration', pseudo), count: css(el, 'animation-iteration-count', pseudo) };
    };
    return {
      screen: anim('p-screen'),
      toast: anim('p-toast'),
      palette: anim('p-palette'),
      dialog: anim('p-dialog'),
      skeleton: anim('p-skeleton'),
      fill: anim('p-fill', '::after'),
      float: anim('p-float'),
      spinner: anim('p-spinner'),
      achIcon: anim('p-ach-icon'),
      coverTransition: { property: css($('#p-cover-img'), 'transition-property'), duration: css($('#p-cover-img'), 'transition-duration') },
      buttonTransition: css($('#p-btn'), 'transition-duration').split(',')[0].trim(),
      contentScroll: css($('.content'), 'scroll-behavior'),
    };
  };
  out.motion = motion();
  document.documentElement.classList.add('reduce-motion');
  out.reducedMotion = motion();
  // Geometry is read without motion, so that no box is caught on its way in.
  document.documentElement.classList.remove('reduce-motion');
  const still = document.createElement('style');
  still.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
  document.head.append(still);
  out.buttons = { normal: rect($('#p-btn')).height, small: rect($('#p-btn-small')).height, big: rect($('#p-btn-big')).height };

  // The focus ring, for a control focused from the keyboard or the gamepad.
  document.documentElement.classList.add('pad');
  $('#p-btn').focus();
  await animationsDone();
  out.focus = {
    style: css($('#p-btn'), 'outline-style'),
    width: css($('#p-btn'), 'outline-width'),
    color: css($('#p-btn'), 'outline-color'),
    offset: css($('#p-btn'), 'outline-offset'),
    shadow: css($('#p-btn'), 'box-shadow'),
    radius: css($('#p-btn'), 'border-radius'),
  };
  $('#p-btn').blur();
  document.documentElement.classList.remove('pad');
  out.noFocus = css($('#p-btn'), 'outline-style');
  probe.remove();

  const text = (el) => ({ family: css(el, 'font-family'), size: css(el, 'font-size'), weight: css(el, 'font-weight'), lineHeight: css(el, 'line-height') });
  out.body = { ...text(document.body), userSelect: css(document.body, 'user-select') };
  out.fonts = await document.fonts.ready.then(() =>
    ['500 16px "Chakra Petch"', '700 16px "Chakra Petch"', '400 16px Inter', '600 16px Inter'].map((f) => document.fonts.check(f)),
  );

  if (player) {
    const bar = $('.player-bar');
    out.player = {
      bar: rect(bar),
      barStyle: {
        background: css(bar, 'background-color'),
        border: `${css(bar, 'border-bottom-width')} ${css(bar, 'border-bottom-style')} ${css(bar, 'border-bottom-color')}`,
        padding: css(bar, 'padding'),
        gap: css(bar, 'column-gap'),
        align: css(bar, 'align-items'),
      },
      icon: rect($('.player-icon')).height,
      title: text($('.player-title')),
      frame: rect($('[data-testid="player-frame"]')),
      frameBorder: css($('[data-testid="player-frame"]'), 'border-top-width'),
      frameBackground: css($('[data-testid="player-frame"]'), 'background-color'),
      pageBackground: css($('.player'), 'background-color'),
      buttons: [...document.querySelectorAll('.player-bar button')].map((b) => ({ height: rect(b).height, background: css(b, 'background-color') })),
      toastRight: innerWidth - rect($('.toasts'))?.right,
    };
  } else {
    const frame = $('.app-frame');
    out.frame = { columns: css(frame, 'grid-template-columns'), rows: css(frame, 'grid-template-rows') };
    const logo = rect($('.titlebar__logo-img'));
    const search = rect($('.titlebar__search'));
    out.titlebar = {
      logoHeight: logo.height,
      search: { width: search.width, height: search.height, gapAfterLogo: search.left - logo.right },
      windowButtons: [...document.querySelectorAll('.titlebar__winbtn')].map((b) => rect(b).width),
    };
    const current = $('.sidebar__link--current');
    out.sidebar = {
      link: text($('.sidebar__link')),
      currentBar: { width: css(current, 'width', '::before'), left: css(current, 'left', '::before'), color: css(current, 'background-color', '::before') },
      currentBackground: css(current, 'background-color'),
      badge: { ...text($('.sidebar .badge')), background: css($('.sidebar .badge'), 'background-color'), color: css($('.sidebar .badge'), 'color'), minWidth: css($('.sidebar .badge'), 'min-width') },
    };
    const content = $('.content');
    out.content = { overflowY: css(content, 'overflow-y'), scroll: css(content, 'scroll-behavior') };
    const screen = $('.screen');
    out.screen = { padding: css(screen, 'padding'), maxWidth: css(screen, 'max-width') };
    out.headings = { h1: text($('h1') ?? document.body), h2: text($('h2')) };
    out.rows = { cardWidth: rect($('.game-row__cards > .game-card')).width, gap: css($('.game-row__cards'), 'column-gap') };

    // Toasts and the palette.
    const services = await import('../../src/services/index.js');
    const state = await import('../../src/state.js');
    services.showToast({ kind: 'info', title: 'a' }, 60000);
    services.showToast({ kind: 'ok', title: 'b' }, 60000);
    await until(() => document.querySelectorAll('.toast').length === 2);
    await animationsDone();
    const toasts = $('.toasts');
    const toastEls = [...document.querySelectorAll('.toast')];
    out.toasts = {
      right: innerWidth - rect(toasts).right,
      bottom: innerHeight - rect(toasts).bottom,
      gap: rect(toastEls[1]).top - rect(toastEls[0]).bottom,
      minWidth: css(toastEls[0], 'min-width'),
      maxWidth: css(toastEls[0], 'max-width'),
      zIndex: css(toasts, 'z-index'),
    };
    state.paletteOpen.value = true;
    await until(() => $('.palette__list'));
    await animationsDone();
    out.palette = {
      box: rect($('.palette')),
      listMax: css($('.palette__list'), 'max-height'),
      layer: rect($('.palette-layer')),
      layerBlur: css($('.palette-layer'), 'backdrop-filter'),
      layerBackground: css($('.palette-layer'), 'background-color'),
      zIndex: css($('.palette-layer'), 'z-index'),
    };
    state.paletteOpen.value = false;

    await show(shell, '/search');
    out.grid = { columns: css($('.game-grid'), 'grid-template-columns'), gap: css($('.game-grid'), 'column-gap'), card: rect($('.game-grid > .game-card'))?.width };
    out.fieldSelect = css($('.search__input'), 'user-select');
    await show(shell, '/library');
    out.tiles = { columns: css($('.tile-grid'), 'grid-template-columns'), gap: css($('.tile-grid'), 'column-gap'), tile: rect($('.tile'))?.width };
    await show(shell, '/game/moon-run');
    const body = $('.game__body');
    out.game = {
      columns: css(body, 'grid-template-columns'),
      gap: css(body, 'column-gap'),
      bodyWidth: rect(body).width,
      sideBelowMain: rect($('.game__side')).top >= rect($('.game__main')).bottom,
      screenMaxWidth: css($('.screen'), 'max-width'),
      largeCover: rect($('.game-hero .cover--lg')).width,
      achs: { columns: css($('.achs'), 'grid-template-columns'), gap: css($('.achs'), 'column-gap') },
      paragraphSelect: css($('.panel p'), 'user-select'),
    };
    $('.game__side .btn--danger').click();
    await until(() => $('.dialog-layer .dialog'));
    await animationsDone();
    out.dialog = { box: rect($('.dialog')), layer: rect($('.dialog-layer')), blur: css($('.dialog-layer'), 'backdrop-filter'), layerBackground: css($('.dialog-layer'), 'background-color') };
    await show(shell, '/friends');
    const friends = $('.friends__body');
    out.friends = { columns: css(friends, 'grid-template-columns'), gap: css(friends, 'column-gap'), sideBelowMain: rect($('.friends__side')).top >= rect($('.friends__main')).bottom };
  }
} catch (err) {
  out.error = String(err?.stack ?? err);
}
document.getElementById('result').textContent = JSON.stringify(out);
