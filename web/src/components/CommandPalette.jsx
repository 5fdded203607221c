// The command palette: installed games, catalogue hits and actions behind one input.
//
//   .palette-layer           the dimmed layer over the window; a click on it closes the palette
//   .palette                 the palette itself (role dialog)
//   .palette__input          the query input
//   .palette__list           the items; .palette__item, .palette__item--selected
//   .palette__icon           an item's cover or "→"; .palette__label, .palette__sub
//   .palette__empty          "no results"
//   .palette__foot           the keyboard hint
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { installedGames, currentLang } from '../state.js';
import {
  translate,
  searchPalette,
  navigate,
  gameRoute,
  launchGame,
  setPaletteOpen,
  applyLangSetting,
} from '../services/index.js';
import { GameCover } from './GameCover.jsx';
import { useLayer } from '../input/layers.js';
import { studioName, records, asText } from '../lib/games.js';

export const paletteDelays = { focus: 10, catalog: 140 };
const maxInstalled = 5;
const maxHits = 8;

const actionRoutes = [
  ['library', '/library'],
  ['friends', '/friends'],
  ['downloads', '/downloads'],
  ['diskUsage', '/downloads'],
  ['settings', '/settings'],
];

/**
 * The palette's items for a query: installed games, catalogue hits not installed, then the actions.
 * Each item is {key, label, sub, game (for the cover) or icon, run}.
 */
export function paletteItems(query, installed, hits, lang) {
  const q = String(query).toLowerCase();
  const items = [];
  const games = [...installed.values()]
    .filter((g) => q === '' || String(g.title ?? '').toLowerCase().includes(q))
    .sort((a, b) => (a.slug < b.slug ? -1 : a.slug > b.slug ? 1 : 0))
    .slice(0, maxInstalled);
  for (const g of games) {
    items.push({ key: `i:${g.slug}`, label: g.title, sub: `▶ ${translate('play')}`, game: g, run: () => launchGame(g.slug) });
  }
  for (const g of hits) {
    if (installed.has(g.slug)) continue;
    items.push({
      key: `c:${g.slug}`,
      label: asText(g.title),
      sub: `${asText(g.genre)} · ${studioName(g.studio)}`,
      game: g,
      run: () => navigate(gameRoute(g.slug)),
    });
  }
  const other = lang === 'cz' ? 'en' : 'cz';
  const actions = [
    ...actionRoutes.map(([key, route]) => ({ key: `a:${key}`, label: translate(key), run: () => navigate(route) })),
    { key: 'a:lang', label: other === 'en' ? 'English' : 'Čeština', run: () => applyLangSetting(other) },
  ];
  for (const a of actions) {
    if (q === '' || a.label.toLowerCase().includes(q)) items.push({ ...a, sub: '→', icon: '→' });
  }
  return items;
}

export function CommandPalette() {
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState([]);
  const [selected, setSelected] = useState(0);
  const input = useRef(null);
  const alive = useRef(true);
  const list = useRef(null);
  // Set by the arrow keys: the list is at most half the window high, and the selection may leave it.
  const reveal = useRef(false);
  const palette = useRef(null);
  const ids = useId();

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), paletteDelays.focus);
    return () => {
      alive.current = false;
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    const text = query.trim();
    if (text === '') {
      setHits([]);
      return undefined;
    }
    // Set once the query changes again: the answer for this text may come after the next one's.
    let outdated = false;
    const timer = setTimeout(async () => {
      let reply;
      try {
        reply = await searchPalette(text);
      } catch {
        return;
      }
      if (alive.current && !outdated && reply?.status === 200) {
        setHits(records(reply.data?.games, 'slug').slice(0, maxHits));
      }
    }, paletteDelays.catalog);
    return () => {
      outdated = true;
      clearTimeout(timer);
    };
  }, [query]);

  const items = paletteItems(query, installedGames.value, hits, currentLang.value);
  const current = Math.min(selected, items.length - 1);

  useLayoutEffect(() => {
    if (!reveal.current) return;
    reveal.current = false;
    list.current?.querySelector('.palette__item--selected')?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);
  const close = () => setPaletteOpen(false);
  const runItem = (item) => {
    close();
    item.run();
  };
  const step = (by) => {
    reveal.current = true;
    setSelected(Math.max(0, Math.min(current + by, items.length - 1)));
  };
  const pick = () => {
    if (items.length > 0) runItem(items[current]);
    else if (query !== '') {
      close();
      navigate(`/search?q=${encodeURIComponent(query)}`);
    }
  };
  // The pad's d-pad moves the selection as the arrow keys do, and A picks as Enter does.
  useLayer(palette, {
    close,
    activate: pick,
    move: (direction) => {
      if (direction === 'down') step(1);
      else if (direction === 'up') step(-1);
    },
  });

  const onKeyDown = (e) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      step(1);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      step(-1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      pick();
    }
  };

  return (
    <div
      class="palette-layer"
      onClick={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div class="palette" role="dialog" aria-modal="true" aria-label={translate('searchHint')} data-layer ref={palette}>
        {/* The input keeps the focus while the arrows move the selection: as a combobox that names
            the selected option, it lets a screen reader follow the selection. */}
        <input
          ref={input}
          class="palette__input"
          type="text"
          role="combobox"
          aria-label={translate('searchHint')}
          aria-autocomplete="list"
          aria-expanded={items.length > 0}
          aria-controls={`${ids}-list`}
          aria-activedescendant={items.length > 0 ? `${ids}-${current}` : undefined}
          value={query}
          placeholder={translate('searchHint')}
          onInput={(e) => {
            setQuery(e.currentTarget.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div class="palette__list" role="listbox" id={`${ids}-list`} aria-label={translate('searchHint')} ref={list}>
          {items.map((item, i) => (
            <div
              class={`palette__item${i === current ? ' palette__item--selected' : ''}`}
              role="option"
              id={`${ids}-${i}`}
              aria-selected={i === current}
              key={item.key}
              onMouseMove={() => i !== current && setSelected(i)}
              onClick={() => runItem(item)}
            >
              <span class="palette__icon" aria-hidden="true">
                {item.game ? <GameCover game={item.game} size="sm" /> : item.icon}
              </span>
              <span class="palette__label">{item.label}</span>
              <span class="palette__sub">{item.sub}</span>
            </div>
          ))}
        </div>
        {query !== '' && items.length === 0 ? (
          <div class="palette__empty" role="status">
            {translate('noResults')}
          </div>
        ) : null}
        <div class="palette__foot">{translate('keyboardHint')}</div>
      </div>
    </div>
  );
}
