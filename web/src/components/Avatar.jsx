// A user's round picture, or their initials on their own colour.
//
//   .avatar            the circle (size from the input)
//   .avatar__img       the picture, covering it
//   .avatar__initials  the initials
//   .avatar__dot       the lime dot of a user who is online
//
// The size and the user's colour are values of the user and the caller, so they sit on the element.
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

export function Avatar({ user, size = 32 }) {
  const url = address(user?.avatarUrl);
  const style = { width: `${size}px`, height: `${size}px`, fontSize: `${0.38 * size}px` };
  if (!url) style.background = asText(user?.avatarColor) || undefined;
  return (
    <span class="avatar" style={style}>
      {url ? <img class="avatar__img" src={url} alt="" /> : <span class="avatar__initials">{initials(user?.displayName)}</span>}
      {user?.online ? <span class="avatar__dot" /> : null}
    </span>
  );
}
