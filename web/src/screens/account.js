// Small helpers shared by the account and management screens.

/** The text of a failed command (the shell rejects with the error text itself). */
export function failureText(err) {
  return typeof err === 'string' ? err : (err?.message ?? String(err));
}

/** Runs an operation whose failure the user is not told about. */
export function quietly(promise) {
  promise?.catch?.(() => {});
}
