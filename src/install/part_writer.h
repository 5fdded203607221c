#pragma once
// The partial file of a download, written on the blocking pool: one operation at a
// time, in the order the chunks came, while the download goes on receiving. The bytes
// waiting for the disk are bounded, so memory stays flat however large the build.
// Everything the file holds is hashed on the way, so no second pass reads it again.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "install/sha256_file.h"

namespace install {

class PartWriter {
 public:
  // Created when missing (0666 before the umask); appended to, or emptied. What an
  // appended file already holds is hashed first.
  static std::expected<std::unique_ptr<PartWriter>, std::string> open(const std::filesystem::path& path, bool append);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Queues a copy of the bytes; waits only while the queue is full. False once a write
  // has failed (nothing more is written then).
  bool write(const char* data, std::size_t size);

  // The first write failure's number, 0 while none.
  int error() const;

  // Waits until everything queued is on disk (or a write failed); answers error().
  int drain();

  // Drains, then closes the file. Further calls do nothing.
  void close();

  // After close() without a write failure: the SHA-256 of the whole file, as hex.
  std::string digest();

  static constexpr std::size_t k_buffer = 1 << 20;
  static constexpr std::size_t k_max_queued = 8 << 20;

 private:
  PartWriter(core::UniqueFd fd, Sha256 hash) : m_fd(std::move(fd)), m_hash(std::move(hash)) {}
  void run();

  core::UniqueFd m_fd;
  Sha256 m_hash;  // touched only by the one write running, or after the last
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::vector<char>> m_queue;
  std::vector<std::vector<char>> m_spare;
  std::size_t m_queued = 0;
  bool m_running = false;
  int m_error = 0;
};

}  // namespace install
