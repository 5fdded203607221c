// What the runner pages wait for before they measure: signals of the page itself (the document
// changing, the shell's answers, the router, the start-up sequence, animations ending), never a
// span of time. None has a deadline: a page that never gets there is ended by the test's timeout.

/** The next animation frame. */
export const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
/** The next task: what the frame's callbacks queued with setTimeout(…, 0) has run. */
const task = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Resolves with the first truthy answer of `predicate`, asked now and after each change to the document. */
export function until(predicate) {
  const now = predicate();
  if (now) return Promise.resolve(now);
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const value = predicate();
      if (!value) return;
      observer.disconnect();
      resolve(value);
    });
    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

/** Resolves with the focused element once it matches `selector`: a move of the focus changes no markup. */
export function focused(selector) {
  return new Promise((resolve) => {
    const check = () => {
      if (!document.activeElement?.matches(selector)) return;
      document.removeEventListener('focusin', check);
      resolve(document.activeElement);
    };
    document.addEventListener('focusin', check);
    check();
  });
}

let changes = 0;
new MutationObserver(() => {
  changes += 1;
}).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });

/**
 * Resolves once the page is at rest: no command of `shell` waits for its answer, and two rounds of
 * a painted frame and the effects it let run changed nothing in the document and asked nothing.
 * Effects of the page's components run after a paint, so one round is not enough to see them.
 */
export async function settled(shell) {
  for (;;) {
    await shell.idle();
    const seen = changes;
    const asked = shell.calls.length;
    for (let round = 0; round < 2; round++) {
      await frame();
      await task();
    }
    if (changes === seen && shell.calls.length === asked && shell.pending() === 0) return;
  }
}

/** Shows `route` and resolves once the router has taken it and the screen is at rest. */
export async function show(shell, route) {
  const { currentRoute, routeFromHash } = await import('../../src/state.js');
  location.hash = `#${route}`;
  await until(() => currentRoute.value === routeFromHash(location.hash));
  await settled(shell);
}

/**
 * Watches the main window's start-up sequence; call it before the page's main module is loaded.
 * Answers {done}: a promise that resolves once the sequence has run its first background round (the
 * heartbeat and the check for game updates, which change what the screens show). That round's
 * delay is set to nothing, so that waiting for it takes no longer than the round itself.
 */
export async function watchStartUp() {
  const [{ startupDelays }, { gameUpdates }] = await Promise.all([import('../../src/services/startup.js'), import('../../src/state.js')]);
  startupDelays.firstHeartbeat = 0;
  const before = gameUpdates.value;
  const done = new Promise((resolve) => {
    const stop = gameUpdates.subscribe((value) => {
      if (value === before) return;
      queueMicrotask(() => stop());
      resolve();
    });
  });
  return { done };
}

/** Resolves once every animation and transition that ends has ended; endless loops are left running. */
export async function animationsDone() {
  for (;;) {
    const running = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
    if (running.length === 0) return;
    await Promise.all(running.map((a) => a.finished.catch(() => {})));
  }
}

/** Resolves once the pictures in sight have loaded or failed. */
export async function picturesLoaded() {
  const inSight = [...document.images].filter((img) => {
    const r = img.getBoundingClientRect();
    return !img.complete && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  });
  await Promise.all(inSight.map((img) => new Promise((resolve) => {
    img.addEventListener('load', resolve, { once: true });
    img.addEventListener('error', resolve, { once: true });
  })));
}
