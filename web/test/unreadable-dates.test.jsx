// Times the platform sends in a form that cannot be read show as no time, in both languages.
import { describe, it, expect, beforeEach } from 'vitest';
import { installFakeShell, reply } from './fake-shell.js';
import { loadPage } from './page.js';
import { loadFrame, tick, textOf } from './screen.js';
import { details } from './games.js';

describe('formatDate of a time that cannot be read', () => {
  let page;
  beforeEach(async () => {
    page = await loadPage();
  });

  it.each([
    ['a text that is no date', 'garbage'],
    ['a number past the range of a date', 1e20],
    ['not a number', Number.NaN],
    ['infinity', Number.POSITIVE_INFINITY],
    ['an object', { at: 1700000000 }],
    ['a list', [1700000000]],
    ['a flag', true],
  ])('%s reads Never / Nikdy', (name, time) => {
    expect(page.formatDate(time)).toBe('Never');
    page.state.currentLang.value = 'cz';
    expect(page.formatDate(time)).toBe('Nikdy');
  });

  it('still reads seconds and ISO 8601 texts', () => {
    expect(page.formatDate(1700000000)).toBe('Nov 14, 2023');
    expect(page.formatDate('2024-03-05T12:00:00Z')).toBe('Mar 5, 2024');
  });
});

describe('an achievement unlocked at a time that cannot be read', () => {
  it('counts as not unlocked and shows no date', async () => {
    const slug = 'moon-runner';
    const shell = installFakeShell({ commands: { auth_status: true } });
    const page = await loadFrame({ hash: `#/game/${slug}` });
    page.state.signedIn.value = true;
    const achievements = [
      { id: 'a1', name: 'First', description: '', iconUrl: null, hidden: false, unlockedAt: 'garbage', points: 10, globalPct: 50 },
      { id: 'a2', name: 'Second', description: '', iconUrl: null, hidden: false, unlockedAt: 1700000000, points: 5, globalPct: 20 },
    ];
    shell.route('GET', `/api/launcher/games/${slug}`, reply(200, details(slug, { achievements })));
    const root = page.mount(page.ui.AppShell).container;
    await tick();
    const lines = [...root.querySelectorAll('.ach__line')].map(textOf);
    expect(lines).toEqual(['50% of players · 10 pts', '20% of players · 5 pts · ✓ Nov 14, 2023']);
    expect(root.textContent).not.toContain('Invalid Date');
    expect(root.querySelectorAll('.ach--unlocked')).toHaveLength(1);
    expect(textOf(root.querySelector('.stat--achievements .stat__value'))).toBe('1/2');
  });
});
