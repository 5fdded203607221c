#include "store/write_atomic.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "core/unique_fd.h"

namespace store {

std::filesystem::path temp_sibling(const std::filesystem::path& path) {
  auto tmp = path;
  tmp.replace_extension("tmp");
  return tmp;
}

std::optional<std::error_code> write_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto err = [] { return std::error_code(errno, std::system_category()); };
  const auto tmp = temp_sibling(path);
  core::UniqueFd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!file) return err();
  const int fd = file.get();
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so a crash leaves either the old file or the new one.
  if (::fsync(fd) != 0 && errno != EINVAL) return err();
  if (int closed = file.close()) return std::error_code(closed, std::system_category());
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return err();
  return std::nullopt;
}

}  // namespace store
