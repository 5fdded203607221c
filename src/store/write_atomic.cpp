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
  // Always a new file, so that it gets `mode` and not that of one left by an older version.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return err();
  core::UniqueFd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!file) return err();
  // A write that fails leaves nothing behind: on a full disk an empty file would be all
  // that remains of it.
  auto fail = [&tmp](std::error_code ec) {
    ::unlink(tmp.c_str());
    return ec;
  };
  const int fd = file.get();
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(err());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so a crash leaves either the old file or the new one.
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(err());
  if (int closed = file.close()) return fail(std::error_code(closed, std::system_category()));
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(err());
  return std::nullopt;
}

}  // namespace store
