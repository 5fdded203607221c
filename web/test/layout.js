// A stand-in layout for happy-dom, which measures nothing: an element's box comes from its
// data-rect attribute ("left,top,width,height"); elements without one measure 0 × 0.
const measured = Element.prototype.getBoundingClientRect;

export function useAttributeLayout() {
  Element.prototype.getBoundingClientRect = function () {
    const [left, top, width, height] = (this.getAttribute('data-rect') ?? '0,0,0,0').split(',').map(Number);
    return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} };
  };
  Element.prototype.scrollIntoView ??= function () {};
}

export function restoreLayout() {
  Element.prototype.getBoundingClientRect = measured;
}
