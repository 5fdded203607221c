#pragma once
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace core {

// Owns a file descriptor: closed when it goes out of scope, unless released first.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return m_fd; }
  explicit operator bool() const noexcept { return m_fd >= 0; }
  // Hands the descriptor to a new owner (fdopendir, say).
  int release() noexcept { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes now and tells how it went (0 or the errno): a written file's last error can
  // show only here.
  int close() noexcept {
    if (m_fd < 0) return 0;
    return ::close(release()) == 0 ? 0 : errno;
  }

 private:
  int m_fd = -1;
};

}  // namespace core
