import { describe, it, expect } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadPage } from './page.js';

const me = { user: { id: 'u1', displayName: 'Ada', username: 'ada', online: true }, unread: 3, achievements: 5, points: 50 };

describe('refreshAuth', () => {
  it('signed out: no request, no user', async () => {
    const shell = installFakeShell({ commands: { auth_status: false } });
    const page = await loadPage();
    page.state.currentUser.value = me;
    await page.refreshAuth();
    expect(page.state.signedIn.value).toBe(false);
    expect(page.state.currentUser.value).toBe(null);
    expect(shell.apiCalls()).toEqual([]);
  });

  it.each([
    ['the native side holds no token', { auth_status: false }, reply(200, me)],
    ['the platform answers 401', {}, reply(401, { error: 'unauthorized' })],
  ])('signing out leaves no unread count of the account behind (%s)', async (_, commands, meReply) => {
    const shell = installFakeShell({ commands: { auth_status: true }, api: { 'GET /api/launcher/me': reply(200, me) } });
    const page = await loadPage();
    await page.refreshAuth();
    expect(page.state.unreadCount.value).toBe(3);
    for (const [command, value] of Object.entries(commands)) shell.on(command, value);
    shell.route('GET', '/api/launcher/me', meReply);
    await page.refreshAuth();
    expect(page.state.signedIn.value).toBe(false);
    expect(page.state.unreadCount.value).toBe(0);
  });

  it('signed in: loads the user and the unread count and takes the offline flag', async () => {
    const shell = installFakeShell({
      commands: { auth_status: true },
      api: { 'GET /api/launcher/me': reply(200, me, true) },
    });
    const page = await loadPage();
    await page.refreshAuth();
    expect(shell.apiCalls()).toEqual([{ method: 'GET', path: '/api/launcher/me', body: null }]);
    expect(page.state.signedIn.value).toBe(true);
    expect(page.state.currentUser.value).toEqual(me);
    expect(page.state.unreadCount.value).toBe(3);
    expect(page.state.offlineFlag.value).toBe(true);
  });

  it('401 signs the page out', async () => {
    installFakeShell({ commands: { auth_status: true }, api: { 'GET /api/launcher/me': reply(401, { error: 'unauthorized' }) } });
    const page = await loadPage();
    page.state.currentUser.value = me;
    await page.refreshAuth();
    expect(page.state.signedIn.value).toBe(false);
    expect(page.state.currentUser.value).toBe(null);
  });

  it.each([500, 0])('status %d keeps the sign-in and the user as they were', async (status) => {
    const shell = installFakeShell({ commands: { auth_status: true }, api: { 'GET /api/launcher/me': reply(200, me) } });
    const page = await loadPage();
    await page.refreshAuth();
    page.state.unreadCount.value = 7;
    shell.route('GET', '/api/launcher/me', reply(status, { error: 'offline' }, status === 0));
    await page.refreshAuth();
    expect(page.state.signedIn.value).toBe(true);
    expect(page.state.currentUser.value).toEqual(me);
    expect(page.state.unreadCount.value).toBe(7);
    expect(page.state.offlineFlag.value).toBe(status === 0);
  });

  it('status 500 before any user was loaded leaves the user null', async () => {
    installFakeShell({ commands: { auth_status: true }, api: { 'GET /api/launcher/me': reply(500, {}) } });
    const page = await loadPage();
    await page.refreshAuth();
    expect(page.state.signedIn.value).toBe(true);
    expect(page.state.currentUser.value).toBe(null);
  });
});
