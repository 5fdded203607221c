// The toast queue: at most four toasts show, the oldest leaving first.
import { toastList } from './state.js';

export const toastDurations = { normal: 4500, achievement: 6000, installFailed: 8000 };

/**
 * Shows a toast {kind, title, body?, icon?, action?: {label, run}} for `duration` ms and answers
 * its id.
 */
export function showToast(toast, duration = toastDurations.normal) {
  const id = Date.now() + Math.random();
  toastList.value = [...toastList.value.slice(-3), { ...toast, id }];
  setTimeout(() => {
    if (toastList.value.some((t) => t.id === id)) toastList.value = toastList.value.filter((t) => t.id !== id);
  }, duration);
  return id;
}
