// Screens of the page over the sample shell checked with axe-core, several in one page: the page
// starts as screens-run.js sets it up from the query, then goes through the views of the set named
// by `views` (signed-in, signed-out or player), each checked once it is at rest. Writes into
// #result, per view, the document's language and each violation: {id, impact, help, nodes}.
import axe from 'axe-core';
import { shell } from './screens-run.js';
import { settled, show, until, focused, animationsDone, picturesLoaded } from './signals.js';

const state = await import('../../src/state.js');

// Rules switched off for one element each, and why.
const exemptions = [
  {
    rule: 'label-content-name-mismatch',
    element: 'a.game-card',
    // A card's label is its title, and its name starts with it. What else it shows (the pill above
    // the title, the sub-line, the platform marks) the name says after it, in words: glyphs such as
    // "▶" cannot be part of a name read aloud, and the title must come first.
    why: 'the name leads with the title and puts the card’s pill and glyphs into words',
  },
];
const exempt = (id, node) => exemptions.some((e) => e.rule === id && node.element?.matches(e.element));

const go = (route) => () => show(shell, route);
const click = (selector) => () => document.querySelector(selector).click();

// name → what brings the view about from the one before (the first is the page's own route).
const sets = {
  'signed-in': [
    ['store', null],
    ['search', go('/search')],
    ['game', go('/game/moon-run')],
    [
      'game-uninstall',
      async () => {
        click('.game__side .btn--danger')();
        await until(() => document.querySelector('.dialog'));
      },
    ],
    ['game-not-installed', go('/game/garden-of-bits')],
    ['library', go('/library')],
    ['library-owned', go('/library?tab=owned')],
    ['library-wishlist', go('/library?tab=wishlist')],
    ['friends', go('/friends')],
    ['downloads', go('/downloads')],
    ['settings', go('/settings')],
    [
      'palette',
      async () => {
        await show(shell, '/store');
        state.paletteOpen.value = true;
        await focused('.palette__input');
      },
    ],
    [
      'palette-no-results',
      async () => {
        const input = document.querySelector('.palette__input');
        input.value = 'zzz';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await until(() => document.querySelector('.palette__empty'));
      },
    ],
  ],
  'signed-out': [
    ['store-signed-out', null],
    ['library-signed-out', go('/library?tab=owned')],
    ['friends-signed-out', go('/friends')],
    ['login', go('/login')],
  ],
  player: [['player', null]],
};

const views = {};
for (const [name, bring] of sets[new URLSearchParams(location.search).get('views')]) {
  if (bring) await bring();
  await settled(shell);
  await document.fonts.ready;
  await picturesLoaded();
  await animationsDone();
  const report = await axe.run(document, { resultTypes: ['violations'], elementRef: true });
  views[name] = {
    lang: document.documentElement.lang,
    violations: report.violations
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: v.nodes.filter((n) => !exempt(v.id, n)).map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
      }))
      .filter((v) => v.nodes.length > 0),
  };
}
const result = document.createElement('pre');
result.id = 'result';
result.hidden = true;
result.textContent = JSON.stringify(views);
document.body.append(result);
