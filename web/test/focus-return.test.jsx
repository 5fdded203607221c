// Closing the command palette or the uninstall confirmation gives the focus back to where it was,
// so keys and the gamepad go on from there rather than from the top of the screen.
import { describe, it, expect } from 'vitest';
import { fireEvent } from '@testing-library/preact';
import { installFakeShell, reply } from './fake-shell.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details, record, installedMap } from './games.js';

const slug = 'moon-runner';

async function openGame() {
  const shell = installFakeShell();
  shell.route('GET', `/api/launcher/games/${slug}`, reply(200, details(slug)));
  const page = await loadFrame({ hash: `#/game/${slug}` });
  page.state.installedGames.value = installedMap([record(slug)]);
  const root = page.mount(page.ui.AppShell).container;
  await tick();
  return { page, root };
}

describe('focus after a layer closes', () => {
  it.each([
    ['Keep', (root) => root.querySelector('.dialog .btn:not(.btn--danger)').click()],
    ['a click outside', (root) => fireEvent.click(root.querySelector('.dialog-layer'))],
  ])('the uninstall confirmation closed by %s gives the focus back to Uninstall', async (_, close) => {
    const { root } = await openGame();
    const uninstall = [...root.querySelectorAll('.installed-card button')].find((b) => textOf(b) === '🗑 Uninstall');
    uninstall.focus();
    uninstall.click();
    await tick();
    expect(document.activeElement).toBe(root.querySelector('.dialog .btn--danger'));
    close(root);
    await tick();
    expect(root.querySelector('.dialog')).toBe(null);
    expect(document.activeElement).toBe(uninstall);
  });

  it('the palette closed without running an item gives the focus back', async () => {
    const { page, root } = await openGame();
    const heart = root.querySelector('.wish');
    heart.focus();
    page.state.paletteOpen.value = true;
    // Drawn and its effects run, then past its 10 ms wait before it takes the focus.
    await tick();
    await tick(20);
    expect(document.activeElement).toBe(root.querySelector('.palette__input'));
    page.state.paletteOpen.value = false;
    await tick();
    expect(document.activeElement).toBe(heart);
  });
});
