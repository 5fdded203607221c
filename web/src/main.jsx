import { render } from 'preact';
import './theme/base.css';
import { App } from './App.jsx';
import { PlayerView } from './player/PlayerView.jsx';
import { currentRoute } from './state.js';
import { bootPage } from './services/startup.js';
import { installInputHandlers, installContextMenuRule } from './input/index.js';

// The player window shows its view alone, without the frame.
function Root() {
  return currentRoute.value.startsWith('/player') ? <PlayerView /> : <App />;
}

bootPage({
  mount: () => render(<Root />, document.getElementById('app')),
  installContextMenu: installContextMenuRule,
  installInput: installInputHandlers,
});
