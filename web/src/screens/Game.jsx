// A game's screen: hero, actions, stats, screenshots, about, achievements, reviews, and the side
// column with the installed card, the tags and the game's web page.
//
//   .game                     the screen; .game--placeholder while loading
//   .game-hero                the hero; .game-hero__backdrop (blurred), .game-hero__body,
//                             .game-hero__chips (.chip), .game-hero__title, .game-hero__by,
//                             .game-hero__tagline, .game-hero__actions
//   .wish                     the wishlist heart; .wish--on while wishlisted
//   .game__stats              the stats; .stat, .stat__label, .stat__value
//   .game__body               the main column .game__main and the side column .game__side (300 px)
//   .shots                    the screenshot strip; .shots__item (a button), .lightbox the enlarged view
//   .panel                    a card of the body; .panel__title, .panel__small
//   .achs                     the achievements; .ach, .ach--unlocked, .ach__icon, .ach__name,
//                             .ach__desc, .ach__line; .bar and .bar__fill for the bars
//   .review                   a review; .review__name, .review__stars, .review__body
//   .installed-card           the side card of an installed game; .installed-card__exe
//   .tags                     the tag chips
//   .dialog-layer, .dialog    the uninstall confirmation; .dialog__text, .dialog__buttons
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { installedGames, runningGames, signedIn, platformState } from '../state.js';
import {
  translate,
  fetchGame,
  setWishlisted,
  navigate,
  formatSize,
  formatDuration,
  formatDate,
  openExternal,
  openPlayer,
  openGameFolder,
  uninstallGame,
  showToast,
  platformDomain,
} from '../services/index.js';
import { gameDetailsCache, askFor } from '../lib/caches.js';
import { GameCover } from '../components/GameCover.jsx';
import { useLayer } from '../input/layers.js';
import { EmptyState } from '../components/EmptyState.jsx';
import { InstallButton } from '../components/InstallButton.jsx';
import { PlatformMarks } from '../components/PlatformMarks.jsx';
import { buildFor, studioName, records, timeMs, isRecord, asText, asNumber, texts, address } from '../lib/games.js';


/** The game as its installed record knows it, for a game the platform does not answer for. */
export function minimalGame(record) {
  return {
    id: record.gameId,
    slug: record.slug,
    title: record.title,
    coverUrl: record.coverUrl,
    coverGradient: record.coverGradient,
    glyph: record.glyph,
    tagline: '',
    description: '',
    screenshots: [],
    builds: [],
    achievements: [],
    reviews: [],
    platforms: [],
    tags: [],
    webUrl: null,
  };
}

/** The description's paragraphs, split at blank lines. */
export function paragraphs(text) {
  return String(text ?? '')
    .split(/\r?\n[ \t]*\r?\n/)
    .map((p) => p.trim())
    .filter(Boolean);
}

/** "★★★☆☆" for a rating of 3; a rating outside 0 to 5 is held to it. */
export function stars(rating) {
  const n = Math.max(0, Math.min(5, Math.round(Number(rating) || 0)));
  return '★'.repeat(n) + '☆'.repeat(5 - n);
}

// A time that cannot be read counts as none: such an achievement is not unlocked.
const isUnlocked = (a) => timeMs(a?.unlockedAt) !== 0;

const pct = (n) => Math.max(0, Math.min(100, asNumber(n)));

function Hero({ game, children }) {
  const shots = texts(game.screenshots);
  const image = shots[0] || address(game.coverUrl);
  const genre = asText(game.genre);
  const tagline = asText(game.tagline);
  return (
    <section class="game-hero">
      {image ? (
        <img class="game-hero__backdrop" src={image} alt="" aria-hidden="true" />
      ) : (
        <div class="game-hero__backdrop" style={{ background: game.coverGradient || undefined }} aria-hidden="true" />
      )}
      <div class="game-hero__body">
        <GameCover game={game} size="lg" />
        <div class="game-hero__text">
          <div class="game-hero__chips">
            {game.gameOfWeek === true ? <span class="chip chip--gotw">★ {translate('gotw')}</span> : null}
            {game.staffPick === true ? <span class="chip">{translate('staffPicks')}</span> : null}
            {genre ? <span class="chip">{genre}</span> : null}
          </div>
          <h1 class="game-hero__title">{asText(game.title)}</h1>
          {studioName(game.studio) ? (
            <div class="game-hero__by">
              {translate('by')} {studioName(game.studio)}
            </div>
          ) : null}
          {tagline ? <p class="game-hero__tagline">{tagline}</p> : null}
          {children}
        </div>
      </div>
    </section>
  );
}

