// A scripted stand-in for the window shell's page API (window.__shell) that records every call.
//
//   const shell = installFakeShell({ commands: { auth_status: true }, api: { 'GET /api/launcher/me': {...} } });
//   shell.calls            every invoke, in order: {command, args}
//   shell.apiCalls()       the `api` invokes as {method, path, body}
//   shell.emit(event, p)   delivers an event to the page's listeners
//
// An answer is a value, a function (args, shell) => value or promise, or fail(text) to reject with it.

const FAIL = Symbol('fail');

/** An answer that rejects with the given error text. */
export function fail(text) {
  return { [FAIL]: text };
}

export function reply(status, data = null, offline = false) {
  return { status, data, offline };
}

/** A promise that the test settles by hand. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const defaultCommands = () => ({
  platform: { platform: 'LINUX', version: '1.0.0', apiBase: 'https://api.parlune.test' },
  settings_get: { libraryDir: '/home/u/Parlune Games', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: true },
  settings_set: (args) => args.settings,
  installed_list: { installed: [], paused: [] },
  running: [],
  auth_status: false,
  install: null,
  install_pause: null,
  install_cancel: null,
  launch: null,
  uninstall: null,
  open_folder: null,
  open_player: null,
  'plugin:updater|check': null,
  'plugin:updater|download_and_install': null,
  'plugin:process|restart': () => new Promise(() => {}),
  'plugin:window|minimize': null,
  'plugin:window|toggle_maximize': null,
  'plugin:window|close': null,
  'plugin:window|is_fullscreen': false,
  'plugin:window|set_fullscreen': null,
  'plugin:dialog|open': null,
  'plugin:opener|open_url': null,
});

export function installFakeShell({ label = 'main', commands = {}, api = {} } = {}) {
  const answers = { ...defaultCommands(), ...commands };
  const routes = { ...api };
  const listeners = new Map();

  async function answer(value, args) {
    const v = typeof value === 'function' ? await value(args, shell) : await value;
    if (v && typeof v === 'object' && FAIL in v) throw v[FAIL];
    return v === undefined ? null : v;
  }

  const shell = {
    calls: [],
    listens: [],
    /** Sets the answer of a command. */
    on(command, value) {
      answers[command] = value;
      return shell;
    },
    /** Sets the ApiReply of "METHOD path". */
    route(method, path, value) {
      routes[`${method} ${path}`] = value;
      return shell;
    },
    commands() {
      return shell.calls.map((c) => c.command);
    },
    apiCalls() {
      return shell.calls.filter((c) => c.command === 'api').map((c) => c.args);
    },
    callsOf(command) {
      return shell.calls.filter((c) => c.command === command).map((c) => c.args);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    page: {
      label,
      invoke(command, args = {}) {
        shell.calls.push({ command, args });
        if (command === 'api') {
          const key = `${String(args.method).toUpperCase()} ${args.path}`;
          const value = Object.hasOwn(routes, key) ? routes[key] : reply(404, { error: 'not found' });
          return answer(value, args);
        }
        if (!Object.hasOwn(answers, command)) return Promise.reject(`Command ${command} not found`);
        return answer(answers[command], args);
      },
      listen(event, handler) {
        shell.listens.push(event);
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return Promise.resolve(() => listeners.get(event)?.delete(handler));
      },
    },
  };
  window.__shell = shell.page;
  return shell;
}

/** Lets every pending promise chain run (answers of the fake shell are microtasks). */
export async function settle(rounds = 30) {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
