// window.__shell for the pages of the app scheme. Calls cross to the isolated bridge as
// DOM events carrying JSON text; only text crosses between the two script worlds.
(() => {
  'use strict';
  if (window.__shell) return;
  const label = __SHELL_LABEL__;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;

  document.addEventListener('__shell:reply', (e) => {
    let msg;
    try {
      msg = JSON.parse(e.detail);
    } catch {
      return;
    }
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if (msg.ok) call.resolve(JSON.parse(msg.value));
    else call.reject(msg.error);
  });

  function invoke(command, args = {}) {
    return new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      const detail = JSON.stringify({ id, cmd: String(command), args: args === undefined ? {} : args });
      document.dispatchEvent(new CustomEvent('__shell:call', { detail }));
    });
  }

  async function listen(event, handler) {
    const id = next++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke('plugin:event|listen', { event: String(event), handler: id });
    } catch (err) {
      listeners.delete(id);
      throw err;
    }
    return () => {
      if (listeners.delete(id)) invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
    };
  }

  // The shell calls this for every event this page listens to.
  function deliver(event, payloadText) {
    const payload = JSON.parse(payloadText);
    for (const entry of listeners.values()) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (err) {
        setTimeout(() => {
          throw err;
        });
      }
    }
  }

  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ label, invoke, listen, __deliver: deliver }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
