import { describe, it, expect } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick } from './screen.js';

describe('account routes in the frame', () => {
  it.each([
    ['#/friends', '.friends'],
    ['#/downloads', '.downloads'],
    ['#/settings', '.settings'],
    ['#/login', '.login'],
  ])('%s shows its screen', async (hash, selector) => {
    installFakeShell({ commands: { auth_start: () => new Promise(() => {}) }, api: { 'GET /api/launcher/home': reply(200, { newReleases: [] }) } });
    const page = await loadFrame({ hash });
    page.state.settingsState.value = { libraryDir: '/l', lang: '', closeToTray: false, reduceMotion: false, autoUpdateGames: true };
    const { container } = page.mount(page.ui.AppShell);
    await tick();
    expect(container.querySelector(`.screen ${selector}`)).not.toBe(null);
  });

  it('the update banner sits in the frame’s banner slot', async () => {
    installFakeShell({ api: { 'GET /api/launcher/home': reply(200, { newReleases: [] }) } });
    const page = await loadFrame({ hash: '#/store' });
    const { container } = page.mount(page.ui.AppShell);
    await tick();
    expect(container.querySelector('.content__banner').children).toHaveLength(0);
    page.state.pendingAppUpdate.value = { version: '2.0.0', install: async () => {} };
    await tick();
    expect(container.querySelector('.content__banner .update-banner')).not.toBe(null);
  });
});
