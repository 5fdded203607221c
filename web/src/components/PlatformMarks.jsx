// The marks of a game's platforms.
//
//   .platforms            the list
//   .platform             one mark; modifier .platform--{code lower-cased} (web, windows, mac, linux)

import { translate } from '../services/index.js';

const marks = { WEB: '▶', WINDOWS: '⊞', MAC: '', LINUX: '🐧' };
const names = { WINDOWS: 'Windows', MAC: 'Mac', LINUX: 'Linux' };

export function platformMark(code) {
  return Object.hasOwn(marks, code) ? marks[code] : String(code);
}

/** A platform in words, as a screen reader says it. */
export function platformName(code) {
  if (code === 'WEB') return translate('browser');
  return Object.hasOwn(names, code) ? names[code] : String(code);
}

/** The platform codes of a game's list; other entries are skipped. */
export function platformCodes(platforms) {
  return Array.isArray(platforms) ? platforms.filter((code) => typeof code === 'string') : [];
}

/** `tooltips`: each mark carries its platform code as its tooltip. */
export function PlatformMarks({ platforms, tooltips = true }) {
  const list = platformCodes(platforms);
  return (
    <span class="platforms">
      {list.map((code) => (
        <span
          class={`platform platform--${String(code).toLowerCase()}`}
          role="img"
          aria-label={platformName(code)}
          title={tooltips ? String(code) : undefined}
          key={code}
        >
          {platformMark(code)}
        </span>
      ))}
    </span>
  );
}
