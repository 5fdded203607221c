import { describe, it, expect } from 'vitest';
import { installFakeShell, fail, deferred } from './fake-shell.js';
import { loadPage } from './page.js';
import { show, flush, click, text, button } from './render.js';

let shell;
let page;
let container;

async function open(commands = {}) {
  shell = installFakeShell({ commands: { 'plugin:updater|check': { version: '1.2.0', currentVersion: '1.0.0' }, ...commands } });
  page = await loadPage();
  const { UpdateBanner } = await import('../src/components/UpdateBanner.jsx');
  ({ container } = await show(<UpdateBanner />));
}


describe('launcher update banner', () => {
  it('shows only while an update is pending, with its version', async () => {
    await open();
    expect(container.innerHTML).toBe('');
    await page.checkAppUpdate(false);
    await flush();
    expect(text(container.querySelector('.update-banner__text'))).toBe('✨ A new version of Parlune is ready · v1.2.0');
    expect([...container.querySelectorAll('button')].map(text)).toEqual(['Restart now', 'Later']);
  });

  it('restart downloads and installs the update, then restarts', async () => {
    await open();
    await page.checkAppUpdate(false);
    await flush();
    shell.calls.length = 0;
    await click(button(container, 'Restart now'));
    expect(shell.commands()).toEqual(['plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('restart runs one download at a time; a failed one is not reported and the banner stays', async () => {
    const download = deferred();
    await open({ 'plugin:updater|download_and_install': () => download.promise });
    await page.checkAppUpdate(false);
    await flush();
    shell.calls.length = 0;
    const restart = button(container, 'Restart now');
    await click(restart);
    expect(restart.getAttribute('aria-disabled')).toBe('true');
    await click(restart);
    download.reject('signature mismatch');
    await flush();
    expect(shell.commands()).toEqual(['plugin:updater|download_and_install']);
    expect(page.state.toastList.value).toEqual([]);
    expect(container.querySelector('.update-banner')).not.toBe(null);
    expect(restart.getAttribute('aria-disabled')).toBe(null);
  });

  it('later hides it until a later check finds the update again', async () => {
    await open();
    await page.checkAppUpdate(false);
    await flush();
    await click(button(container, 'Later'));
    expect(page.state.pendingAppUpdate.value).toBe(null);
    expect(container.querySelector('.update-banner')).toBe(null);
    await page.checkAppUpdate(true);
    await flush();
    expect(container.querySelector('.update-banner')).not.toBe(null);
  });

  it('speaks Czech', async () => {
    await open();
    page.state.currentLang.value = 'cz';
    await page.checkAppUpdate(false);
    await flush();
    expect(text(container.querySelector('.update-banner__text'))).toBe('✨ Nová verze Parlune je připravena · v1.2.0');
    expect([...container.querySelectorAll('button')].map(text)).toEqual(['Restartovat', 'Později']);
  });

  it('a failed check leaves no banner', async () => {
    await open({ 'plugin:updater|check': fail('network down') });
    await page.checkAppUpdate(false);
    await flush();
    expect(container.innerHTML).toBe('');
  });
});
