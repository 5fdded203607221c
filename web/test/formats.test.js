import { describe, it, expect, beforeEach } from 'vitest';
import { loadPage } from './page.js';

let page;
beforeEach(async () => {
  page = await loadPage();
});

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 52428, '5.0 MB'],
    [5 * 1048576 + 52429, '5.1 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [1.5 * 1073741824, '1.50 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(page.formatSize(bytes)).toBe(text);
  });

  it('keeps its units in Czech', () => {
    page.state.currentLang.value = 'cz';
    expect(page.formatSize(2048)).toBe('2 KB');
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0 min'],
    [undefined, '0 min'],
    [null, '0 min'],
    [29, '1 min'],
    [90, '2 min'],
    [3599, '60 min'],
    [3600, '1.0 h'],
    [5400, '1.5 h'],
    [36000, '10.0 h'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(page.formatDuration(seconds)).toBe(text);
  });
});

describe('formatDate', () => {
  it.each([
    ['en', null, 'Never'],
    ['en', 0, 'Never'],
    ['en', undefined, 'Never'],
    ['cz', null, 'Nikdy'],
    ['cz', 0, 'Nikdy'],
    ['en', 1700000000, 'Nov 14, 2023'],
    ['en', '2024-03-05T12:00:00Z', 'Mar 5, 2024'],
    ['cz', 1700000000, '14. 11. 2023'],
    ['cz', '2024-03-05T12:00:00Z', '5. 3. 2024'],
  ])('in %s, %s reads %s', (lang, time, text) => {
    page.state.currentLang.value = lang;
    expect(page.formatDate(time)).toBe(text);
  });
});
