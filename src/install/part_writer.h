#pragma once
// The partial file of a download, written on the blocking pool: one operation at a
// time, in the order the chunks came, while the download goes on receiving. The bytes
// waiting for the disk are bounded, so memory stays flat however large the build.
// Everything the file holds is hashed on the way, so no second pass reads it again: the
// hashing of a piece runs beside its write, each on a task of its own, so neither the disk
// nor the digest holds up the other.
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
  // A piece of k_buffer bytes, filled in order. The download adds at its end while the disk
  // and the digest read what was there when they looked: the ranges never meet.
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t fill = 0;
  };
  // Where the disk or the digest has got to: a piece of the queue and a place in it.
  struct Reader {
    std::size_t piece = 0;
    std::size_t offset = 0;
    std::size_t behind = 0;  // bytes queued that it has not had yet
    bool running = false;
  };
  template <typename Use>
  void read_pieces(Reader& reader, Use use);
  void retire();
  bool busy() const { return m_disk.running || m_digest.running; }

  core::UniqueFd m_fd;
  Sha256 m_hash;  // touched only by the one hashing task running, or after the last
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Piece> m_queue;  // elements keep their places as it grows and shrinks at the front
  std::vector<std::unique_ptr<char[]>> m_spare;
  Reader m_disk;
  Reader m_digest;
  int m_error = 0;
};

}  // namespace install
