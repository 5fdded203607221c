// Escape in a field does nothing: the engine's own default (a search field clears itself) is held
// back, and the field keeps its text and the route its query.
import { describe, it, expect, afterEach, vi } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame } from './screen.js';
import { flush } from './render.js';

afterEach(() => vi.useRealTimers());

async function open(hash) {
  vi.useFakeTimers();
  const shell = installFakeShell({ commands: { auth_status: true } });
  shell.route('GET', '/api/launcher/friends', reply(200, { friends: [], incoming: [], outgoing: [], activity: [] }));
  shell.route('GET', '/api/launcher/notifications', reply(200, { notifications: [] }));
  const page = await loadFrame({ hash });
  const input = await import('../src/input/index.js');
  input.installInputHandlers();
  page.state.signedIn.value = true;
  const view = page.mount(page.ui.AppShell);
  await flush();
  return { page, root: view.container };
}

function escape(target) {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

describe('Escape in a search field', () => {
  it.each([
    ['the search screen', '#/search?q=moon', '.search__input'],
    ['the people search', '#/friends', '.people-search__input'],
  ])('in %s keeps the text, the route and the screen', async (name, hash, selector) => {
    const { root } = await open(hash);
    const field = root.querySelector(selector);
    field.focus();
    field.value = 'moon';
    const event = escape(field);
    await vi.advanceTimersByTimeAsync(1000);
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(root.querySelector(selector).value).toBe('moon');
    expect(window.location.hash).toBe(hash);
  });
});
