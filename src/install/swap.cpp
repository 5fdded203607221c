#include "install/swap.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "core/os_error.h"
#include "install/remove_tree.h"

namespace install {

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> replace_error(const std::error_code& removal) {
  if (!removal) return std::nullopt;
  return "Could not replace the old version: " + core::os_error_text(removal);
}

std::expected<void, std::string> swap_into_place(const std::filesystem::path& staging,
                                                 const std::filesystem::path& final_dir) {
  if (path_exists(final_dir))
    if (auto err = replace_error(remove_tree(final_dir))) return std::unexpected(*err);
  if (std::rename(staging.c_str(), final_dir.c_str()) != 0) return std::unexpected(core::os_error_text(errno));
  return {};
}

}  // namespace install
