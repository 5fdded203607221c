#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace install {

// A SHA-256 fed piece by piece, so that a download is hashed as it is written.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // False when the digest is not available on this system.
  bool ok() const { return m_ctx != nullptr; }
  void update(const void* data, std::size_t size);
  // Feeds the bytes of the open file from its start to its end; 0 or the read's errno.
  int update_from(int fd);
  // 64 lower-case hex digits; the hasher is spent afterwards.
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
};

// SHA-256 of the file's bytes as 64 lower-case hex digits, or the system's error text
// of the open or of a read. Blocking: run it on the blocking pool.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace install
