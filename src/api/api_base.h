#pragma once
#include <string>

namespace api {

// PARLUNE_API when set (even empty), else the built-in base; every trailing '/' removed.
std::string api_base();

}  // namespace api
