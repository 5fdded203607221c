// A centred notice in place of a screen's content.
//
//   .empty          the block
//   .empty__icon    the icon text (floats)
//   .empty__title   the title
//   .empty__lead    the lead text
//   .empty__button  the button, which goes to its route or runs its action
import { navigate } from '../services/index.js';

/** `level` 1: the notice is all the screen shows, so its title is the screen's. */
export function EmptyState({ icon, title, lead, button, level = 2 }) {
  const Title = level === 1 ? 'h1' : 'h2';
  return (
    <div class="empty">
      <div class="empty__icon" aria-hidden="true">
        {icon}
      </div>
      <Title class="empty__title">{title}</Title>
      {lead ? <p class="empty__lead">{lead}</p> : null}
      {button ? (
        <button type="button" class="btn btn--primary empty__button" onClick={() => (button.run ? button.run() : navigate(button.route))}>
          {button.label}
        </button>
      ) : null}
    </div>
  );
}
