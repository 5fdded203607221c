// The sidebar: the five sections, then the installed games.
//
//   .sidebar                  the column
//   .sidebar__link            a section link; .sidebar__link--current for the current section;
//                             .sidebar__icon, .sidebar__label and .badge inside
//   .sidebar__heading         the heading above the installed games
//   .sidebar__game            an installed game; .sidebar__game--current on its own screen,
//                             .sidebar__game--running while it runs; .sidebar__title and
//                             .sidebar__dot (the lime running dot) inside
import { currentRoute, installedGames, runningGames, unreadCount, activeDownloadCount } from '../state.js';
import { translate, gameRoute, launchGame } from '../services/index.js';
import { GameCover } from './GameCover.jsx';
import { sortInstalled } from '../lib/games.js';

const sections = [
  { path: '/store', icon: '◈', key: 'store', also: ['/game', '/search'] },
  { path: '/library', icon: '▦', key: 'library' },
  { path: '/friends', icon: '👾', key: 'friends', badge: () => unreadCount.value },
  { path: '/downloads', icon: '⬇', key: 'downloads', badge: () => activeDownloadCount.value },
  { path: '/settings', icon: '⚙', key: 'settings' },
];

function isCurrent(section, route) {
  return [section.path, ...(section.also ?? [])].some((p) => route.startsWith(p));
}

export function Sidebar() {
  const route = currentRoute.value;
  const games = sortInstalled(installedGames.value.values());
  const running = runningGames.value;
  return (
    <nav class="sidebar" aria-label={translate('mainMenu')} data-region>
      {sections.map((s) => {
        const current = isCurrent(s, route);
        const count = s.badge?.() ?? 0;
        return (
          <a
            class={`sidebar__link${current ? ' sidebar__link--current' : ''}`}
            href={`#${s.path}`}
            aria-current={current ? 'page' : undefined}
            key={s.path}
          >
            <span class="sidebar__icon" aria-hidden="true">
              {s.icon}
            </span>
            <span class="sidebar__label">{translate(s.key)}</span>
            {count !== 0 ? <span class="badge">{count}</span> : null}
          </a>
        );
      })}
      {games.length > 0 ? (
        <>
          <h3 class="sidebar__heading">{translate('installed')}</h3>
          {games.map((g) => {
            const to = gameRoute(g.slug);
            const current = route === to;
            const isRunning = running.has(g.slug);
            return (
              <a
                class={`sidebar__game${current ? ' sidebar__game--current' : ''}${isRunning ? ' sidebar__game--running' : ''}`}
                href={`#${to}`}
                title={g.title}
                aria-current={current ? 'page' : undefined}
                onDblClick={() => launchGame(g.slug)}
                key={g.slug}
              >
                <GameCover game={g} size="sm" />
                <span class="sidebar__title">{g.title}</span>
                {isRunning ? <span class="sidebar__dot" /> : null}
              </a>
            );
          })}
        </>
      ) : null}
    </nav>
  );
}
