import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { loadPage } from './page.js';

let page;
beforeEach(async () => {
  vi.useFakeTimers();
  page = await loadPage();
});
afterEach(() => {
  vi.useRealTimers();
});

const titles = () => page.state.toastList.value.map((t) => t.title);

describe('showToast', () => {
  it('keeps at most four, a fifth pushing out the oldest', () => {
    for (const title of ['a', 'b', 'c', 'd']) page.showToast({ kind: 'info', title });
    expect(titles()).toEqual(['a', 'b', 'c', 'd']);
    page.showToast({ kind: 'ok', title: 'e' });
    expect(titles()).toEqual(['b', 'c', 'd', 'e']);
  });

  it('gives each toast its own id', () => {
    const ids = [1, 2, 3].map(() => page.showToast({ kind: 'info', title: 't' }));
    expect(new Set(ids).size).toBe(3);
    expect(page.state.toastList.value.map((t) => t.id)).toEqual(ids);
  });

  it('removes a toast after its duration, 4,500 ms unless given', () => {
    page.showToast({ kind: 'info', title: 'short' });
    page.showToast({ kind: 'ach', title: 'long', icon: 'https://x/i.png' }, 6000);
    vi.advanceTimersByTime(4499);
    expect(titles()).toEqual(['short', 'long']);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual(['long']);
    vi.advanceTimersByTime(1500);
    expect(titles()).toEqual([]);
  });

  it('leaves the others alone when a pushed-out toast times out', () => {
    page.showToast({ kind: 'info', title: 'old' }, 1000);
    for (const title of ['b', 'c', 'd', 'e']) page.showToast({ kind: 'info', title }, 10000);
    expect(titles()).toEqual(['b', 'c', 'd', 'e']);
    vi.advanceTimersByTime(1000);
    expect(titles()).toEqual(['b', 'c', 'd', 'e']);
  });

  it('keeps the toast when its action runs', () => {
    const run = vi.fn();
    page.showToast({ kind: 'info', title: 'with action', action: { label: 'Play', run } });
    page.state.toastList.value[0].action.run();
    expect(run).toHaveBeenCalledOnce();
    expect(titles()).toEqual(['with action']);
  });
});
