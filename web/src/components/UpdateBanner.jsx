// The banner of a launcher update that is ready, at the top of the content area.
//
//   .update-banner              the banner; .update-banner__text the message, .update-banner__buttons
//   .btn, .btn--primary, .btn--quiet   the buttons `restart` and `later`
import { useState } from 'preact/hooks';
import { pendingAppUpdate } from '../state.js';
import { translate, dismissAppUpdate } from '../services/index.js';

export function UpdateBanner() {
  const [installing, setInstalling] = useState(false);
  const update = pendingAppUpdate.value;
  if (!update) return null;

  async function restart() {
    // One download at a time; a failed one leaves the banner as it was, without a message.
    if (installing) return;
    setInstalling(true);
    try {
      await update.install();
    } catch {
      // Not reported: the banner stays and the user may try again.
    } finally {
      setInstalling(false);
    }
  }

  return (
    <div class="update-banner" role="status">
      <span class="update-banner__text">
        ✨ {translate('updateReady')} · v{update.version}
      </span>
      <span class="update-banner__buttons">
        {/* Inert while it downloads, yet still focused: the next Enter must not fall to Later. */}
        <button
          type="button"
          class="btn btn--primary update-banner__restart"
          aria-disabled={installing ? 'true' : undefined}
          onClick={restart}
        >
          {translate('restart')}
        </button>
        <button type="button" class="btn btn--quiet update-banner__later" onClick={dismissAppUpdate}>
          {translate('later')}
        </button>
      </span>
    </div>
  );
}
