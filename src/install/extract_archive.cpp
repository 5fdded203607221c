#include "install/extract_archive.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "install/remove_tree.h"

namespace install {

namespace detail {

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int copy_bytes(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno;
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int err = write_all(out, buf.data(), static_cast<std::size_t>(n))) return err;
  }
}

}  // namespace detail

namespace {

std::unexpected<std::string> os_fail(int err) { return std::unexpected(core::os_error_text(err)); }

// The last plain component of `file_name`: empty and '.' components count for nothing,
// and a name ending in '..' has none. Backslashes are ordinary characters here.
std::string single_file_name(std::string_view file_name) {
  std::string_view last;
  std::size_t i = 0;
  while (i <= file_name.size()) {
    std::size_t end = file_name.find('/', i);
    if (end == std::string_view::npos) end = file_name.size();
    std::string_view part = file_name.substr(i, end - i);
    if (!part.empty() && part != ".") last = part;
    i = end + 1;
  }
  if (last == ".." || last.find('\0') != std::string_view::npos) return {};
  return std::string(last);
}

std::expected<void, std::string> copy_single_file(const std::filesystem::path& part,
                                                  const std::filesystem::path& staging, std::string_view file_name) {
  core::UniqueFd in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return os_fail(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return os_fail(errno);
  std::string name = single_file_name(file_name);
  // Without a name the destination is the staging folder itself, which cannot be opened
  // as a file: the user sees the system's text for that.
  std::filesystem::path dest = name.empty() ? staging : staging / name;
  mode_t mode = st.st_mode & 0777;
  core::UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!out) return os_fail(errno);
  int err = detail::copy_bytes(in.get(), out.get());
  if (err == 0 && ::fchmod(out.get(), mode) != 0) err = errno;
  in.reset();
  if (int closed = out.close(); closed != 0 && err == 0) err = closed;
  if (err) return os_fail(err);
  return {};
}

// The marker is what lets the launcher remove the folder later: without it the build
// must not count as installed. A file of that name from the archive, read-only perhaps,
// gives way; a folder of the build's does not.
std::expected<void, std::string> write_marker(const std::filesystem::path& staging) {
  std::filesystem::path marker = staging / std::string(k_marker_name);
  int err = ::unlink(marker.c_str()) == 0 || errno == ENOENT || errno == EISDIR ? 0 : errno;
  if (err == 0) {
    core::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    err = fd ? detail::write_all(fd.get(), k_marker_text.data(), k_marker_text.size()) : errno;
    if (int closed = fd.close(); err == 0) err = closed;
  }
  if (err)
    return std::unexpected("Could not write the marker file " + std::string(k_marker_name) + ": " +
                           core::os_error_text(err));
  return {};
}

std::expected<void, std::string> extract_into(const std::filesystem::path& part, const std::filesystem::path& staging,
                                              std::string_view archive, std::string_view file_name) {
  std::expected<void, std::string> done;
  if (archive == "zip")
    done = detail::extract_zip(part, staging);
  else if (archive == "tar.gz")
    done = detail::extract_tar_gz(part, staging);
  else
    done = copy_single_file(part, staging, file_name);
  if (!done) return done;
  return write_marker(staging);
}

std::expected<void, std::string> unpack(const std::filesystem::path& part, const std::filesystem::path& staging,
                                        std::string_view archive, std::string_view file_name) {
  struct stat st;
  if (::stat(staging.c_str(), &st) == 0)
    if (auto ec = remove_tree(staging)) return std::unexpected(core::os_error_text(ec));
  if (auto ec = core::create_dir_all(staging)) return std::unexpected(core::os_error_text(ec));

  auto done = extract_into(part, staging, archive, file_name);
  // A build half unpacked is of no use, and may be what fills the disk.
  if (!done) (void)remove_tree(staging);
  return done;
}

}  // namespace

std::expected<void, std::string> extract_archive(const std::filesystem::path& part,
                                                 const std::filesystem::path& staging, std::string_view archive,
                                                 std::string_view file_name) {
  auto done = unpack(part, staging, archive, file_name);
  // The download fitted: the user must learn that the unpacked build did not.
  if (!done && (done.error() == core::os_error_text(ENOSPC) || done.error() == core::os_error_text(EDQUOT)))
    return std::unexpected("Not enough disk space to unpack the build: " + done.error());
  return done;
}

}  // namespace install
