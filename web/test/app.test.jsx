import { describe, it, expect } from 'vitest';
import { render } from 'preact';
import { App } from '../src/App.jsx';

describe('App', () => {
  it('mounts an empty frame into the mount element', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    render(<App />, document.getElementById('app'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.querySelector('#app > .app-frame')).not.toBe(null);
  });
});
