#include "store/data_lock.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

#include "core/fs.h"
#include "store/write_atomic.h"

namespace store {

namespace {

// flock has no timed form; a short step keeps the hand-over quick after the holder ends.
constexpr std::chrono::milliseconds k_retry_step{20};

bool try_lock(int fd, int& err) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  return true;
}

}  // namespace

std::expected<core::UniqueFd, std::string> lock_data_folder(const std::filesystem::path& dir,
                                                            std::chrono::milliseconds bound,
                                                            const std::function<void()>& waiting) {
  (void)core::create_dir_all(dir, k_private_dir);
  const std::filesystem::path file = dir / "parlune.lock";
  core::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, k_private_file));
  // A read-only folder still holds the lock file of an earlier run.
  if (!fd) fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return core::UniqueFd();

  int err = 0;
  if (try_lock(fd.get(), err)) return fd;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  if (err == EWOULDBLOCK && waiting) waiting();
  while (err == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(k_retry_step);
    if (try_lock(fd.get(), err)) return fd;
  }
  // A file system without locks (ENOLCK) runs unprotected, as it always could.
  if (err != EWOULDBLOCK) return core::UniqueFd();
  return std::unexpected("Another Parlune is using the data folder " + dir.string() + "; quit it and start again.");
}

}  // namespace store
