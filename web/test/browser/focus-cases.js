// moveFocus cases measured in a real layout. Every control is a 40 × 20 px box placed absolutely,
// so the offset between two centres is the offset between their boxes.

const box = (id, x, y, { tag = 'button', attrs = '', style = '' } = {}) =>
  `<${tag} id="${id}" class="box" style="left:${x}px;top:${y}px;${style}" ${attrs}>${tag === 'input' ? '' : id}</${tag}>`.replace(
    '></input>',
    '>',
  );

export const cases = [
  { name: 'a centre exactly 4 px to the right does not count', html: box('a', 0, 0) + box('b', 4, 0), from: 'a', dir: 'right', want: 'a' },
  { name: 'a centre 5 px to the right counts', html: box('a', 0, 0) + box('b', 5, 0), from: 'a', dir: 'right', want: 'b' },
  { name: 'exactly 4 px to the left does not count', html: box('a', 100, 100) + box('b', 96, 100), from: 'a', dir: 'left', want: 'a' },
  { name: 'exactly 4 px up does not count', html: box('a', 100, 100) + box('b', 100, 96), from: 'a', dir: 'up', want: 'a' },
  { name: 'exactly 4 px down does not count', html: box('a', 100, 100) + box('b', 130, 104), from: 'a', dir: 'down', want: 'a' },
  { name: '5 px down with 30 px across counts', html: box('a', 100, 100) + box('b', 130, 105), from: 'a', dir: 'down', want: 'b' },
  {
    name: 'far along beats near with much across (100 < 30 + 2.2 × 40)',
    html: box('a', 0, 0) + box('q', 30, 40) + box('p', 100, 0),
    from: 'a',
    dir: 'right',
    want: 'p',
  },
  {
    name: 'near with little across beats far along (30 + 2.2 × 30 < 100)',
    html: box('a', 0, 0) + box('p', 100, 0) + box('q', 30, 30),
    from: 'a',
    dir: 'right',
    want: 'q',
  },
  { name: 'on equal scores the earlier element wins', html: box('a', 100, 100) + box('q', 150, 90) + box('p', 150, 110), from: 'a', dir: 'right', want: 'q' },
  { name: 'on equal scores the earlier element wins (other order)', html: box('a', 100, 100) + box('p', 150, 110) + box('q', 150, 90), from: 'a', dir: 'right', want: 'p' },
  { name: 'a disabled button is skipped', html: box('a', 0, 0) + box('b', 60, 0, { attrs: 'disabled' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  { name: 'a hidden element is skipped', html: box('a', 0, 0) + box('b', 60, 0, { style: 'visibility:hidden' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  {
    name: 'an element inside a hidden parent is skipped',
    html: box('a', 0, 0) + `<div style="visibility:hidden">${box('b', 60, 0)}</div>` + box('c', 200, 0),
    from: 'a',
    dir: 'right',
    want: 'c',
  },
  { name: 'an undisplayed element is skipped', html: box('a', 0, 0) + box('b', 60, 0, { style: 'display:none' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  { name: 'an element of no width is skipped', html: box('a', 0, 0) + box('b', 60, 0, { style: 'width:0' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  { name: 'a link without href is skipped', html: box('a', 0, 0) + box('b', 60, 0, { tag: 'a' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  { name: 'tabindex -1 is skipped', html: box('a', 0, 0) + box('b', 60, 0, { tag: 'div', attrs: 'tabindex="-1"' }) + box('c', 200, 0), from: 'a', dir: 'right', want: 'c' },
  ...[
    ['a link', { tag: 'a', attrs: 'href="#x"' }],
    ['an input', { tag: 'input' }],
    ['a select', { tag: 'select' }],
    ['a data-nav element that script can focus', { tag: 'div', attrs: 'data-nav tabindex="-1"' }],
    ['a tabindex 0 element', { tag: 'div', attrs: 'tabindex="0"' }],
  ].map(([what, opts]) => ({
    name: `${what} is reached`,
    html: box('a', 0, 0) + box('b', 60, 0, opts) + box('c', 200, 0),
    from: 'a',
    dir: 'right',
    want: 'b',
  })),
  {
    name: 'the open palette keeps the arrows among its controls',
    html: box('o', 100, 300) + `<div class="palette">${box('p1', 0, 300)}${box('p2', 300, 300)}</div>`,
    from: 'p1',
    dir: 'right',
    want: 'p2',
  },
  {
    name: 'the open dialog keeps the arrows among its controls',
    html: box('o', 100, 300) + `<div class="dialog">${box('d1', 0, 300)}${box('d2', 300, 300)}</div>`,
    from: 'd1',
    dir: 'right',
    want: 'd2',
  },
  {
    name: 'the palette is the scope over an open dialog',
    html: `<div class="dialog">${box('d1', 100, 300)}</div><div class="palette">${box('p1', 0, 300)}${box('p2', 300, 300)}</div>`,
    from: 'p1',
    dir: 'right',
    want: 'p2',
  },
  {
    name: 'nothing in the direction leaves the focus where it is',
    html: box('a', 300, 0) + box('b', 0, 0),
    from: 'a',
    dir: 'right',
    want: 'a',
  },
  {
    name: 'with nothing focused the first control of the content area takes the focus',
    html: box('side', 0, 0) + `<main>${box('m1', 300, 300, { tag: 'a', attrs: 'href="#m"' })}${box('m2', 0, 300)}</main>`,
    from: null,
    dir: 'left',
    want: 'm1',
  },
  {
    name: 'with nothing focused and no content area the first candidate takes the focus',
    html: box('h', 0, 0, { style: 'visibility:hidden' }) + box('x', 0, 50, { attrs: 'disabled' }) + box('first', 300, 300) + box('second', 0, 300),
    from: null,
    dir: 'up',
    want: 'first',
  },
  {
    name: 'a focused element outside the open palette sends the focus to the palette, not the content area',
    html: `<main>${box('m1', 0, 0)}${box('m2', 100, 0)}</main><div class="palette">${box('p1', 0, 300)}</div>`,
    from: 'm2',
    dir: 'left',
    want: 'p1',
  },
];

/** The scrolling cases: a content area 200 px high whose second control lies 600 px down. */
export const scrollCases = [
  { name: 'smooth scrolling', reduceMotion: false },
  { name: 'reduce-motion scrolls at once', reduceMotion: true },
];
export const scrollHtml =
  '<main id="area" style="position:absolute;left:0;top:0;width:300px;height:200px;overflow:auto">' +
  box('top', 0, 0) +
  box('low', 0, 600) +
  '</main>';
