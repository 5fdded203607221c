// Runs in the shell's isolated world of the top frame: the only place that reaches the
// command channel. The page's world and its frames never see the channel itself.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.shell;
  document.addEventListener('__shell:call', (e) => {
    let msg;
    try {
      msg = JSON.parse(e.detail);
    } catch {
      return;
    }
    const answer = (body) =>
      document.dispatchEvent(new CustomEvent('__shell:reply', { detail: JSON.stringify(body) }));
    channel.postMessage(JSON.stringify({ cmd: msg.cmd, args: msg.args })).then(
      (value) => answer({ id: msg.id, ok: true, value }),
      (err) => answer({ id: msg.id, ok: false, error: err && err.message !== undefined ? err.message : String(err) }),
    );
  });
})();
