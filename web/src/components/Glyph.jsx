// A character that desktops' fonts often lack (and the embedded fonts do too), drawn as an icon in
// the text's colour. The character stays the element's text, for assistive technology and copying.
//
//   .glyph               the icon; .glyph--plus "＋", .glyph--resume "⏵", .glyph--fullscreen "⛶"

const names = { '＋': 'plus', '⏵': 'resume', '⛶': 'fullscreen' };

export function Glyph({ char }) {
  return <span class={`glyph glyph--${names[char]}`}>{char}</span>;
}
