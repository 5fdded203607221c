// A user's round picture, or their initials on their own colour.
//
//   .avatar            the circle (size from the input)
//   .avatar__img       the picture, covering it
//   .avatar__initials  the initials
//   .avatar__dot       the lime dot of a user who is online
//
// The size, the user's colour and the ink the colour calls for are values of the user and the
// caller, so they sit on the element.
import { address, asText } from '../lib/games.js';

/** The first letters of the first two words of a name, upper-cased. */
export function initials(name) {
  return asText(name)
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join('')
    .toUpperCase();
}

// The circle's own background (--panel2), under a colour that lets it show through.
const base = { r: 0x1d, g: 0x1d, b: 0x31 };

const clamp = (n, max) => Math.max(0, Math.min(max, n));

/** A number of a colour function: "40%" is 40 % of `max`. */
function channel(text, max) {
  const n = Number.parseFloat(text);
  if (!Number.isFinite(n)) return NaN;
  return clamp(text.endsWith('%') ? (n / 100) * max : n, max);
}

function hue(text) {
  const n = Number.parseFloat(text);
  if (text.endsWith('turn')) return n * 360;
  if (text.endsWith('grad')) return n * 0.9;
  if (text.endsWith('rad')) return (n * 180) / Math.PI;
  return n;
}

function fromHsl(h, s, l) {
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => 255 * (l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1)));
  return { r: f(0), g: f(8), b: f(4) };
}

/** {r, g, b (0 to 255), a (0 to 1)} of a hex, rgb() or hsl() colour, or null. */
function parseColour(text) {
  const t = text.trim().toLowerCase();
  if (t === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(t);
  if (hex) {
    let digits = hex[1];
    if (digits.length <= 4) digits = [...digits].map((d) => d + d).join('');
    const n = (i) => Number.parseInt(digits.slice(i, i + 2), 16);
    return { r: n(0), g: n(2), b: n(4), a: digits.length === 8 ? n(6) / 255 : 1 };
  }
  const fn = /^(rgba?|hsla?)\(\s*([^)]*)\)$/.exec(t);
  if (!fn) return null;
  const parts = fn[2].split(/\s*[,/]\s*|\s+/).filter(Boolean);
  if (parts.length !== 3 && parts.length !== 4) return null;
  const a = parts.length === 4 ? channel(parts[3], 1) : 1;
  let rgb;
  if (fn[1].startsWith('rgb')) rgb = { r: channel(parts[0], 255), g: channel(parts[1], 255), b: channel(parts[2], 255) };
  else {
    const h = ((hue(parts[0]) % 360) + 360) % 360;
    rgb = fromHsl(h, channel(parts[1], 100) / 100, channel(parts[2], 100) / 100);
  }
  const colour = { ...rgb, a };
  return Object.values(colour).every(Number.isFinite) ? colour : null;
}

let canvas;
/** A CSS colour as the engine reads it (its canvas answers "#rrggbb" or "rgba(…)"); undefined without one. */
function engineColour(text) {
  if (canvas === undefined) {
    try {
      canvas = document.createElement('canvas').getContext('2d') ?? null;
    } catch {
      canvas = null;
    }
  }
  if (!canvas) return undefined;
  // A value the engine refuses leaves the fill as it was: two probes tell that from the value itself.
  const read = (probe) => {
    canvas.fillStyle = probe;
    canvas.fillStyle = text;
    return canvas.fillStyle;
  };
  const first = read('#010203');
  return first === read('#040506') ? parseColour(first) : null;
}

const linear = (c) => {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};
const luminance = ({ r, g, b }) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

/**
 * How the circle shows a colour: {background (null: the circle's own), ink}. A colour that lets the
 * circle show through is drawn as the opaque mix that results. The ink is white or black, whichever
 * stands out more: black on the least favourable colour still gives 4.58:1, so small initials reach
 * the 4.5:1 that text needs on any colour.
 */
export function avatarLook(colour) {
  const text = asText(colour);
  // The engine decides which colour the circle shows; without one, the forms the platform sends.
  const engine = text ? engineColour(text) : null;
  const read = engine === undefined ? parseColour(text) : engine;
  let shown = base;
  let background = null;
  if (read) {
    const a = clamp(read.a, 1);
    shown = {
      r: read.r * a + base.r * (1 - a),
      g: read.g * a + base.g * (1 - a),
      b: read.b * a + base.b * (1 - a),
    };
    background = a === 1 ? text : `rgb(${Math.round(shown.r)}, ${Math.round(shown.g)}, ${Math.round(shown.b)})`;
  }
  const l = luminance(shown);
  const onWhite = 1.05 / (l + 0.05);
  const onBlack = (l + 0.05) / 0.05;
  return { background, ink: onWhite >= onBlack ? '#fff' : '#000' };
}

export function Avatar({ user, size = 32 }) {
  const url = address(user?.avatarUrl);
  const style = { width: `${size}px`, height: `${size}px`, fontSize: `${0.38 * size}px` };
  if (!url) {
    const look = avatarLook(user?.avatarColor);
    if (look.background) style.background = look.background;
    style.color = look.ink;
  }
  return (
    <span class="avatar" style={style}>
      {url ? <img class="avatar__img" src={url} alt="" /> : <span class="avatar__initials">{initials(user?.displayName)}</span>}
      {user?.online ? <span class="avatar__dot" /> : null}
    </span>
  );
}
