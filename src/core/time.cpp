#include "core/time.h"

#include <chrono>

namespace core {

std::uint64_t now_secs() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives negative seconds, which become 0 here.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace core
