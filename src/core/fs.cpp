#include "core/fs.h"

#include <cerrno>

#include <sys/stat.h>

namespace core {

namespace {
bool is_dir(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::error_code create_dir_all(const std::filesystem::path& path, mode_t mode) {
  // The system reads a path only up to its first NUL: such a text names no folder.
  if (path.native().find('\0') != std::string::npos) return {EINVAL, std::system_category()};
  if (path.empty() || is_dir(path)) return {};
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    auto parent = path.parent_path();
    if (parent.empty() || parent == path) return {err, std::system_category()};
    if (auto ec = create_dir_all(parent, mode)) return ec;
    if (::mkdir(path.c_str(), mode) == 0) return {};
    err = errno;
  }
  if (err == EEXIST && is_dir(path)) return {};  // made meanwhile by someone else
  return {err, std::system_category()};
}

}  // namespace core
