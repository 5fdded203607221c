// The main window's own title bar (the window has no system decorations).
//
//   .titlebar               the bar; it, the logo image and the spacer carry data-drag-region,
//                           so a press directly on them moves the window
//   .titlebar__logo         the logo link; .titlebar__logo-img the image
//   .titlebar__search       the search pill that opens the palette; .titlebar__key the key hint
//   .titlebar__spacer       takes the free width
//   .titlebar__offline      the offline pill (also .pill .pill--offline)
//   .titlebar__user         the user button; .titlebar__name, and .badge for unread notifications
//   .titlebar__signin       the sign-in button
//   .titlebar__window       the window buttons; .titlebar__winbtn, .titlebar__winbtn--close
import { offlineFlag, signedIn, currentUser, unreadCount } from '../state.js';
import { translate, navigate, setPaletteOpen, minimizeWindow, toggleMaximizeWindow, closeWindow } from '../services/index.js';
import { Avatar } from './Avatar.jsx';
import { asText } from '../lib/games.js';

/** The title bar's count: "9+" above nine. */
export function badgeText(n) {
  return n > 9 ? '9+' : String(n);
}

const windowAction = (action) => () => action().catch(() => {});

export function TitleBar() {
  const me = currentUser.value;
  const unread = unreadCount.value;
  return (
    <header class="titlebar" data-drag-region data-region>
      <a class="titlebar__logo" href="#/store" aria-label="Parlune">
        <img class="titlebar__logo-img" src="/logo.svg" alt="" data-drag-region />
      </a>
      <button type="button" class="titlebar__search" onClick={() => setPaletteOpen(true)}>
        <span class="titlebar__search-text">⌕ {translate('search')}</span>
        <kbd class="titlebar__key">Ctrl K</kbd>
      </button>
      <div class="titlebar__spacer" data-drag-region />
      {offlineFlag.value ? (
        <span class="pill pill--offline titlebar__offline" title={translate('offline')}>
          ⚡ {translate('offlineS')}
        </span>
      ) : null}
      {signedIn.value && me ? (
        <button type="button" class="titlebar__user" title={asText(me.user?.displayName)} onClick={() => navigate('/friends')}>
          <Avatar user={{ ...me.user, online: !offlineFlag.value }} size={28} />
          <span class="titlebar__name">{asText(me.user?.displayName)}</span>
          {unread > 0 ? <span class="badge">{badgeText(unread)}</span> : null}
        </button>
      ) : signedIn.value ? (
        // Signed in while the profile cannot be loaded (offline with nothing saved): still the user's.
        <button type="button" class="titlebar__user" title={translate('signedInOffline')} onClick={() => navigate('/friends')}>
          <Avatar user={null} size={28} />
          <span class="titlebar__name">{translate('account')}</span>
        </button>
      ) : (
        <button type="button" class="btn titlebar__signin" onClick={() => navigate('/login')}>
          {translate('signIn')}
        </button>
      )}
      <div class="titlebar__window">
        <button type="button" class="titlebar__winbtn" aria-label={translate('minimize')} onClick={windowAction(minimizeWindow)}>
          ─
        </button>
        <button type="button" class="titlebar__winbtn" aria-label={translate('maximize')} onClick={windowAction(toggleMaximizeWindow)}>
          ▢
        </button>
        <button type="button" class="titlebar__winbtn titlebar__winbtn--close" aria-label={translate('close')} onClick={windowAction(closeWindow)}>
          ✕
        </button>
      </div>
    </header>
  );
}
