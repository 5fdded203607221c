// Layers over the screen (the palette, the uninstall confirmation, the enlarged screenshot) hold the
// keys and the gamepad while they are open: Tab, the arrows and the pad stay among their own
// controls, nothing behind them takes the focus, and the focus goes back where it was when they go.
//
// A layer is an element carrying `data-layer`; the last one in document order is on top. A layer may
// give its own meaning to the directions, to "activate" (the pad's A) and to "close" (Escape, B).
import { useLayoutEffect, useRef } from 'preact/hooks';

export const layerSelector = '[data-layer]';

const handlers = new WeakMap();

/** The open layer on top, or null. */
export function topLayer() {
  const layers = document.querySelectorAll(layerSelector);
  return layers.length > 0 ? layers[layers.length - 1] : null;
}

function ownHandler(name) {
  const layer = topLayer();
  const own = layer ? handlers.get(layer)?.current?.[name] : undefined;
  return typeof own === 'function' ? own : null;
}

/** Lets the top layer take a direction itself; true when it did. */
export function layerMove(direction) {
  const layer = topLayer();
  if (layer && behindLayer(document.activeElement)) {
    // Focus found outside the layer comes back to it first.
    firstControl(layer)?.focus({ preventScroll: true });
    return true;
  }
  const own = ownHandler('move');
  return own ? own(direction) !== false : false;
}

/** Lets the top layer take the pad's A itself; true when it did. */
export function layerActivate() {
  const own = ownHandler('activate');
  return own ? own() !== false : false;
}

/** Closes the top layer when it can be closed by Escape or B; true when it did. */
export function closeTopLayer() {
  const own = ownHandler('close');
  if (!own) return false;
  own();
  return true;
}

function isShown(el) {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
}

/** The layer's controls that Tab and the pad can reach, in document order. */
export function layerControls(layer, selector) {
  const all = [...layer.querySelectorAll(selector)];
  if (layer.matches(selector)) all.unshift(layer);
  const shown = all.filter(isShown);
  // happy-dom and hidden layers measure nothing: then every control counts.
  return shown.length > 0 ? shown : all;
}

// Tab order: the same controls that the arrows reach.
const tabbable = 'button:not([disabled]), a[href], input, select, textarea, [data-nav], [tabindex="0"]';

function firstControl(layer) {
  return layerControls(layer, tabbable)[0] ?? null;
}

/**
 * Makes the element in `ref` a layer while the calling component is shown. `own` holds the optional
 * `move(direction)`, `activate()` and `close()` of the layer, and `returnFocus()`, the element that
 * takes the focus when the layer goes (else the one that held it before); it may change on every render.
 */
export function useLayer(ref, own = {}) {
  const latest = useRef(own);
  latest.current = own;
  useLayoutEffect(() => {
    const layer = ref.current;
    const before = document.activeElement;
    if (!layer) return undefined;
    handlers.set(layer, latest);
    const onTop = () => topLayer() === layer;
    const outside = (el) => !(el instanceof Node) || !layer.contains(el);
    const takeFocus = () => firstControl(layer)?.focus({ preventScroll: true });

    const onFocusIn = (event) => {
      if (onTop() && outside(event.target)) takeFocus();
    };
    const onKeyDown = (event) => {
      if (!onTop()) return;
      if (event.key === 'Tab') {
        event.preventDefault();
        const controls = layerControls(layer, tabbable);
        if (controls.length === 0) return;
        const at = controls.indexOf(document.activeElement);
        const step = event.shiftKey ? -1 : 1;
        const next = at < 0 ? (step > 0 ? 0 : controls.length - 1) : (at + step + controls.length) % controls.length;
        controls[next].focus();
      } else if (outside(event.target) && (event.key === 'Enter' || event.key === ' ')) {
        // A control behind the layer is never activated.
        event.preventDefault();
        event.stopPropagation();
        takeFocus();
      }
    };
    document.addEventListener('focusin', onFocusIn, true);
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('focusin', onFocusIn, true);
      document.removeEventListener('keydown', onKeyDown, true);
      handlers.delete(layer);
      // Unless something outside has taken the focus on purpose, it goes back where it was.
      const now = document.activeElement;
      const lost = !now || now === document.body || !outside(now);
      const chosen = latest.current.returnFocus?.();
      if (lost && chosen?.isConnected) chosen.focus();
      else if (lost && before && before !== document.body && before.isConnected && typeof before.focus === 'function') before.focus();
    };
  }, [ref]);
}

/** Whether an element lies behind the open top layer (so the pad's A must not click it). */
export function behindLayer(el) {
  const layer = topLayer();
  return !!layer && !(el instanceof Node && layer.contains(el));
}
