// A centred notice in place of a screen's content.
//
//   .empty          the block
//   .empty__icon    the icon text (floats)
//   .empty__title   the title
//   .empty__lead    the lead text
//   .empty__button  the button, which goes to its route or runs its action
import { navigate } from '../services/index.js';

export function EmptyState({ icon, title, lead, button }) {
  return (
    <div class="empty">
      <div class="empty__icon" aria-hidden="true">
        {icon}
      </div>
      <h2 class="empty__title">{title}</h2>
      {lead ? <p class="empty__lead">{lead}</p> : null}
      {button ? (
        <button type="button" class="btn btn--primary empty__button" onClick={() => (button.run ? button.run() : navigate(button.route))}>
          {button.label}
        </button>
      ) : null}
    </div>
  );
}
