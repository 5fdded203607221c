// The store: the game of the week, the genre bar and the rows of the home page.
//
//   .store                    the screen
//   .hero                     the game of the week; .hero--placeholder before the data or without one
//   .hero__backdrop           the blurred cover image (or the gradient) behind it
//   .hero__body               cover and text; .hero__kicker, .hero__title, .hero__tagline,
//                             .hero__actions, .hero__chips (.chip each)
//   .hero__view               the "View game" link; .btn--primary when not installed, .btn--quiet
//                             when installed
//   .genre-bar                the genre chips (.chip)
import { useEffect, useState } from 'preact/hooks';
import { installedGames } from '../state.js';
import { translate, genreLabel, fetchHome, searchCatalog, encodeForm, setOffline, gameRoute } from '../services/index.js';
import { homeCache } from '../lib/caches.js';
import { GameCover } from '../components/GameCover.jsx';
import { GameCard, priceText } from '../components/GameCard.jsx';
import { GameRow } from '../components/GameRow.jsx';
import { EmptyState } from '../components/EmptyState.jsx';
import { CardSkeletons } from '../components/CardSkeletons.jsx';
import { InstallButton } from '../components/InstallButton.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { studioName, records, gameRecord, asText, address } from '../lib/games.js';

// The catalogue's genres {id, ico, cz} as its last answer listed them: the bar offers only genres
// that have games, and draws at once on a later visit.
let catalogueGenres = [];


function Backdrop({ image, gradient }) {
  return address(image) ? (
    <img class="hero__backdrop" src={image} alt="" aria-hidden="true" />
  ) : (
    <div class="hero__backdrop" style={{ background: gradient || undefined }} aria-hidden="true" />
  );
}

function Hero({ game }) {
  if (!game) return <section class="hero hero--placeholder" aria-hidden="true" />;
  const installed = installedGames.value.has(game.slug);
  const view = translate('viewGame');
  const price = priceText(game);
  const genre = asText(game.genre);
  const tagline = asText(game.tagline);
  return (
    <section class="hero">
      <Backdrop image={game.coverUrl} gradient={game.coverGradient} />
      <div class="hero__body">
        <GameCover game={game} size="lg" />
        <div class="hero__text">
          <div class="hero__kicker">★ {translate('gotw')}</div>
          <h1 class="hero__title">{asText(game.title)}</h1>
          {tagline ? <p class="hero__tagline">{tagline}</p> : null}
          <div class="hero__actions">
            {installed ? <InstallButton game={game} big /> : null}
            <a class={`btn hero__view ${installed ? 'btn--quiet' : 'btn--primary'}`} href={`#${gameRoute(game.slug)}`}>
              {view} →
            </a>
          </div>
          <div class="hero__chips">
            {genre ? <span class="chip">{genre}</span> : null}
            {studioName(game.studio) ? <span class="chip">{studioName(game.studio)}</span> : null}
            {price ? <span class="chip">{price}</span> : null}
          </div>
        </div>
      </div>
    </section>
  );
}

function GenreBar({ genres }) {
  return (
    <nav class="genre-bar" aria-label={translate('genres')}>
      <a class="chip" href="#/search">
        {translate('all')}
      </a>
      {genres.map((g) => (
        <a class="chip" href={`#/search?${encodeForm({ genre: asText(g.id) })}`} key={g.id}>
          {genreLabel(g)}
        </a>
      ))}
    </nav>
  );
}

const cards = (games) => games.map((g) => <GameCard game={g} key={g.slug} />);

// The home page asked last; an earlier visit's answer that comes after it is out of date.
let homeAsked = 0;

export function StoreScreen() {
  const [data, setData] = useState(homeCache.data);
  const [failed, setFailed] = useState(false);
  const [genres, setGenres] = useState(catalogueGenres);

  useEffect(() => {
    let alive = true;
    searchCatalog([]).then(
      (reply) => {
        if (reply?.status !== 200) return;
        catalogueGenres = records(reply.data?.genres, 'id');
        if (alive) setGenres(catalogueGenres);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    let alive = true;
    const ask = ++homeAsked;
    fetchHome().then(
      (reply) => {
        if (ask !== homeAsked) return;
        if (reply?.status === 200) {
          homeCache.data = reply.data;
          setOffline(reply.offline);
          if (alive) setData(reply.data);
        } else if (alive) setFailed(true);
      },
      () => alive && setFailed(true),
    );
    return () => {
      alive = false;
    };
  }, []);

  if (failed && !data) {
    return (
      <div class="store">
        <ScreenTitle>{translate('store')}</ScreenTitle>
        <EmptyState icon="⚡" title={translate('storeFailed')} button={{ label: translate('library'), route: '/library' }} />
      </div>
    );
  }
  const hero = gameRecord(data?.gameOfWeek);
  const staff = records(data?.staffPicks, 'slug');
  const desktop = records(data?.desktop, 'slug');
  const browser = records(data?.browser, 'slug');
  return (
    <div class="store">
      {/* The game of the week's title is the screen's; without one, the store's name is. */}
      {hero ? null : <ScreenTitle>{translate('store')}</ScreenTitle>}
      <Hero game={hero} />
      <GenreBar genres={genres} />
      {data ? (
        <>
          {staff.length > 0 ? (
            <GameRow title={translate('staffPicks')} route="/search?sort=top">
              {cards(staff)}
            </GameRow>
          ) : null}
          {desktop.length > 0 ? (
            <GameRow title={translate('desktopGames')} route="/search?platform=desktop">
              {cards(desktop)}
            </GameRow>
          ) : null}
          {browser.length > 0 ? (
            <GameRow title={translate('browserGames')} route="/search?platform=WEB">
              {cards(browser)}
            </GameRow>
          ) : null}
          <GameRow title={translate('newReleases')} route="/search?sort=new">
            {cards(records(data.newReleases, 'slug'))}
          </GameRow>
        </>
      ) : (
        <CardSkeletons count={6} />
      )}
    </div>
  );
}
