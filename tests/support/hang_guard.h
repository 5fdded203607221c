#pragma once
// How long a test waits for what must come: far beyond any run on a loaded machine, and
// short of ctest's limit, so that a hang fails with its own message instead of a kill.
#include <chrono>

namespace testing_support {

inline constexpr std::chrono::seconds k_hang_guard{180};

}  // namespace testing_support
