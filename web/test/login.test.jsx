import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeShell, reply, fail, deferred } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, click, text, button, cleanup } from './render.js';

const device = (extra = {}) => ({
  device_code: 'dev-1',
  user_code: 'ABCD-EFGH',
  verification_uri_complete: 'https://parlune.test/device?code=ABCD-EFGH',
  expires_in: 600,
  interval: 5,
  ...extra,
});

let shell;
let page;
let container;
let view;
let startedAt;
let polls;

/** Opens the screen; `poll` answers each auth_poll (a value, fail(...) or a function of the poll's number). */
async function open({ start = device(), poll = { status: 'pending' }, language } = {}) {
  polls = [];
  startedAt = null;
  shell = installFakeShell({
    commands: {
      auth_start: async () => {
        const answer = typeof start === 'function' ? await start() : start;
        startedAt = Date.now();
        return answer;
      },
      auth_poll: (args) => {
        polls.push(Date.now() - startedAt);
        return typeof poll === 'function' ? poll(polls.length, args) : poll;
      },
      auth_status: true,
      auth_logout: null,
    },
    api: { 'GET /api/launcher/me': reply(200, { user: { id: 'u1', displayName: 'Ada', username: 'ada' }, unread: 0 }) },
  });
  page = await loadPage({ hash: '#/login', language });
  page.state.platformState.value = { platform: 'LINUX', version: '1.0.0', apiBase: 'https://api.parlune.test' };
  const { LoginScreen } = await import('../src/screens/Login.jsx');
  view = await show(<LoginScreen />);
  container = view.container;
  // The start request goes out once the screen's first frame is drawn.
  await vi.advanceTimersByTimeAsync(50);
  await flush();
}

/** Moves the clock to `ms` after the device code arrived. */
async function at(ms) {
  await vi.advanceTimersByTimeAsync(startedAt + ms - Date.now());
  await flush();
}

