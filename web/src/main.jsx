import { render } from 'preact';
import './theme/base.css';
import { App } from './App.jsx';

render(<App />, document.getElementById('app'));
