#pragma once
// The games that run now: slug -> the moment from which the session's play time is not
// booked yet (Unix seconds). A launch holds its slug here from its check until it has started
// the game or failed, so that a second launch of the same game in between is refused instead
// of starting a second process.
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "core/guarded.h"

namespace play {

struct Running {
  // The launch has not started the game yet: nothing to book.
  static constexpr std::uint64_t k_starting = 0;
  // The watcher has booked the game's end: nothing left to book.
  static constexpr std::uint64_t k_ended = std::numeric_limits<std::uint64_t>::max();

  core::Guarded<std::map<std::string, std::uint64_t>> map;

  bool contains(const std::string& slug) const {
    return map.with([&](const auto& m) { return m.contains(slug); });
  }

  // The session's seconds from its mark (never before `floor`) to `now`, taken: whoever takes
  // them books them, so each second is booked once, by the exit or by the watcher. The mark
  // never moves back with the clock. `ended`: nothing is left to take afterwards.
  std::uint64_t take_unbooked(const std::string& slug, std::uint64_t now, std::uint64_t floor, bool ended);
};

}  // namespace play
