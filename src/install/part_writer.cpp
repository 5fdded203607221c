#include "install/part_writer.h"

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
  if (!opened.hash.ok()) return std::unexpected(std::string("SHA-256 is not available"));
  return std::unique_ptr<PartWriter>(new PartWriter(std::move(opened.fd), std::move(opened.hash)));
}

PartWriter::~PartWriter() { close(); }

bool PartWriter::write(const char* data, std::size_t size) {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return m_error || m_queued == 0 || m_queued + size <= k_max_queued; });
  if (m_error) return false;
  if (size == 0) return true;
  // Small chunks share a buffer; the one being written has already left the queue.
  if (m_queue.empty() || m_queue.back().size() + size > k_buffer) {
    std::vector<char> buf;
    if (!m_spare.empty()) {
      buf = std::move(m_spare.back());
      m_spare.pop_back();
    }
    buf.clear();
    buf.reserve(std::max(size, k_buffer));
    m_queue.push_back(std::move(buf));
  }
  auto& tail = m_queue.back();
  tail.insert(tail.end(), data, data + size);
  m_queued += size;
  if (!m_running) {
    m_running = true;
    runtime::global().spawn_blocking([this] { run(); });
  }
  return true;
}

void PartWriter::run() {
  std::unique_lock lock(m_mutex);
  while (!m_queue.empty() && !m_error) {
    std::vector<char> buf = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    int err = detail::write_all(m_fd.get(), buf.data(), buf.size());
    if (!err) m_hash.update(buf.data(), buf.size());
    lock.lock();
    m_queued -= buf.size();
    if (err) {
      m_error = err;
      m_queue.clear();
      m_queued = 0;
    }
    if (m_spare.size() < 2 && buf.capacity() <= k_buffer) m_spare.push_back(std::move(buf));
    m_cv.notify_all();
  }
  m_running = false;
  m_cv.notify_all();
}

int PartWriter::error() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

int PartWriter::drain() {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return !m_running; });
  return m_error;
}

void PartWriter::close() {
  drain();
  if (!m_fd) return;
  runtime::global().spawn_blocking([fd = std::move(m_fd)]() mutable { fd.reset(); }).get();
}

std::string PartWriter::digest() {
  std::lock_guard lock(m_mutex);
  if (m_error || m_running) return {};
  return m_hash.hex();
}

}  // namespace install
