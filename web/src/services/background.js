/** Starts work nobody waits for; its failure leaves the state as it was. */
export function inBackground(promise) {
  promise?.catch?.(() => {});
}