const errorText = () => text(container.querySelector('.login__error-text'));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('sign-in screen: the poll timer', () => {
  it.each([
    [1, [1500, 3000, 4500, 6000]],
    [5, [5000]],
    [0.2, [1500, 3000, 4500, 6000]],
    [undefined, [5000]],
    [2.5, [2500, 5000]],
  ])('interval %s s polls at %j ms', async (interval, expected) => {
    await open({ start: device({ interval }) });
    expect(shell.commands().filter((c) => c === 'auth_start')).toHaveLength(1);
    await at(expected[0] - 1);
    expect(polls).toEqual([]);
    await at(6000);
    expect(polls).toEqual(expected);
    expect(shell.callsOf('auth_poll')[0]).toEqual({ deviceCode: 'dev-1' });
  });

  it('the code expires on the first tick after expires_in, with "Code expired"', async () => {
    await open({ start: device({ expires_in: 3, interval: 1 }) });
    await at(3000);
    expect(polls).toEqual([1500, 3000]);
    expect(container.querySelector('.login__code').textContent).toBe('ABCD-EFGH');
    await at(4500);
    expect(polls).toEqual([1500, 3000]);
    expect(errorText()).toBe('Code expired');
    expect(container.querySelector('.login__code')).toBe(null);
    await at(20000);
    expect(polls).toEqual([1500, 3000]);
  });

  it('"Code expired" is in Czech in Czech', async () => {
    await open({ start: device({ expires_in: 1, interval: 1 }) });
    page.state.currentLang.value = 'cz';
    await at(1500);
    expect(errorText()).toBe('Platnost kódu vypršela');
    expect(button(container, 'Zkusit znovu')).not.toBe(null);
  });

  it.each([
    ['denied', 'en', 'Sign-in was declined'],
    ['expired', 'en', 'Code expired'],
    ['denied', 'cz', 'Přihlášení bylo zamítnuto'],
    ['expired', 'cz', 'Platnost kódu vypršela'],
  ])('"%s" stops the polling and shows its text (%s)', async (status, lang, shown) => {
    await open({ start: device({ interval: 1 }), poll: (n) => ({ status: n === 2 ? status : 'pending' }) });
    page.state.currentLang.value = lang;
    await at(6000);
    expect(polls).toEqual([1500, 3000]);
    expect(errorText()).toBe(shown);
    expect(container.querySelector('.login__code')).toBe(null);
  });

  it.each([
    ['a failed poll', fail('error sending request')],
    ['"error"', { status: 'error' }],
    ['"pending"', { status: 'pending' }],
  ])('%s counts as pending and the polling goes on', async (_, answer) => {
    await open({ start: device({ interval: 1 }), poll: answer });
    await at(4500);
    expect(polls).toEqual([1500, 3000, 4500]);
    expect(container.querySelector('.login__error')).toBe(null);
    expect(text(container.querySelector('.login__code'))).toBe('ABCD-EFGH');
  });

  it('a token that could not be saved stops the polling and shows why', async () => {
    const why = 'Could not save the sign-in: No space left on device (os error 28)';
    await open({ start: device({ interval: 1 }), poll: (n) => (n === 2 ? fail(why) : { status: 'pending' }) });
    await at(6000);
    expect(polls).toEqual([1500, 3000]);
    expect(errorText()).toBe(why);
    expect(page.state.signedIn.value).toBe(false);
    expect(button(container, 'Retry')).not.toBe(null);
  });

  it('"ok" stops the timer, refreshes the sign-in, greets the user and opens the library', async () => {
    await open({ start: device({ interval: 1 }), poll: (n) => (n === 2 ? { status: 'ok', user: { displayName: 'Ada' } } : { status: 'pending' }) });
    await at(3000);
    expect(shell.commands()).toContain('auth_status');
    expect(page.state.signedIn.value).toBe(true);
    expect(page.state.currentUser.value.user.displayName).toBe('Ada');
    expect(page.state.toastList.value.map(({ kind, title }) => ({ kind, title }))).toEqual([{ kind: 'ok', title: '👋 Ada' }]);
    expect(location.hash).toBe('#/library');
    await at(9000);
    expect(polls).toEqual([1500, 3000]);
  });

  it('"ok" without a user greets with the empty name', async () => {
    await open({ start: device({ interval: 1 }), poll: { status: 'ok' } });
    await at(1500);
    expect(page.state.toastList.value.map((t) => t.title)).toEqual(['👋 ']);
  });

  it('a poll answered after the code expired changes nothing', async () => {
    const slow = deferred();
    await open({ start: device({ expires_in: 2, interval: 1 }), poll: () => slow.promise });
    await at(3000);
    expect(errorText()).toBe('Code expired');
    slow.resolve({ status: 'ok', user: { displayName: 'Late' } });
    await flush();
    expect(page.state.toastList.value).toEqual([]);
    expect(errorText()).toBe('Code expired');
  });

  it.each([
    ['pending', [1500, 7500], '.login__code', 'ABCD-EFGH'],
    ['denied', [1500], '.login__error-text', 'Sign-in was declined'],
  ])('a poll held over several ticks is the only one out; held answer "%s"', async (status, expected, shownIn, shown) => {
    const held = deferred();
    await open({ start: device({ interval: 1 }), poll: (n) => (n === 1 ? held.promise : { status: 'pending' }) });
    await at(6000);
    expect(polls).toEqual([1500]);
    held.resolve({ status });
    await flush();
    await at(7500);
    expect(polls).toEqual(expected);
    expect(text(container.querySelector(shownIn))).toBe(shown);
  });

  it('a held "ok" answered after later ticks greets once and opens the library', async () => {
    const held = deferred();
    await open({ start: device({ interval: 1 }), poll: (n) => (n === 1 ? held.promise : { status: 'ok', user: { displayName: 'Twice' } }) });
    await at(4500);
    held.resolve({ status: 'ok', user: { displayName: 'Ada' } });
    await flush();
    expect(page.state.toastList.value.map((t) => t.title)).toEqual(['👋 Ada']);
    expect(location.hash).toBe('#/library');
    await at(9000);
    expect(polls).toEqual([1500]);
  });

  it('signing out ends the polling', async () => {
    await open({ start: device({ interval: 1 }) });
    await at(1500);
    await page.logOut();
    await at(9000);
    expect(polls).toEqual([1500]);
  });

  it('leaving the screen stops the timer', async () => {
    await open({ start: device({ interval: 1 }) });
    await at(1500);
    view.unmount();
    await at(10000);
    expect(polls).toEqual([1500]);
  });
});

