// Reports to the test through commands; the test's handler decides what comes next.
const s = window.__shell;
if (location.hash === '#unload') {
  window.addEventListener('beforeunload', () => s.invoke('unloaded'));
  // Busy when the close arrives: the page answers it later than WebKit waits for.
  s.invoke('closing');
  const until = Date.now() + 300;
  while (Date.now() < until);
} else {
  const second = location.hash === '#second';
  let ticked;
  const firstTick = new Promise((resolve) => (ticked = resolve));
  await s.listen('tick', (e) => {
    s.invoke('got', { label: s.label, second, payload: e.payload });
    ticked();
  });
  if (second) {
    await s.invoke('second');
  } else {
    const answer = await s.invoke('ready');
    if (answer === 'reload') {
      s.invoke('slow').then(() => s.invoke('late-answer-seen'));
      // The worker's event is on its way: reloading before it arrives would lose it.
      await firstTick;
      await s.invoke('reload-me');
      location.hash = '#second';
      location.reload();
    }
  }
}
