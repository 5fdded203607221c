/*
 * Carries downloaded bytes through a queue of fixed-size pieces to two blocking-pool readers, one
 * writing the file and one feeding the SHA-256, all state guarded by m_mutex and waits woken
 * through m_cv. write copies bytes in and starts any reader not running; read_pieces copies out
 * with the lock released, then advances its Reader, and retire recycles the pieces both have
 * passed. drain waits until neither reader runs, close drains and then closes the descriptor on
 * the pool, and digest answers only once nothing runs and no error is recorded.
 */
#include "install/part_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/os_error.h"
#include "install/extract_archive.h"
#include "runtime/task_runtime.h"

namespace install {

std::expected<std::unique_ptr<PartWriter>, std::string> PartWriter::open(const std::filesystem::path& path,
                                                                         bool append) {
  struct Opened {
    core::UniqueFd fd;
    Sha256 hash;
    int err = 0;
  };
  // The open and the hashing of an existing part run on the blocking pool; .get() blocks the
  // caller until they finish.
  auto opened = runtime::global()
                    .spawn_blocking([&] {
                      // Read and write: a resumed download's part is hashed before it grows.
                      int flags = O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
                      Opened o{core::UniqueFd(::open(path.c_str(), flags, 0666)), Sha256()};
                      if (!o.fd)
                        o.err = errno;
                      else if (append)
                        o.err = o.hash.update_from(o.fd.get());
                      return o;
                    })
                    .get();
  if (opened.err) return std::unexpected(core::os_error_text(opened.err));
  // Checked after the open's error, so a failed open reports its own errno text.
  if (!opened.hash.ok()) return std::unexpected(std::string("SHA-256 is not available"));
  return std::unique_ptr<PartWriter>(new PartWriter(std::move(opened.fd), std::move(opened.hash)));
}

PartWriter::~PartWriter() { close(); }

bool PartWriter::write(const char* data, std::size_t size) {
  std::unique_lock lock(m_mutex);
  auto queued = [&] { return std::max(m_disk.behind, m_digest.behind); };
  // A write proceeds once it fits under k_max_queued, or once both readers have caught up, so a
  // single 9 MiB write into an empty queue still goes in.
  m_cv.wait(lock, [&] { return m_error || queued() == 0 || queued() + size <= k_max_queued; });
  if (m_error) return false;
  while (size > 0) {
    if (m_queue.empty() || m_queue.back().fill == k_buffer) {
      Piece piece;
      if (!m_spare.empty()) {
        piece.bytes = std::move(m_spare.back());
        m_spare.pop_back();
      } else {
        piece.bytes = std::make_unique_for_overwrite<char[]>(k_buffer);
      }
      m_queue.push_back(std::move(piece));
    }
    Piece& tail = m_queue.back();
    std::size_t n = std::min(size, k_buffer - tail.fill);
    std::memcpy(tail.bytes.get() + tail.fill, data, n);
    tail.fill += n;
    data += n;
    size -= n;
    m_disk.behind += n;
    m_digest.behind += n;
  }
  // A running reader loops until it has caught up, so it takes these bytes itself; a second task
  // is started only when none runs.
  if (!m_disk.running) {
    m_disk.running = true;
    runtime::global().spawn_blocking([this] {
      read_pieces(m_disk, [this](const char* p, std::size_t n) { return detail::write_all(m_fd.get(), p, n); });
    });
  }
  if (!m_digest.running) {
    m_digest.running = true;
    runtime::global().spawn_blocking([this] {
      read_pieces(m_digest, [this](const char* p, std::size_t n) {
        m_hash.update(p, n);
        return 0;
      });
    });
  }
  return true;
}

// Hands `use` what the reader has not had yet, until it has caught up with the download.
template <typename Use>
void PartWriter::read_pieces(Reader& reader, Use use) {
  std::unique_lock lock(m_mutex);
  while (!m_error && reader.piece < m_queue.size()) {
    Piece& piece = m_queue[reader.piece];
    const std::size_t from = reader.offset;
    const std::size_t to = piece.fill;
    if (from == to) {
      // A full piece with no successor ends the loop through the bound on reader.piece instead.
      if (to < k_buffer) break;  // the last piece, all had: wait for more
      ++reader.piece;
      reader.offset = 0;
      retire();
      continue;
    }
    const char* bytes = piece.bytes.get();
    // Reading without the lock holds because write only adds past fill, deque push_back keeps
    // elements in place, and retire drops only pieces both readers have left.
    lock.unlock();
    int err = use(bytes + from, to - from);
    lock.lock();
    if (err) {
      // The first failure stops both readers and makes every later write return false.
      m_error = err;
      break;
    }
    reader.offset = to;
    reader.behind -= to - from;
    // Wakes writers waiting for room and drain.
    m_cv.notify_all();
  }
  // Cleared on error too, so drain's wait can end.
  reader.running = false;
  m_cv.notify_all();
}

// With the lock held: drops the pieces that both the disk and the digest are done with.
void PartWriter::retire() {
  while (m_disk.piece > 0 && m_digest.piece > 0) {
    // At most k_max_queued / k_buffer + 1 = 9 buffers are kept for reuse.
    if (m_spare.size() < k_max_queued / k_buffer + 1) m_spare.push_back(std::move(m_queue.front().bytes));
    m_queue.pop_front();
    // The front piece is gone, so both indices shift down by one.
    --m_disk.piece;
    --m_digest.piece;
  }
}

int PartWriter::error() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

int PartWriter::drain() {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return !busy(); });
  return m_error;
}

void PartWriter::close() {
  drain();
  if (!m_fd) return;
  // Moving the descriptor into the task leaves m_fd empty, so a later close returns early.
  runtime::global().spawn_blocking([fd = std::move(m_fd)]() mutable { fd.reset(); }).get();
}

std::string PartWriter::digest() {
  std::lock_guard lock(m_mutex);
  // An empty string means no usable digest: a write failed or a reader still runs.
  if (m_error || busy()) return {};
  return m_hash.hex();
}

}  // namespace install
