// alert and confirm go to the native dialogs; confirm answers a promise.
(() => {
  'use strict';
  window.alert = (message) => {
    window.__shell.invoke('plugin:dialog|message', { message: String(message) });
  };
  window.confirm = (message) => window.__shell.invoke('plugin:dialog|confirm', { message: String(message) });
})();