function Actions({ game, installed, build }) {
  const [wished, setWished] = useState(game.wishlisted === true);
  useEffect(() => setWished(game.wishlisted === true), [game.wishlisted]);

  const toggleWish = async () => {
    if (!signedIn.value) {
      navigate('/login');
      return;
    }
    const before = wished;
    setWished(!before);
    let reply;
    try {
      reply = await setWishlisted(game.id, !before);
    } catch {
      reply = null;
    }
    if (reply?.status !== 200) setWished(before);
  };

  return (
    <div class="game-hero__actions" data-focus-group data-main-action>
      <InstallButton game={game} big />
      {address(game.webUrl) && (installed || build) ? (
        <button type="button" class="btn btn--browser" onClick={() => openPlayer(game)}>
          ▶ {translate('playBrowser')}
        </button>
      ) : null}
      <button
        type="button"
        class={`btn wish${wished ? ' wish--on' : ''}`}
        title={translate(wished ? 'onWishlist' : 'addWishlist')}
        aria-label={translate(wished ? 'onWishlist' : 'addWishlist')}
        aria-pressed={wished}
        onClick={toggleWish}
      >
        {wished ? '♥' : '♡'}
      </button>
    </div>
  );
}

function Stats({ game, details, record, build }) {
  const achs = records(game.achievements);
  const unlocked = achs.filter(isUnlocked).length;
  const stats = [];
  if (record) {
    const seconds = Math.max(Number(record.playtimeSeconds) || 0, Number(details?.playtimeSeconds) || 0);
    stats.push(['playtime', translate('playtime'), formatDuration(seconds)]);
    stats.push(['lastPlayed', translate('lastPlayed'), formatDate(record.lastPlayedAt)]);
  }
  if (asText(details?.version)) stats.push(['version', translate('version'), record ? record.version : asText(details.version)]);
  if (build) stats.push(['size', translate('size'), formatSize(record ? record.sizeBytes : build.sizeBytes)]);
  if (achs.length > 0) {
    stats.push(['achievements', translate('achievements'), signedIn.value ? `${unlocked}/${achs.length}` : String(achs.length)]);
  }
  stats.push(['platform', translate('platform'), <PlatformMarks platforms={game.platforms} tooltips={false} />]);
  return (
    <div class="game__stats">
      {stats.map(([key, label, value]) => (
        <div class={`stat stat--${key}`} key={key}>
          <div class="stat__label">{label}</div>
          <div class="stat__value">{value}</div>
        </div>
      ))}
    </div>
  );
}

const screenshotName = (i, count) => translate('screenshot', { n: i + 1, total: count });

/**
 * A screenshot enlarged over the window: a click, Enter, A, Escape or B closes it, and the focus goes
 * back to the thumbnail of the picture shown; left and right go through the screenshots.
 */
function Lightbox({ shots, index, onShow, onClose, thumbnail }) {
  const box = useRef(null);
  useLayer(box, {
    close: onClose,
    move: (direction) => {
      const step = direction === 'left' ? -1 : direction === 'right' ? 1 : 0;
      const next = Math.max(0, Math.min(index + step, shots.length - 1));
      if (next !== index) onShow(next);
    },
    returnFocus: () => thumbnail(index),
  });
  useEffect(() => box.current?.focus({ preventScroll: true }), []);
  return (
    <button
      type="button"
      class="lightbox"
      data-layer
      ref={box}
      aria-label={screenshotName(index, shots.length)}
      onClick={onClose}
    >
      <img class="lightbox__img" src={shots[index]} alt="" />
    </button>
  );
}

