// The marks of a game's platforms.
//
//   .platforms            the list
//   .platform             one mark; modifier .platform--{code lower-cased} (web, windows, mac, linux)

const marks = { WEB: '▶', WINDOWS: '⊞', MAC: '', LINUX: '🐧' };

export function platformMark(code) {
  return Object.hasOwn(marks, code) ? marks[code] : String(code);
}

/** `tooltips`: each mark carries its platform code as its tooltip. */
export function PlatformMarks({ platforms, tooltips = true }) {
  const list = Array.isArray(platforms) ? platforms.filter((code) => typeof code === 'string') : [];
  return (
    <span class="platforms">
      {list.map((code) => (
        <span class={`platform platform--${String(code).toLowerCase()}`} title={tooltips ? String(code) : undefined} key={code}>
          {platformMark(code)}
        </span>
      ))}
    </span>
  );
}
