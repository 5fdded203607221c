/*
 * Takes a session's unbooked seconds under the map's lock and moves its mark forward.
 */
#include "play/running.h"

#include <algorithm>

namespace play {

std::uint64_t Running::take_unbooked(const std::string& slug, std::uint64_t now, std::uint64_t floor, bool ended) {
  return map.with([&](auto& m) -> std::uint64_t {
    auto it = m.find(slug);
    std::uint64_t from = floor;
    if (it != m.end()) {
      if (it->second == k_starting || it->second == k_ended) return 0;
      from = std::max(from, it->second);
      // Keeping the mark at least at from means a clock set back books 0 seconds.
      it->second = ended ? k_ended : std::max(from, now);
    }
    return now > from ? now - from : 0;
  });
}

}  // namespace play
