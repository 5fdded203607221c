// The sign-in screen: the device code to confirm in the browser while the page polls for the token.
//
//   .login                      the screen; .login__icon, .login__title, .login__lead
//   .login__code                the user code in large selectable type; .login__code--placeholder
//                               while starting
//   .login__waiting             the spinner .spinner and the waiting text
//   .login__error               the error text, with the retry button
//   .login__footer              the account line and .login__offline ("Browse without signing in")
//   .btn, .btn--primary, .btn--quiet, .btn--link   buttons
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate, beginSignIn, pollSignIn, refreshAuth, showToast, navigate, openExternal, registerUrl, unsavedSignIn } from '../services/index.js';
import { failureText, quietly } from './account.js';

export const pollFloor = 1500;
/** The period when the platform names no interval (the grant's usual 5 s). */
export const defaultInterval = 5;

/** How often the page polls for a device authorization; never more often than every 1.5 s. */
export function pollPeriod(interval) {
  const seconds = typeof interval === 'number' && Number.isFinite(interval) ? interval : defaultInterval;
  return Math.max(pollFloor, seconds * 1000);
}

export function LoginScreen() {
  // The device data being confirmed, or null; an error text, empty when none.
  const [device, setDevice] = useState(null);
  const [error, setError] = useState('');
  // The running attempt: its poll timer and whether it has stopped. Only the latest attempt acts.
  const attempt = useRef(null);

  function stop() {
    if (!attempt.current) return;
    attempt.current.stopped = true;
    clearInterval(attempt.current.timer);
  }

  async function tick(run, data, expiry) {
    if (Date.now() > expiry) {
      fail(run, 'Code expired');
      return;
    }
    let reply;
    try {
      reply = await pollSignIn(data.device_code);
    } catch (err) {
      // The platform has handed out the token by then: polling on cannot sign in.
      const text = failureText(err);
      if (text.startsWith(unsavedSignIn)) {
        fail(run, text);
        return;
      }
      reply = { status: 'pending' };
    }
    // A poll answered after its attempt stopped (signed in, expired, screen left) changes nothing.
    if (run.stopped) return;
    const status = reply?.status;
    if (status === 'ok') {
      stop();
      try {
        await refreshAuth();
      } catch {
        // The sign-in itself succeeded; the user loads with the next refresh.
      }
      showToast({ kind: 'ok', title: `👋 ${reply.user?.displayName ?? ''}` });
      navigate('/library');
    } else if (status === 'denied' || status === 'expired') {
      fail(run, status);
    }
  }

  function fail(run, text) {
    if (run.stopped) return;
    stop();
    setDevice(null);
    setError(text);
  }

  async function start() {
    stop();
    const run = { stopped: false, timer: null };
    attempt.current = run;
    setError('');
    setDevice(null);
    let data;
    try {
      data = (await beginSignIn()) ?? {};
    } catch (err) {
      if (!run.stopped) setError(failureText(err));
      return;
    }
    if (run.stopped) return;
    // The code's life and the polling both count from its arrival.
    const expiry = Date.now() + Number(data.expires_in ?? 0) * 1000;
    setDevice(data);
    run.timer = setInterval(() => quietly(tick(run, data, expiry)), pollPeriod(data.interval));
  }

  useEffect(() => {
    quietly(start());
    return stop;
    // One sign-in run per visit of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const code = device?.user_code;
  return (
    <div class="login">
      <img class="login__icon" src="/icon.svg" alt="" />
      <h1 class="login__title">{translate('signInTitle')}</h1>
      <p class="login__lead">{translate('signInLead')}</p>
      {device ? (
        <>
          <div class="login__code">{code}</div>
          <div class="login__waiting">
            <span class="spinner" aria-hidden="true" />
            {translate('waiting')}
          </div>
          <button type="button" class="btn btn--quiet login__again" onClick={() => quietly(openExternal(device.verification_uri_complete))}>
            {translate('openAgain')} ↗
          </button>
        </>
      ) : error ? (
        <div class="login__error">
          <p class="login__error-text">{error}</p>
          <button type="button" class="btn btn--primary login__retry" onClick={() => quietly(start())}>
            {translate('retry')}
          </button>
        </div>
      ) : (
        <div class="login__code login__code--placeholder">····-····</div>
      )}
      <footer class="login__footer">
        <p class="login__account">
          {translate('noAccount')}{' '}
          <button type="button" class="btn btn--link login__create" onClick={() => quietly(openExternal(registerUrl()))}>
            {translate('createAccount')} ↗
          </button>
        </p>
        <button type="button" class="btn btn--quiet login__offline" onClick={() => navigate('/store')}>
          {translate('browseOffline')}
        </button>
      </footer>
    </div>
  );
}
