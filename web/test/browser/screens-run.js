// The whole page over the sample shell, for screenshots and style measurements. Query keys:
//   route=/store          the route to show          lang=cs-CZ     the browser language
//   signedOut=1           signed out                 offline=1      the offline pill
//   reduce=1              the setting reduceMotion   palette=1      the command palette open
//   dialog=1              the uninstall confirmation (game screens)
//   toasts=1              a few toasts               progress=1     an install in progress
//   focus=selector        the element to focus with the keyboard (shows the focus ring)
import { installSampleShell } from './sample.js';
import { settled, until, focused, watchStartUp, animationsDone, picturesLoaded } from './signals.js';

const params = new URLSearchParams(location.search);
const route = params.get('route') ?? '/store';
const player = route.startsWith('/player');
if (params.get('lang')) Object.defineProperty(navigator, 'language', { value: params.get('lang') });

export const shell = installSampleShell({
  signedIn: params.get('signedOut') !== '1',
  label: player ? 'player' : 'main',
  offline: params.get('offline') === '1',
  reduceMotion: params.get('reduce') === '1',
});
location.hash = `#${route}`;
const page = await import('../../src/services/index.js');
const state = await import('../../src/state.js');
// The player window runs no start-up sequence.
const startUp = player ? { done: Promise.resolve() } : await watchStartUp();
await import('../../src/main.jsx');
await startUp.done;
await settled(shell);
if (params.get('progress') === '1') {
  shell.emit('install-progress', { slug: 'star-courier', phase: 'downloading', received: 340000000, total: 812646400, bytesPerSec: 12400000, message: '' });
  shell.emit('install-progress', { slug: 'tiny-tactics', phase: 'extracting', received: 0, total: 0, bytesPerSec: 0, message: '' });
  shell.emit('install-progress', { slug: 'garden-of-bits', phase: 'error', received: 0, total: 0, bytesPerSec: 0, message: 'Checksum mismatch' });
}
if (params.get('toasts') === '1') {
  page.showToast({ kind: 'ach', title: 'First steps', body: 'Moon Run · +10 pts' }, 600000);
  page.showToast({ kind: 'ok', title: 'Moon Run', body: 'Installed', action: { label: 'Play', run() {} } }, 600000);
  page.showToast({ kind: 'err', title: 'Launch failed', body: 'No such file (os error 2)' }, 600000);
  page.showToast({ kind: 'info', title: 'Pixel Siege', body: 'Played 1.5 h' }, 600000);
}
if (params.get('palette') === '1') {
  state.paletteOpen.value = true;
  // The palette moves the focus into its field a moment after it opens.
  await focused('.palette__input');
}
if (params.get('dialog') === '1') {
  document.querySelector('.game__side .btn--danger').click();
  await until(() => document.querySelector('.dialog'));
}
const focus = params.get('focus');
if (focus) {
  // A key press first, so the focus counts as set from the keyboard.
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
  document.querySelector(focus).focus({ focusVisible: true });
}
await settled(shell);
await document.fonts.ready;
await picturesLoaded();
await animationsDone();
document.documentElement.dataset.ready = '1';
