// The title of a screen whose look has none of its own, for assistive technology: every screen
// has one level-one heading to start from.
//
//   .visually-hidden    kept out of sight, not out of the accessibility tree

export function ScreenTitle({ children }) {
  return <h1 class="visually-hidden">{children}</h1>;
}
