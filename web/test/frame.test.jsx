import { describe, it, expect, beforeEach } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';

let shell;
let page;
beforeEach(async () => {
  shell = installFakeShell({ api: { 'GET /api/launcher/home': reply(200, { newReleases: [] }) } });
  page = await loadFrame({ hash: '#/store' });
});

describe('smoke', () => {
  it('renders the frame', async () => {
    const { container } = page.mount(page.ui.AppShell);
    await tick();
    expect(container.querySelector('.titlebar')).not.toBe(null);
    expect(textOf(container.querySelector('.sidebar'))).toContain('Store');
  });
});
