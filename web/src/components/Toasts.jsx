// The toast stack, bottom right, oldest on top; announced politely.
//
//   .toasts                 the stack (a polite live region)
//   .toast                  one toast; .toast--ok, .toast--err, .toast--info, .toast--ach
//   .toast__mark            the round mark ("✓", "!", "•"); .toast__icon the achievement's image
//                           or "🏆"
//   .toast__text            .toast__kicker (achievements only), .toast__title, .toast__body
//   .toast__action          the action's button
import { toastList } from '../state.js';
import { translate, asText } from '../services/index.js';

const marks = { ok: '✓', err: '!', info: '•' };

function ToastMark({ toast }) {
  if (toast.kind === 'ach') {
    return typeof toast.icon === 'string' && toast.icon ? (
      <img class="toast__icon" src={toast.icon} alt="" />
    ) : (
      <span class="toast__icon" aria-hidden="true">
        🏆
      </span>
    );
  }
  return (
    <span class="toast__mark" aria-hidden="true">
      {marks[toast.kind] ?? marks.info}
    </span>
  );
}

export function Toasts() {
  return (
    <div class="toasts" role="status" aria-live="polite">
      {toastList.value.map((t) => (
        <div class={`toast toast--${t.kind}`} key={t.id}>
          <ToastMark toast={t} />
          <div class="toast__text">
            {t.kind === 'ach' ? <div class="toast__kicker">{translate('unlocked')}</div> : null}
            <div class="toast__title">{asText(t.title)}</div>
            {asText(t.body) ? <div class="toast__body">{asText(t.body)}</div> : null}
          </div>
          {t.action ? (
            <button type="button" class="btn toast__action" onClick={() => t.action.run()}>
              {t.action.label}
            </button>
          ) : null}
        </div>
      ))}
    </div>
  );
}
