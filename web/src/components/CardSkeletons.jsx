// Shimmering placeholder cards while a list loads.
//
//   .skeletons            the row of placeholders
//   .skeleton             one card; .skeleton__cover, .skeleton__line, .skeleton__line--short inside

export function CardSkeletons({ count = 6 }) {
  return (
    <div class="skeletons" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <div class="skeleton" key={i}>
          <div class="skeleton__cover" />
          <div class="skeleton__line" />
          <div class="skeleton__line skeleton__line--short" />
        </div>
      ))}
    </div>
  );
}
