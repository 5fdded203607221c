#pragma once
#include <cstdint>

namespace core {

// Whole seconds since the Unix epoch; 0 for a clock set before 1970.
std::uint64_t now_secs();

}  // namespace core