function Screenshots({ shots }) {
  const [shown, setShown] = useState(null);
  const strip = useRef(null);
  if (shots.length === 0) return null;
  const thumbnail = (i) => strip.current?.querySelectorAll('.shots__item')[i] ?? null;
  return (
    <>
      <div class="shots" ref={strip}>
        {shots.map((src, i) => (
          <button type="button" class="shots__item" aria-label={screenshotName(i, shots.length)} onClick={() => setShown(i)} key={`${i}:${src}`}>
            <img src={src} alt="" loading="lazy" decoding="async" />
          </button>
        ))}
      </div>
      {shown !== null && shown < shots.length ? (
        <Lightbox shots={shots} index={shown} onShow={setShown} onClose={() => setShown(null)} thumbnail={thumbnail} />
      ) : null}
    </>
  );
}

function Achievement({ a }) {
  const unlocked = isUnlocked(a);
  const iconUrl = address(a.iconUrl);
  const icon = iconUrl ? <img src={iconUrl} alt="" /> : a.hidden === true && !unlocked ? '?' : '🏆';
  let line = `${asNumber(a.globalPct)}% ${translate('ofPlayers')} · ${asNumber(a.points)} ${translate('points')}`;
  if (unlocked) line += ` · ✓ ${formatDate(a.unlockedAt)}`;
  return (
    <div class={`ach${unlocked ? ' ach--unlocked' : ''}`}>
      <div class="ach__icon">{icon}</div>
      <div class="ach__text">
        <div class="ach__name">{asText(a.name)}</div>
        <div class="ach__desc">{asText(a.description)}</div>
        <div class="bar">
          <div class="bar__fill" style={{ width: `${pct(a.globalPct)}%` }} />
        </div>
        <div class="ach__line">{line}</div>
      </div>
    </div>
  );
}

function Achievements({ achs }) {
  if (achs.length === 0) return null;
  const unlocked = achs.filter(isUnlocked).length;
  const points = achs.reduce((sum, a) => sum + asNumber(a.points), 0);
  const mine = signedIn.value;
  return (
    <section class="panel panel--achievements">
      <h2 class="panel__title">
        🏆 {translate('achievements')}{' '}
        <small class="panel__small">
          {mine ? `${unlocked}/${achs.length} · ` : ''}
          {points} {translate('points')}
        </small>
      </h2>
      {mine ? (
        <div class="bar bar--progress">
          <div class="bar__fill" style={{ width: `${(unlocked / achs.length) * 100}%` }} />
        </div>
      ) : null}
      <div class="achs">
        {achs.map((a, i) => (
          <Achievement a={a} key={a.id ?? i} />
        ))}
      </div>
    </section>
  );
}

function Reviews({ reviews }) {
  if (reviews.length === 0) return null;
  return (
    <section class="panel panel--reviews">
      <h2 class="panel__title">{translate('reviews')}</h2>
      {reviews.slice(0, 6).map((r, i) => (
        <div class="review" key={i}>
          <div class="review__name">{asText(r.user?.displayName)}</div>
          <div class="review__stars">{stars(r.rating)}</div>
          <p class="review__body">{asText(r.body)}</p>
        </div>
      ))}
    </section>
  );
}

function Confirm({ game, onClose }) {
  const yes = useRef(null);
  const dialog = useRef(null);
  const question = useId();
  useLayer(dialog, { close: onClose });
  useEffect(() => yes.current?.focus(), []);
  const confirm = async () => {
    onClose();
    if (await uninstallGame(game.slug)) {
      showToast({ kind: 'info', title: translate('uninstalled', { g: asText(game.title) || game.slug }) });
    }
  };
  return (
    <div
      class="dialog-layer"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby={question} data-layer ref={dialog}>
        <p class="dialog__text" id={question}>{translate('confirmUninstall', { g: asText(game.title) })}</p>
        <div class="dialog__buttons">
          <button type="button" class="btn btn--danger" ref={yes} onClick={confirm}>
            {translate('yes')}
          </button>
          <button type="button" class="btn" onClick={onClose}>
            {translate('no')}
          </button>
        </div>
      </div>
    </div>
  );
}

