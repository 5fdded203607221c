// A layer over the screen (the palette, a dialog) takes the focus while it is open; when it goes,
// the focus would fall to the page's body and keys and the gamepad would start over from the top.
import { useLayoutEffect } from 'preact/hooks';

/** Gives the focus back, when the calling layer goes away, to the element that held it before. */
export function useFocusReturn() {
  useLayoutEffect(() => {
    const before = document.activeElement;
    return () => {
      if (before && before !== document.body && before.isConnected && typeof before.focus === 'function') before.focus();
    };
  }, []);
}
