import { render } from 'preact';
import './theme/base.css';
import { App } from './App.jsx';
import { bootPage } from './services/startup.js';
import { installInputHandlers, installContextMenuRule } from './input/index.js';

bootPage({
  mount: () => render(<App />, document.getElementById('app')),
  installContextMenu: installContextMenuRule,
  installInput: installInputHandlers,
});