function Side({ game, record, onUninstall }) {
  const tags = texts(game.tags);
  const url = address(game.url);
  const running = runningGames.value.has(game.slug);
  return (
    <aside class="game__side">
      {record ? (
        <section class="panel installed-card">
          <h2 class="panel__title">✓ {translate('installed')}</h2>
          <div class="installed-card__size">
            {formatSize(record.sizeBytes)} {translate('installedSize')} · v{record.version}
          </div>
          <div class="installed-card__exe" title={record.dir}>
            {record.exe || '—'}
          </div>
          <button
            type="button"
            class="btn"
            onClick={() => openGameFolder(game.slug).catch(() => {})}
          >
            📁 {translate('openFolder')}
          </button>
          <button type="button" class="btn btn--danger" disabled={running} onClick={onUninstall}>
            🗑 {translate('uninstall')}
          </button>
        </section>
      ) : null}
      {tags.length > 0 ? (
        <section class="panel tags">
          {tags.map((t) => (
            <span class="chip" key={t}>
              {t}
            </span>
          ))}
        </section>
      ) : null}
      {url ? (
        <button type="button" class="btn btn--quiet game__web" data-external onClick={() => openExternal(url).catch(() => {})}>
          {platformDomain} ↗
        </button>
      ) : null}
    </aside>
  );
}

export function GameScreen({ route }) {
  const slug = route.slug;
  const [details, setDetails] = useState(() => gameDetailsCache.get(slug) ?? null);
  // false, or how the load failed: "missing" when the platform knows no such game, "unreachable"
  // when it could not answer (offline, a server fault), which Retry may mend.
  const [failed, setFailed] = useState(false);
  const [retries, setRetries] = useState(0);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    let alive = true;
    setFailed(false);
    setDetails(gameDetailsCache.get(slug) ?? null);
    const latest = askFor(`game:${slug}`);
    const settle = (reply) => {
      // An answer that is not a game counts as none, and so does one overtaken by a newer request or
      // asked before a sign-out (it is the old account's).
      if (latest() && reply?.status === 200 && isRecord(reply.data)) {
        gameDetailsCache.set(slug, reply.data);
        if (alive) setDetails(reply.data);
      } else if (alive && !gameDetailsCache.has(slug)) setFailed(reply?.status === 404 ? 'missing' : 'unreachable');
    };
    fetchGame(slug).then(settle, () => settle(null));
    return () => {
      alive = false;
    };
  }, [slug, retries]);

  const record = installedGames.value.get(slug);
  if (!details && !record) {
    if (failed === 'unreachable') {
      return (
        <div class="game">
          <EmptyState icon="⚡" title={translate('gameFailed')} button={{ label: translate('retry'), run: () => setRetries((n) => n + 1) }} />
        </div>
      );
    }
    if (failed) {
      return (
        <div class="game">
          <EmptyState icon="🛸" title={translate('noResults')} button={{ label: translate('store'), route: '/store' }} level={1} />
        </div>
      );
    }
    return <div class="game game--placeholder" aria-hidden="true" />;
  }
  const game = details ?? minimalGame(record);
  const build = buildFor(game, platformState.value.platform);
  const description = paragraphs(asText(game.description));
  return (
    <div class="game">
      <Hero game={game}>
        <Actions game={game} installed={!!record} build={build} />
      </Hero>
      <Stats game={game} details={details} record={record} build={build} />
      <div class="game__body">
        <div class="game__main">
          <Screenshots shots={texts(game.screenshots)} />
          {description.length > 0 ? (
            <section class="panel panel--about">
              <h2 class="panel__title">{translate('about')}</h2>
              {description.map((p, i) => (
                <p key={i}>{p}</p>
              ))}
            </section>
          ) : null}
          <Achievements achs={records(game.achievements)} />
          <Reviews reviews={records(game.reviews)} />
        </div>
        <Side game={game} record={record} onUninstall={() => setConfirming(true)} />
      </div>
      {confirming ? <Confirm game={game} onClose={() => setConfirming(false)} /> : null}
    </div>
  );
}
