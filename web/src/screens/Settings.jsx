// The settings screen: account, language, library folder, the three switches and the app version.
//
//   .settings                   the screen
//   .panel, .panel__title       a card; .panel--account, .panel--language, .panel--folder,
//                               .panel--switches, .panel--version
//   .account__user              the signed-in user: .account__name, .account__line
//   .seg, .seg__item            the language buttons; .seg__item--on the current language
//   .folder__path               the library folder; .folder__buttons its buttons
//   .setting                    a switch's row: .setting__label and the switch
//   .switch                     the switch button (role "switch"); .switch--on while it is on
//   .version__line              "Parlune {version} · {platform}"; .version__hint the keyboard hint
//   .btn, .btn--primary, .btn--quiet   buttons
import { useState } from 'preact/hooks';
import { settingsState, signedIn, currentUser, currentLang, platformState } from '../state.js';
import {
  translate,
  translateError,
  saveSettings,
  applyReduceMotion,
  applyLangSetting,
  logOut,
  openLibraryFolder,
  refreshAuth,
  navigate,
  pickFolder,
  showToast,
  checkAppUpdate,
} from '../services/index.js';
import { Avatar } from '../components/Avatar.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { asText, asNumber } from '../lib/games.js';
import { failureText, quietly } from './account.js';

const languages = [
  { code: 'en', name: 'English' },
  { code: 'cz', name: 'Čeština' },
];

const switches = [
  { label: 'autoUpdate', key: 'autoUpdateGames' },
  { label: 'closeToTray', key: 'closeToTray' },
  { label: 'reduceMotion', key: 'reduceMotion' },
];

// Saves go one at a time, each over the answer of the one before: two saves in flight together would
// each send the other's key as it was, and the later answer would undo the earlier change.
const unanswered = [];
let saving = Promise.resolve();

/** The settings as the user has set them: the stored ones with the changes still being saved. */
function intended() {
  return Object.assign({}, settingsState.value, ...unanswered);
}

/** Stores the current settings with the changed keys laid over them; a refusal becomes a toast. */
function save(changes) {
  unanswered.push(changes);
  saving = saving.then(async () => {
    try {
      await saveSettings(intended());
    } catch (err) {
      showToast({ kind: 'err', title: translateError(failureText(err)) });
    } finally {
      unanswered.splice(unanswered.indexOf(changes), 1);
    }
  });
  return saving;
}

async function signOut() {
  try {
    await logOut();
  } catch (err) {
    // Signed out for this run all the same; what stays on the machine, the user has to know.
    showToast({ kind: 'err', title: failureText(err) });
  }
  try {
    await refreshAuth();
  } finally {
    navigate('/store');
  }
}

function Account() {
  const me = currentUser.value;
  return (
    <section class="panel panel--account">
      <h2 class="panel__title">{translate('account')}</h2>
      {signedIn.value && me ? (
        <div class="account__user">
          <Avatar user={me.user} size={44} />
          <div class="account__text">
            <div class="account__name">{asText(me.user?.displayName)}</div>
            <div class="account__line">
              @{asText(me.user?.username)} · 🏆 {asNumber(me.achievements)} · {asNumber(me.points)} {translate('points')}
            </div>
          </div>
          <button type="button" class="btn btn--quiet" onClick={() => quietly(signOut())}>
            {translate('signOut')}
          </button>
        </div>
      ) : signedIn.value ? (
        <div class="account__user">
          <Avatar user={null} size={44} />
          <div class="account__text">
            <div class="account__line">{translate('signedInOffline')}</div>
          </div>
          <button type="button" class="btn btn--quiet" onClick={() => quietly(signOut())}>
            {translate('signOut')}
          </button>
        </div>
      ) : (
        <button type="button" class="btn btn--primary" onClick={() => navigate('/login')}>
          {translate('signIn')}
        </button>
      )}
    </section>
  );
}

function Language() {
  function choose(code) {
    applyLangSetting(code);
    return save({ lang: code });
  }
  return (
    <section class="panel panel--language">
      <h2 class="panel__title">{translate('language')}</h2>
      <div class="seg">
        {languages.map(({ code, name }) => {
          const on = currentLang.value === code;
          return (
            <button
              key={code}
              type="button"
              class={`seg__item${on ? ' seg__item--on' : ''}`}
              aria-pressed={on}
              data-lang={code}
              onClick={() => choose(code)}
            >
              {name}
            </button>
          );
        })}
      </div>
    </section>
  );
}

function LibraryFolder({ settings }) {
  async function change() {
    let chosen;
    try {
      chosen = await pickFolder(settings.libraryDir);
    } catch {
      return;
    }
    if (typeof chosen === 'string' && chosen !== '') await save({ libraryDir: chosen });
  }
  return (
    <section class="panel panel--folder">
      <h2 class="panel__title">{translate('libraryFolder')}</h2>
      <div class="folder__path">{settings.libraryDir}</div>
      <p class="folder__note quiet">{translate('libraryMoveNote')}</p>
      <div class="folder__buttons">
        <button type="button" class="btn folder__change" onClick={() => quietly(change())}>
          {translate('change')}
        </button>
        <button type="button" class="btn btn--quiet folder__open" title={translate('openFolder')} aria-label={translate('openFolder')} onClick={() => quietly(openLibraryFolder())}>
          📁
        </button>
      </div>
    </section>
  );
}

function Switches({ settings }) {
  function turn(key) {
    const value = intended()[key] !== true;
    // The class follows at once; the stored value follows the answer.
    if (key === 'reduceMotion') applyReduceMotion(value);
    return save({ [key]: value });
  }
  return (
    <section class="panel panel--switches">
      {switches.map(({ label, key }) => {
        const on = settings[key] === true;
        return (
          <div key={key} class="setting">
            <span class="setting__label">{translate(label)}</span>
            <button
              type="button"
              role="switch"
              class={`switch${on ? ' switch--on' : ''}`}
              aria-checked={on}
              aria-label={translate(label)}
              data-key={key}
              onClick={() => quietly(turn(key))}
            />
          </div>
        );
      })}
    </section>
  );
}

function Version() {
  const [checking, setChecking] = useState(false);
  async function check() {
    if (checking) return;
    setChecking(true);
    try {
      await checkAppUpdate(true);
    } finally {
      setChecking(false);
    }
  }
  const { version, platform } = platformState.value;
  return (
    <section class="panel panel--version">
      <h2 class="panel__title">{translate('appVersion')}</h2>
      <div class="version__line">
        Parlune {version} · {String(platform ?? '').toLowerCase()}
      </div>
      {/* Disabled for the click and for assistive technology, yet still focused: the next Enter finds it. */}
      <button type="button" class="btn version__check" aria-disabled={checking ? 'true' : undefined} onClick={() => quietly(check())}>
        {translate('checkUpdates')}
      </button>
      <p class="version__hint">{translate('keyboardHint')}</p>
    </section>
  );
}

export function SettingsScreen() {
  const settings = settingsState.value;
  if (!settings) return null;
  return (
    <div class="settings">
      <ScreenTitle>{translate('settings')}</ScreenTitle>
      <Account />
      <Language />
      <LibraryFolder settings={settings} />
      <Switches settings={settings} />
      <Version />
    </div>
  );
}
