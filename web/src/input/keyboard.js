// The main window's keyboard rules: the first rule that applies decides.
import { goBack, navigate, setPaletteOpen, togglePalette } from '../services/index.js';
import { paletteOpen } from '../state.js';
import { moveFocus } from './focus.js';
import { closeTopLayer } from './layers.js';
import { sections } from './sections.js';
import { pageKey } from './paging.js';

const arrows = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };
const pageKeys = { Home: 'first', End: 'last', PageUp: 'pageUp', PageDown: 'pageDown' };
const fieldTags = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

export function isField(target) {
  return fieldTags.has(target?.tagName);
}

export function handleKeyDown(event) {
  const key = event.key;
  const inField = isField(event.target);
  const command = event.ctrlKey || event.metaKey;

  if (command && (key === 'k' || key === 'K')) {
    event.preventDefault();
    togglePalette();
    return;
  }
  if (command && key >= '1' && key <= '5' && key.length === 1) {
    event.preventDefault();
    navigate(sections[Number(key) - 1]);
    return;
  }
  if (key === '/' && !inField) {
    event.preventDefault();
    setPaletteOpen(true);
    return;
  }
  if (key === 'Escape') {
    if (closeTopLayer()) event.preventDefault();
    else if (paletteOpen.value) setPaletteOpen(false);
    else if (!inField) goBack();
    // The engine's own Escape in a field (a search field empties itself) is held back too.
    else event.preventDefault();
    return;
  }
  // In a grid the focus follows the page keys; anywhere else they scroll as the browser's own.
  if (pageKeys[key] && !inField && !command && !event.altKey && !event.shiftKey) {
    if (pageKey(pageKeys[key])) event.preventDefault();
    return;
  }
  const direction = arrows[key];
  if (!direction) return;
  // The caret is the field's own.
  if (inField && (key === 'ArrowLeft' || key === 'ArrowRight')) return;
  if (event.altKey) return;
  // The palette's input moves its own selection.
  if (inField && paletteOpen.value) return;
  event.preventDefault();
  moveFocus(direction);
}
