#pragma once
// The games that run now: slug -> start time (Unix seconds). A launch holds its slug here
// from its check until it has started the game or failed, so that a second launch of the
// same game in between is refused instead of starting a second process.
#include <cstdint>
#include <map>
#include <string>

#include "core/guarded.h"

namespace play {

struct Running {
  core::Guarded<std::map<std::string, std::uint64_t>> map;

  bool contains(const std::string& slug) const {
    return map.with([&](const auto& m) { return m.contains(slug); });
  }
};

}  // namespace play
