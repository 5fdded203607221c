// Display formats of sizes, durations and dates.
import { currentLang } from './state.js';
import { translate } from './i18n.js';

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(0)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}

export function formatDuration(seconds) {
  const s = Number(seconds) || 0;
  if (s <= 0) return `0 ${translate('minutes')}`;
  if (s < 3600) return `${Math.max(1, Math.round(s / 60))} ${translate('minutes')}`;
  return `${(s / 3600).toFixed(1)} ${translate('hours')}`;
}

/** A time as whole seconds since the epoch or an ISO 8601 text; none gives the text of `never`. */
export function formatDate(time) {
  if (!time) return translate('never');
  const date = typeof time === 'number' ? new Date(time * 1000) : new Date(time);
  const locale = currentLang.value === 'cz' ? 'cs-CZ' : 'en-US';
  return date.toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
