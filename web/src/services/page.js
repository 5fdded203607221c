// Small state changes that the frame and screens make.
import { offlineFlag, paletteOpen } from '../state.js';

/** The store screen reports the offline flag of its answered home page. */
export function setOffline(flag) {
  offlineFlag.value = !!flag;
}

export function setPaletteOpen(open) {
  paletteOpen.value = !!open;
}

export function togglePalette() {
  paletteOpen.value = !paletteOpen.value;
}