describe('sign-in screen: what it shows', () => {
  it('the placeholder code while starting, then the code, the spinner and "open again"', async () => {
    const started = deferred();
    await open({ start: () => started.promise });
    expect(text(container.querySelector('.login__code--placeholder'))).toBe('····-····');
    expect(container.querySelector('.login__icon').getAttribute('src')).toBe('/icon.svg');
    expect(text(container.querySelector('.login__title'))).toBe('Sign in with your Parlune account');
    started.resolve(device());
    await flush();
    expect(text(container.querySelector('.login__code'))).toBe('ABCD-EFGH');
    expect(text(container.querySelector('.login__waiting'))).toBe('Waiting for confirmation…');
    expect(container.querySelector('.login__waiting .spinner')).not.toBe(null);
    await click(button(container, 'Open the browser again ↗'));
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://parlune.test/device?code=ABCD-EFGH' }]);
  });

  it('offline, the Czech screen shows the native text in Czech', async () => {
    await open({ start: () => Promise.reject('You’re offline – connect to sign in.'), language: 'cs-CZ' });
    expect(errorText()).toBe('Jsi offline – pro přihlášení se připoj k internetu.');
  });

  it.each([
    ['the platform', 'https://parlune.test/device?code=ABCD-EFGH', 'parlune.test'],
    ['a development platform', 'http://127.0.0.1:4321/device?code=ABCD-EFGH', '127.0.0.1:4321'],
    ['an address that is no URL', 'not a url', 'parlune.com'],
    ['no address', undefined, 'parlune.com'],
  ])('the lead names the host it opens: %s', async (_, uri, host) => {
    const started = deferred();
    await open({ start: () => started.promise });
    const lead = () => text(container.querySelector('.login__lead'));
    // Nothing is opened yet: the platform's domain.
    expect(lead()).toBe('We’ll open parlune.com in your browser. Confirm this code there – your password never touches the app.');
    started.resolve(device({ verification_uri_complete: uri }));
    await flush();
    expect(lead()).toBe(`We’ll open ${host} in your browser. Confirm this code there – your password never touches the app.`);
    page.state.currentLang.value = 'cz';
    await flush();
    expect(lead()).toBe(`Otevřeme ${host} v prohlížeči. Potvrď tam tento kód – heslo do aplikace nikdy nezadáváš.`);
  });

  it('a failed start shows its text; retry clears it and starts again', async () => {
    await open({ start: () => Promise.reject('You are offline') });
    expect(errorText()).toBe('You are offline');
    shell.on('auth_start', device({ user_code: 'WXYZ-1234' }));
    const again = click(button(container, 'Retry'));
    await again;
    expect(container.querySelector('.login__error')).toBe(null);
    expect(text(container.querySelector('.login__code'))).toBe('WXYZ-1234');
    expect(shell.commands().filter((c) => c === 'auth_start')).toHaveLength(2);
  });

  it('retry after a denial polls with the new code', async () => {
    await open({ start: device({ interval: 1 }), poll: { status: 'denied' } });
    await at(1500);
    expect(errorText()).toBe('Sign-in was declined');
    shell.on('auth_start', device({ device_code: 'dev-2', interval: 1 }));
    shell.on('auth_poll', (args) => {
      polls.push(args.deviceCode);
      return { status: 'pending' };
    });
    await click(button(container, 'Retry'));
    await vi.advanceTimersByTimeAsync(1500);
    expect(polls.slice(1)).toEqual(['dev-2']);
  });

  it('footer: create an account on the platform and browse without signing in', async () => {
    await open();
    expect(text(container.querySelector('.login__account'))).toBe('No account? It’s free. Create one ↗');
    await click(button(container, 'Create one ↗'));
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://api.parlune.test/register' }]);
    await click(button(container, 'Browse without signing in'));
    expect(location.hash).toBe('#/store');
  });

  it('the browser is not opened by the page on start', async () => {
    await open();
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([]);
  });
});
