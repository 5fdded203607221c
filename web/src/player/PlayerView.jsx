// The player window's page: a thin bar over the frame that holds the browser game.
import { useEffect, useRef, useState } from 'preact/hooks';
import { applyLangSetting, closeWindow, isFullscreen, refreshAuth, setFullscreen, translate } from '../services/index.js';
import { inBackground } from '../services/background.js';
import { currentRoute } from '../state.js';
import { Toasts } from '../components/Toasts.jsx';
import { handleGameMessage, playerParams, reportPlayTime } from './gameBridge.js';
import { Glyph } from '../components/Glyph.jsx';

async function toggleFullscreen() {
  const full = await isFullscreen();
  await setFullscreen(!full);
}

export function PlayerView() {
  // One game for the view's whole life: the route is read once.
  const [params] = useState(() => {
    const read = playerParams(currentRoute.value);
    // The opening page's language, as its settings chose it; else the browser's stays.
    applyLangSetting(read.lang);
    return read;
  });
  const frame = useRef(null);

  useEffect(() => {
    inBackground(refreshAuth());
    const openedAt = Date.now();
    const frameWindow = () => frame.current?.contentWindow ?? null;
    const onMessage = (event) => {
      inBackground(handleGameMessage(event, { frameWindow, slug: params.slug, gameId: params.gameId }));
    };
    // Once per view: a removal followed by the window's close must not book the same time twice.
    let reported = false;
    const report = () => {
      if (reported) return;
      reported = true;
      reportPlayTime(params.gameId, openedAt);
    };
    window.addEventListener('message', onMessage);
    window.addEventListener('beforeunload', report);
    return () => {
      window.removeEventListener('message', onMessage);
      report();
    };
    // Once per view: the route's game is the view's for its whole life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <main class="player">
      <div class="player-bar">
        <img class="player-icon" src="/icon.svg" alt="" />
        <h1 class="player-title">{params.title}</h1>
        <div class="player-spacer" />
        <button type="button" class="btn btn--ghost btn--small" onClick={() => inBackground(toggleFullscreen())}>
          <Glyph char="⛶" />{' '}
          {translate('fullscreen')}
        </button>
        <button type="button" class="btn btn--ghost btn--small" onClick={() => inBackground(closeWindow())}>
          {'✕ '}
          {translate('close')}
        </button>
      </div>
      <iframe
        ref={frame}
        class="player-frame"
        src={params.url}
        title={params.title}
        sandbox="allow-scripts allow-pointer-lock"
        allow="fullscreen; gamepad; autoplay"
        referrerpolicy="no-referrer"
        data-testid="player-frame"
      />
      <Toasts />
    </main>
  );
}
