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
import { translate, translateError, createSignIn, navigate, openExternal, registerUrl, platformDomain } from '../services/index.js';
import { quietly } from './account.js';

/** The host the launcher opens for this device code; the platform's domain until one is known. */
function openedHost(device) {
  try {
    return new URL(device.verification_uri_complete).host || platformDomain;
  } catch {
    return platformDomain;
  }
}

export function LoginScreen() {
  // The device data being confirmed, or null; an error text, empty when none.
  const [{ device, error }, setView] = useState({ device: null, error: '' });
  const signIn = useRef(null);
  signIn.current ??= createSignIn(setView);

  // One sign-in run per visit of the screen.
  useEffect(() => {
    const model = signIn.current;
    quietly(model.start());
    return model.stop;
  }, []);

  const code = device?.user_code;
  return (
    <div class="login">
      <img class="login__icon" src="/icon.svg" alt="" />
      <h1 class="login__title">{translate('signInTitle')}</h1>
      <p class="login__lead">{translate('signInLead', { host: openedHost(device) })}</p>
      {device ? (
        <>
          <div class="login__code" tabindex="-1" data-focus-hold data-main-action>
            {code}
          </div>
          <div class="login__waiting">
            <span class="spinner" aria-hidden="true" />
            {translate('waiting')}
          </div>
          <button type="button" class="btn btn--quiet login__again" data-external onClick={() => quietly(openExternal(device.verification_uri_complete))}>
            {translate('openAgain')} ↗
          </button>
        </>
      ) : error ? (
        <div class="login__error">
          <p class="login__error-text">{translateError(error)}</p>
          <button type="button" class="btn btn--primary login__retry" data-main-action onClick={() => quietly(signIn.current.start())}>
            {translate('retry')}
          </button>
        </div>
      ) : (
        <div class="login__code login__code--placeholder" tabindex="-1" data-focus-hold data-main-action>
          ····-····
        </div>
      )}
      <footer class="login__footer">
        <p class="login__account">
          {translate('noAccount')}{' '}
          <button type="button" class="btn btn--link login__create" data-external onClick={() => quietly(openExternal(registerUrl()))}>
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
