// The library: installed games, games played or downloaded, and the wishlist, as three tabs.
//
//   .library                  the screen
//   .seg                      the tabs; .seg__item, .seg__item--on, .seg__count
//   .tile-grid                the installed games' tiles
//   .tile                     one tile; .tile--running while the game runs; .tile__cover (link),
//                             .tile__title, .tile__line, and .pill--update over the cover
//   .game-grid                the cards of the other tabs
import { useEffect, useState } from 'preact/hooks';
import { installedGames, runningGames, gameUpdates, signedIn, currentLang } from '../state.js';
import { translate, fetchLibrary, navigate, gameRoute, formatDuration, formatDate } from '../services/index.js';
import { libraryCache, askFor } from '../lib/caches.js';
import { GameCover } from '../components/GameCover.jsx';
import { CardGrid } from '../components/CardGrid.jsx';
import { EmptyState } from '../components/EmptyState.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { CardSkeletons } from '../components/CardSkeletons.jsx';
import { InstallButton } from '../components/InstallButton.jsx';
import { sortInstalled, records, asText } from '../lib/games.js';

const tabs = ['installed', 'owned', 'wishlist'];
const goStore = () => ({ label: translate('goStore'), route: '/store' });

/** The tab of a route's query: "owned" or "wishlist", else "installed". */
export function libraryTab(query) {
  const tab = query.get('tab');
  return tab === 'owned' || tab === 'wishlist' ? tab : 'installed';
}

/** The date after "Last played"; "never" runs on in the sentence, so it is not capitalised. */
function lastPlayedText(time) {
  const date = formatDate(time);
  return date === translate('never') ? date.toLocaleLowerCase(currentLang.value === 'cz' ? 'cs' : 'en') : date;
}

function Tile({ record }) {
  const running = runningGames.value.has(record.slug);
  const update = gameUpdates.value.has(record.slug);
  const pill = update ? <span class="pill pill--update">⟳ {translate('updateAvailable')}</span> : null;
  // The cover shows no words of its own: the link is named by the game.
  const name = update ? `${asText(record.title)}, ${translate('updateAvailable')}` : asText(record.title);
  return (
    <div class={`tile${running ? ' tile--running' : ''}`}>
      <a class="tile__cover" href={`#${gameRoute(record.slug)}`} aria-label={name}>
        <GameCover game={record} overlay={pill} />
      </a>
      <div class="tile__title">{record.title}</div>
      <div class="tile__line">
        {formatDuration(record.playtimeSeconds)} · {translate('lastPlayed')} {lastPlayedText(record.lastPlayedAt)}
      </div>
      <InstallButton
        game={{
          slug: record.slug,
          title: record.title,
          coverUrl: record.coverUrl,
          coverGradient: record.coverGradient,
          glyph: record.glyph,
          id: record.gameId,
        }}
      />
    </div>
  );
}

function Installed() {
  const records = sortInstalled(installedGames.value.values());
  if (records.length === 0) {
    return (
      <EmptyState icon="🎮" title={translate('emptyLibrary')} lead={translate('emptyLibraryLead')} button={goStore()} />
    );
  }
  return (
    <div class="tile-grid">
      {records.map((r) => (
        <Tile record={r} key={r.slug} />
      ))}
    </div>
  );
}

function Cards({ games, sub }) {
  return <CardGrid games={games} sub={sub} />;
}

export function LibraryScreen({ route }) {
  const tab = libraryTab(route.query);
  const [data, setData] = useState(libraryCache.data);
  const [failed, setFailed] = useState(false);
  const [retries, setRetries] = useState(0);
  const isSignedIn = signedIn.value;

  useEffect(() => {
    if (!isSignedIn) return undefined;
    let alive = true;
    setFailed(false);
    const latest = askFor('library');
    const settle = (reply) => {
      if (!latest()) return;
      if (reply?.status !== 200) {
        if (alive) setFailed(true);
        return;
      }
      libraryCache.data = reply.data;
      if (alive) setData(reply.data);
    };
    fetchLibrary().then(settle, () => settle(null));
    return () => {
      alive = false;
    };
  }, [isSignedIn, retries]);

  // The lists are the signed-in account's: signed out, there are none.
  const lists = isSignedIn ? data : null;
  const owned = records(lists?.owned, 'slug');
  const wishlist = records(lists?.wishlist, 'slug');
  const counts = { installed: installedGames.value.size, owned: owned.length, wishlist: wishlist.length };

  let body;
  if (tab === 'installed') body = <Installed />;
  else if (!isSignedIn) {
    body = <EmptyState icon="🔐" title={translate('loginToSee')} button={{ label: translate('signIn'), route: '/login' }} />;
  } else if (!lists && failed) {
    // Nothing loaded and nothing saved: "empty" would not be true.
    body = <EmptyState icon="⚡" title={translate('libraryFailed')} button={{ label: translate('retry'), run: () => setRetries((n) => n + 1) }} />;
  } else if (!lists) {
    body = <CardSkeletons count={6} />;
  } else if (tab === 'owned') {
    body =
      owned.length === 0 ? (
        <EmptyState icon="🕹" title={translate('empty')} button={goStore()} />
      ) : (
        <Cards games={owned} sub={(g) => (Number(g.playtimeSeconds) ? formatDuration(g.playtimeSeconds) : asText(g.genre))} />
      );
  } else {
    body =
      wishlist.length === 0 ? (
        <EmptyState icon="♡" title={translate('emptyWishlist')} button={goStore()} />
      ) : (
        <Cards games={wishlist} />
      );
  }

  return (
    <div class="library">
      <ScreenTitle>{translate('library')}</ScreenTitle>
      <div class="seg library__tabs" role="tablist">
        {tabs.map((t) => (
          <button
            type="button"
            role="tab"
            class={`seg__item${t === tab ? ' seg__item--on' : ''}`}
            aria-selected={t === tab}
            onClick={() => navigate(`/library?tab=${t}`)}
            key={t}
          >
            {translate(t)} <span class="seg__count">{counts[t]}</span>
          </button>
        ))}
      </div>
      {body}
    </div>
  );
}
