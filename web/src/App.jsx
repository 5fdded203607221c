// The root component: the frame of the main window around the screen of the route, or a screen
// shown alone (the player view).
//
//   .app-frame            the frame's grid: title bar across the top, sidebar, content
//   .content              the content area (`main`), scrolling; back at its top on every new path
//   .content__banner      the slot of the update banner, sticky at the top of the content area
//   .screen               the screen of the route, built afresh for every path (fades in)
import { Component } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import './theme/frame.css';
import { currentRoute, paletteOpen, currentLang } from './state.js';
import { screenFor, frameParts } from './screens/routes.js';
import { TitleBar } from './components/TitleBar.jsx';
import { Sidebar } from './components/Sidebar.jsx';
import { Toasts } from './components/Toasts.jsx';
import { CommandPalette } from './components/CommandPalette.jsx';
import { EmptyState } from './components/EmptyState.jsx';
import { translate } from './services/index.js';

/**
 * Holds a part's failure to draw to that part: it shows `fallback` instead, and the rest of the
 * frame keeps working. A new instance (a new path) starts over.
 */
export class Boundary extends Component {
  constructor(props) {
    super(props);
    this.state = { failed: false };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error) {
    console.error(error);
  }

  render() {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children;
  }
}

function ScreenFailed() {
  return <EmptyState icon="🛸" title={translate('empty')} button={{ label: translate('goStore'), route: '/store' }} level={1} />;
}

/** The screen of the current route; a change of path rebuilds it, a change of the query alone does not. */
export function Router() {
  const { screen: Screen, route } = screenFor(currentRoute.value);
  return (
    <div class="screen" key={route.path}>
      <Boundary fallback={<ScreenFailed />}>
        <Screen route={route} />
      </Boundary>
    </div>
  );
}

function Content() {
  const main = useRef(null);
  const path = screenFor(currentRoute.value).route.path;
  useLayoutEffect(() => {
    const el = main.current;
    if (!el) return;
    if (typeof el.scrollTo === 'function') el.scrollTo({ top: 0, left: 0, behavior: 'instant' });
    else el.scrollTop = 0;
  }, [path]);
  const Banner = frameParts.banner;
  return (
    <main class="content" ref={main} data-region>
      <div class="content__banner">{Banner ? <Banner /> : null}</div>
      <Router />
    </main>
  );
}

export function AppShell() {
  const { screen: Screen, bare, route } = screenFor(currentRoute.value);
  // The page's language tag, by which a screen reader pronounces its texts.
  const lang = currentLang.value === 'cz' ? 'cs' : 'en';
  useLayoutEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  if (bare) return <Screen route={route} />;
  return (
    <div class="app-frame">
      <TitleBar />
      <Sidebar />
      <Content />
      <Toasts />
      {paletteOpen.value ? (
        <Boundary>
          <CommandPalette />
        </Boundary>
      ) : null}
    </div>
  );
}

export const App = AppShell;
