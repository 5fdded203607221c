// The whole page over the sample shell (the query keys of screens-run.js), checked with axe-core
// once it is at rest. Writes into #result the document's language and each violation:
// {id, impact, help, nodes: [{target, summary}]}.
import axe from 'axe-core';
import './screens-run.js';

// Rules switched off for one element each, and why.
const exemptions = [
  {
    rule: 'label-content-name-mismatch',
    element: 'a.game-card',
    // A card's label is its title, and its name starts with it. What else it shows (the pill above
    // the title, the sub-line, the platform marks) the name says after it, in words: glyphs such as
    // "▶" cannot be part of a name read aloud, and the title must come first.
    why: 'the name leads with the title and puts the card’s glyphs and pill into words',
  },
];
const exempt = (id, node) => exemptions.some((e) => e.rule === id && node.element?.matches(e.element));

const report = await axe.run(document, { resultTypes: ['violations'], elementRef: true });
const result = document.createElement('pre');
result.id = 'result';
result.hidden = true;
result.textContent = JSON.stringify({
  lang: document.documentElement.lang,
  violations: report.violations
    .map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.filter((n) => !exempt(v.id, n)).map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
    }))
    .filter((v) => v.nodes.length > 0),
});
document.body.append(result);
