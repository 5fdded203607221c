// Runs the moveFocus cases in the page and writes what happened into #result as JSON.
import { moveFocus } from '../../src/input/focus.js';
import { cases, scrollCases, scrollHtml } from './focus-cases.js';

const stage = document.createElement('div');
document.body.prepend(stage);
const results = {};

for (const c of cases) {
  stage.innerHTML = c.html;
  document.activeElement?.blur?.();
  if (c.from) document.getElementById(c.from).focus();
  moveFocus(c.dir);
  results[c.name] = document.activeElement?.id ?? '';
}

for (const c of scrollCases) {
  document.documentElement.classList.toggle('reduce-motion', c.reduceMotion);
  stage.innerHTML = scrollHtml;
  const area = document.getElementById('area');
  document.getElementById('top').focus();
  moveFocus('down');
  // Read at once: an instant scroll has happened, a smooth one has not begun.
  results[c.name] = { focused: document.activeElement?.id ?? '', scrollTop: area.scrollTop };
}
document.documentElement.classList.remove('reduce-motion');
stage.innerHTML = '';
document.getElementById('result').textContent = JSON.stringify(results);
