import { render } from 'preact';
import './theme/base.css';
import { App } from './App.jsx';
import { bootPage } from './services/startup.js';

bootPage({
  mount: () => render(<App />, document.getElementById('app')),
});
