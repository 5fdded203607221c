// A game's cover: its gradient with the glyph, and the cover image fading in over it once loaded.
//
//   .cover                 the box; modifiers .cover--sm (34 × 34), .cover--md (container width,
//                          16:10), .cover--lg (380 px, 280 px in narrow windows)
//   .cover__glyph          the glyph, centred, while there is no image
//   .cover__img            the image; .cover__img--loaded once it has loaded (fades in)
//   .cover__overlay        the optional overlay, over the top-left corner
//
// The gradient is the game's own value and so is set on the element itself.
import { useState } from 'preact/hooks';
import { address, asText } from '../lib/games.js';

export function GameCover({ game, size = 'md', overlay }) {
  const [loaded, setLoaded] = useState(false);
  const url = address(game?.coverUrl);
  return (
    <div class={`cover cover--${size}`} style={{ background: asText(game?.coverGradient) || undefined }}>
      {url ? (
        <img
          class={`cover__img${loaded ? ' cover__img--loaded' : ''}`}
          src={url}
          alt=""
          loading="lazy"
          decoding="async"
          onLoad={() => setLoaded(true)}
        />
      ) : (
        <span class="cover__glyph" aria-hidden="true">
          {asText(game?.glyph)}
        </span>
      )}
      {overlay ? <div class="cover__overlay">{overlay}</div> : null}
    </div>
  );
}
