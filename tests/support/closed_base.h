#pragma once
#include <string>

namespace testing_support {

// The base address of a platform that has stopped: nothing listens on its port.
std::string closed_base();

}  // namespace testing_support
