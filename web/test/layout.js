// A stand-in layout for happy-dom, which measures nothing: an element's box comes from its
// data-rect attribute ("left,top,width,height"); elements without one measure 0 × 0, or the box
// given to useBoxLayout (so that rendered screens count as visible).
const measured = Element.prototype.getBoundingClientRect;

export function useAttributeLayout() {
  useBoxLayout('0,0,0,0');
}

/** As useAttributeLayout, with `box` for the elements that carry no data-rect. */
export function useBoxLayout(box) {
  Element.prototype.getBoundingClientRect = function () {
    const [left, top, width, height] = (this.getAttribute('data-rect') ?? box).split(',').map(Number);
    return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} };
  };
  Element.prototype.scrollIntoView ??= function () {};
}

export function restoreLayout() {
  Element.prototype.getBoundingClientRect = measured;
}
