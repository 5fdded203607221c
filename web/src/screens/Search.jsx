// The search screen: the catalogue filtered by the route's query keys q, genre, platform and sort.
//
//   .search                   the screen
//   .search__input            the query input
//   .search__filters          the two switches and the genre chips
//   .seg                      a segmented switch; .seg__item, .seg__item--on for the current value
//   .search__genres           the genre chips (.chip, .chip--on for the route's genre)
//   .search__total            the number of results
//   .game-grid                the grid of cards
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate, genreLabel, searchCatalog, encodeForm, navigate } from '../services/index.js';
import { CardGrid } from '../components/CardGrid.jsx';
import { EmptyState } from '../components/EmptyState.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { CardSkeletons } from '../components/CardSkeletons.jsx';
import { records } from '../lib/games.js';

export const searchDelay = 250;

const platformSwitch = [
  ['all', ''],
  ['desktop', 'desktop'],
  ['browser', 'WEB'],
];
const sortSwitch = [
  ['sortRec', ''],
  ['sortNew', 'new'],
  ['sortTop', 'top'],
];

/** The catalogue query keys of a route's query, in a fixed order, each only when set. */
export function catalogParams(query) {
  const params = [];
  for (const key of ['q', 'genre', 'platform', 'sort']) {
    let value = query.get(key) ?? '';
    if (value === '') continue;
    if (key === 'platform' && value === 'desktop') value = 'WINDOWS,MAC,LINUX';
    params.push([key, value]);
  }
  return params;
}

/** Goes to the search route with one key of a query set, or removed when the value is empty. */
function setKey(current, key, value) {
  const query = new URLSearchParams(current);
  if (value) query.set(key, value);
  else query.delete(key);
  navigate(`/search?${encodeForm(query)}`);
}

function Switch({ options, value, onPick }) {
  return (
    <div class="seg" role="group">
      {options.map(([key, v]) => (
        <button
          type="button"
          class={`seg__item${v === value ? ' seg__item--on' : ''}`}
          aria-pressed={v === value}
          onClick={() => onPick(v)}
          key={key}
        >
          {translate(key)}
        </button>
      ))}
    </div>
  );
}

export function SearchScreen({ route }) {
  const query = route.query;
  const q = query.get('q') ?? '';
  const genre = query.get('genre') ?? '';
  const platform = query.get('platform') ?? '';
  const sort = query.get('sort') ?? '';
  const [text, setText] = useState(q);
  const [result, setResult] = useState(null);
  // The route whose request failed (shown with Retry instead of any result), and the retries asked.
  const [failed, setFailed] = useState(null);
  const [retries, setRetries] = useState(0);
  const input = useRef(null);
  const typing = useRef(null);
  const alive = useRef(true);
  const latest = useRef(query);
  latest.current = query;
  const asked = useRef(0);
  const routeKey = query.toString();
  const pick = (key) => (value) => setKey(latest.current, key, value);

  useEffect(() => {
    input.current?.focus();
    return () => {
      alive.current = false;
      clearTimeout(typing.current);
    };
  }, []);

  // The route's q may change from elsewhere (the palette); the input follows it unless a keystroke waits.
  useEffect(() => {
    if (typing.current === null) setText(q);
  }, [q]);

  useEffect(() => {
    // Only the answer for the route shown may replace the result; an older one can arrive last.
    const ask = ++asked.current;
    const answered = (reply) => {
      if (!alive.current || ask !== asked.current) return;
      if (reply?.status === 200) {
        setFailed(null);
        setResult(reply.data ?? {});
      } else setFailed(routeKey);
    };
    searchCatalog(catalogParams(query)).then(answered, () => answered(null));
    // routeKey stands for the whole query: one request per route, not per rebuilt query object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [routeKey, retries]);

  const onInput = (e) => {
    const value = e.currentTarget.value;
    setText(value);
    clearTimeout(typing.current);
    typing.current = setTimeout(() => {
      typing.current = null;
      if (value !== (latest.current.get('q') ?? '')) setKey(latest.current, 'q', value);
    }, searchDelay);
  };

  const games = records(result?.games, 'slug');
  const chips = records(result?.genres, 'id');
  return (
    <div class="search">
      <ScreenTitle>{translate('searchTitle')}</ScreenTitle>
      <input
        ref={input}
        class="search__input"
        type="search"
        value={text}
        placeholder={translate('search')}
        onInput={onInput}
      />
      <div class="search__filters">
        <Switch options={platformSwitch} value={platform} onPick={pick('platform')} />
        <Switch options={sortSwitch} value={sort} onPick={pick('sort')} />
      </div>
      {chips.length > 0 ? (
        <div class="search__genres">
          {chips.map((c) => {
            const on = c.id === genre;
            return (
              <button
                type="button"
                class={`chip${on ? ' chip--on' : ''}`}
                aria-pressed={on}
                onClick={() => pick('genre')(on ? '' : c.id)}
                key={c.id}
              >
                {genreLabel(c)}
              </button>
            );
          })}
        </div>
      ) : null}
      {failed === routeKey ? (
        <EmptyState
          icon="⚡"
          title={translate('searchFailed')}
          button={{
            label: translate('retry'),
            run: () => {
              setFailed(null);
              setRetries((n) => n + 1);
            },
          }}
        />
      ) : result === null ? (
        <CardSkeletons count={8} />
      ) : games.length === 0 ? (
        <EmptyState icon="🔍" title={translate('noResults')} lead={translate('tryOther')} />
      ) : (
        <>
          <div class="search__total">
            {typeof result.total === 'number' && Number.isFinite(result.total) ? result.total : games.length} {translate('results')}
          </div>
          <CardGrid games={games} />
        </>
      )}
    </div>
  );
}
