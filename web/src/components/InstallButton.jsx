// The one button that moves a game along: install, follow the job, resume, update, play.
//
//   .install                 the wrapper; .install--big for the large form
//   .install__bar            the progress bar of a running job; .install__bar--{phase}
//                            (the fill of verifying and extracting is cyan, the others purple to pink)
//   .install__fill           the bar's fill (width from the job's progress)
//   .install__label          the phase and, while downloading, the percentage and speed
//   .install__pause          "❚❚" at the bar's end while downloading
//   .install__btn            the button; modifiers .install__btn--running (lime), --update (cyan),
//                            --play, --resume, --install, --browser (cyan), --unavailable
//   .install__cancel         "✕" beside Resume
//   .install__size           the build's size in smaller type
import { installedGames, installProgress, runningGames, gameUpdates, pausedDownloads, platformState } from '../state.js';
import {
  translate,
  formatSize,
  installGame,
  pauseInstall,
  cancelInstall,
  launchGame,
  openPlayer,
} from '../services/index.js';
import { buildFor, address } from '../lib/games.js';
import { Glyph } from './Glyph.jsx';

const idlePhases = new Set(['done', 'error', 'cancelled', 'paused']);

/** The bar's fill in percent for a job in progress. */
export function progressFill(p) {
  if (p.phase === 'downloading') {
    const total = Number(p.total) || 0;
    return total > 0 ? Math.min(100, ((Number(p.received) || 0) / total) * 100) : 0;
  }
  if (p.phase === 'queued') return 2;
  return 100;
}

function progressLabel(p) {
  let label = translate(p.phase);
  if (p.phase === 'downloading' && Number(p.total) > 0) {
    label += ` ${progressFill(p).toFixed(0)} % · ${formatSize(p.bytesPerSec)}/s`;
  }
  return label;
}

const quiet = (promise) => promise?.catch?.(() => {});

export function InstallButton({ game, big = false }) {
  const slug = game.slug;
  const record = installedGames.value.get(slug);
  const progress = installProgress.value.get(slug);
  const running = runningGames.value.has(slug);
  const update = gameUpdates.value.get(slug);
  const build = buildFor(game, platformState.value.platform);
  const wrap = (content) => <div class={`install${big ? ' install--big' : ''}`}>{content}</div>;
  // `held`: inert, yet focusable, as what took the place of the control just used (Playing after
  // Play), so that the focus stays on it and moves on with it (to Play once the game ends).
  const button = (kind, label, onClick, extra, held = false) => (
    <button
      type="button"
      class={`btn install__btn install__btn--${kind}`}
      onClick={onClick}
      disabled={!onClick && !held}
      aria-disabled={held ? 'true' : undefined}
    >
      {label}
      {extra}
    </button>
  );

  if (progress && !idlePhases.has(progress.phase)) {
    return wrap(
      <div class={`install__bar install__bar--${progress.phase}`} tabindex="-1" data-focus-hold>
        <div class="install__fill" style={{ width: `${progressFill(progress)}%` }} />
        <span class="install__label">{progressLabel(progress)}</span>
        {progress.phase === 'downloading' ? (
          <button type="button" class="install__pause" title={translate('pause')} aria-label={translate('pause')} onClick={() => quiet(pauseInstall(slug))}>
            ❚❚
          </button>
        ) : null}
      </div>,
    );
  }
  if (running) return wrap(button('running', `● ${translate('running')}`, null, null, true));
  if (record && update !== undefined) {
    return wrap(button('update', `⟳ ${translate('update')} · v${update}`, () => installGame(game)));
  }
  if (record) return wrap(button('play', `▶ ${translate('play')}`, () => launchGame(slug)));
  if (pausedDownloads.value.has(slug) || progress?.phase === 'paused') {
    return wrap(
      <>
        {button('resume', <><Glyph char="⏵" /> {translate('resume')}</>, () => installGame(game))}
        <button type="button" class="btn install__cancel" title={translate('cancel')} aria-label={translate('cancel')} onClick={() => quiet(cancelInstall(slug))}>
          ✕
        </button>
      </>,
    );
  }
  if (build) {
    return wrap(
      button('install', `⬇ ${translate('install')} `, () => installGame(game), <small class="install__size">{formatSize(build.sizeBytes)}</small>),
    );
  }
  if (address(game.webUrl)) return wrap(button('browser', `▶ ${translate('playBrowser')}`, () => openPlayer(game)));
  return wrap(button('unavailable', translate('notAvailable'), null));
}
