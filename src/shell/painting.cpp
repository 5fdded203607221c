/*
 * Sets the engine's processor-painting variable when no render node exists under the DRI folder,
 * unless it is already set.
 */
#include "shell/painting.h"

#include <cstdlib>
#include <system_error>

namespace shell {

bool has_render_node(const std::filesystem::path& dri) {
  // A missing or unreadable folder ends the loop and counts as no render node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void choose_painting(const std::filesystem::path& dri) {
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
  if (!has_render_node(dri)) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell
