#pragma once
// The games that run now: slug -> start time (Unix seconds).
#include <cstdint>
#include <map>
#include <string>

#include "core/guarded.h"

namespace play {

struct Running {
  core::Guarded<std::map<std::string, std::uint64_t>> map;
};

}  // namespace play
