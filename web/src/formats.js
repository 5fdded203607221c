// Display formats of sizes, durations and dates.
import { currentLang } from './state.js';
import { translate } from './i18n.js';

/** A value the platform sends for display: a text, or a number shown as text; anything else is none. */
export function asText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** A count or amount the platform sends: a finite number, else 0. */
export function asNumber(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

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

/** A time (whole seconds since the epoch, or an ISO 8601 text) as milliseconds; none or garbage is 0. */
export function timeMs(time) {
  let ms = 0;
  if (typeof time === 'number') ms = time * 1000;
  else if (typeof time === 'string' && time !== '') ms = Date.parse(time);
  // Past the range of a date, a number reads as no date either.
  return Number.isFinite(ms) && !Number.isNaN(new Date(ms).getTime()) ? ms : 0;
}

/** A time as whole seconds since the epoch or an ISO 8601 text; none, or one that cannot be read, gives the text of `never`. */
export function formatDate(time) {
  const ms = timeMs(time);
  if (!ms) return translate('never');
  const date = new Date(ms);
  const locale = currentLang.value === 'cz' ? 'cs-CZ' : 'en-US';
  return date.toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
