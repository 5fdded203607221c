// Stand-ins for the frame's shared components until they are merged here.
export function EmptyState({ icon, title, lead, button }) {
  return (
    <div class="empty">
      <div class="empty__icon">{icon}</div>
      <h2 class="empty__title">{title}</h2>
      {lead ? <p class="empty__lead">{lead}</p> : null}
      {button ? (
        <button type="button" class="btn btn--primary empty__button" onClick={() => (location.hash = button.route)}>
          {button.label}
        </button>
      ) : null}
    </div>
  );
}

export function Avatar({ user, size = 32 }) {
  return <span class="avatar" style={{ width: `${size}px`, height: `${size}px` }} data-size={size} />;
}

export function GameCover({ game, size = 'md' }) {
  return <div class={`cover cover--${size}`}>{game?.glyph}</div>;
}
