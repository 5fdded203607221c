/*
 * Takes an exclusive, non-blocking flock on "parlune.lock" in the data folder, retrying every 20
 * ms until the caller's bound runs out. The folder is made first and the file opened read-write;
 * when the folder refuses writes, a read-only descriptor is tried, and with no file to open there
 * an unlocked DataLock carries the reason in `unprotected`. A file system without locks also gives
 * an unlocked DataLock. A lock still held elsewhere at the deadline, or any other failure, becomes
 * the error message.
 */
#include "store/data_lock.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "core/fs.h"
#include "core/os_error.h"
#include "store/write_atomic.h"

namespace store {

namespace {

// flock has no timed form; a short step keeps the hand-over quick after the holder ends.
constexpr std::chrono::milliseconds k_retry_step{20};

// Retries only on EINTR; any other failure leaves errno in err, so EWOULDBLOCK there means another
// descriptor holds the lock.
bool try_lock(int fd, int& err) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  return true;
}

bool read_only(int err) { return err == EROFS || err == EACCES || err == EPERM; }

std::string cannot_lock(const std::filesystem::path& file, const std::string& reason) {
  return "Cannot lock the data folder with " + file.string() + ": " + reason;
}

std::string reason_of(const std::filesystem::path& file, int err) {
  struct stat st;
  // O_NOFOLLOW makes open fail with ELOOP on a link; lstat tells that case apart from other ELOOP
  // causes so the message can name the link.
  if (err == ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "it is a symbolic link";
  return core::os_error_text(err);
}

}  // namespace

std::expected<DataLock, std::string> lock_data_folder(const std::filesystem::path& dir, std::chrono::milliseconds bound,
                                                      const std::function<void()>& waiting) {
  // The error is kept and not acted on yet: it only matters when open then fails with ENOENT.
  std::error_code made = core::create_dir_all(dir, k_private_dir);
  const std::filesystem::path file = dir / "parlune.lock";
  DataLock lock;
  lock.fd.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, k_private_file));
  if (!lock.fd) {
    int err = errno;
    // A data folder that could not be made for want of write access counts as read-only.
    bool folder_read_only = read_only(err) || (err == ENOENT && made && read_only(made.value()));
    if (!folder_read_only) return std::unexpected(cannot_lock(file, reason_of(file, err)));
    // A read-only folder may still hold the lock file of an earlier run; a read-only
    // descriptor locks as well.
    lock.fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.fd) {
      // ENOENT means no lock file exists in a folder nobody can write to, so there is nothing to
      // lock; any other error ends the start.
      if (errno != ENOENT) return std::unexpected(cannot_lock(file, reason_of(file, errno)));
      lock.unprotected = "the data folder " + dir.string() + " is read-only (" + core::os_error_text(err) +
                         "): nothing can be saved, and it is not locked against a second Parlune";
      return lock;
    }
  }
  struct stat st;
  // fstat on the descriptor, not the path, checks the very file that will be locked.
  if (::fstat(lock.fd.get(), &st) != 0) return std::unexpected(cannot_lock(file, core::os_error_text(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(cannot_lock(file, "it is not a regular file"));

  int err = 0;
  // The first try comes before the deadline is set, so an uncontended lock never calls `waiting`.
  if (try_lock(lock.fd.get(), err)) return lock;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  if (err == EWOULDBLOCK && waiting) waiting();
  while (err == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(k_retry_step);
    if (try_lock(lock.fd.get(), err)) return lock;
  }
  // These errors mean the file system offers no locks at all, so the descriptor is closed and the
  // folder runs unlocked.
  if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) {
    lock.fd.reset();
    lock.unprotected = "the file system of the data folder " + dir.string() + " has no locks (" +
                       core::os_error_text(err) + "): it is not locked against a second Parlune";
    return lock;
  }
  if (err != EWOULDBLOCK) return std::unexpected(cannot_lock(file, core::os_error_text(err)));
  return std::unexpected("Another Parlune is using the data folder " + dir.string() + "; quit it and start again.");
}

}  // namespace store
