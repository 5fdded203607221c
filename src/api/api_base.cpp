/*
 * Reads the API base from the environment variable, else the built-in default, and strips trailing
 * slashes.
 */
#include "api/api_base.h"

#include "core/build_config.h"
#include "core/text.h"

namespace api {

std::string api_base() {
  std::string base = core::env_utf8("PARLUNE_API").value_or(core::build::k_api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace api
