/*
 * Starts a Platform, keeps its base address and stops it before returning.
 */
#include "support/closed_base.h"

#include "platform/platform.h"

namespace testing_support {

std::string closed_base() {
  Platform gone;
  std::string base = gone.base();
  gone.stop();
  return base;
}

}  // namespace testing_support
