/*
 * Computes SHA-256 through OpenSSL's EVP interface, either from pieces passed to update or from a
 * whole open file. Sha256 owns an EVP context wrapped in Ctx, which the constructor creates and
 * initialises. A failed setup leaves the hasher empty: ok reports it, update ignores input and hex
 * answers an empty string. hex finishes the digest and frees the context, so any later call on
 * that hasher hashes nothing. sha256_file opens the file, checks ok, feeds the file through
 * update_from and answers the hex digits or an error text.
 */
#include "install/sha256_file.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "core/os_error.h"
#include "core/unique_fd.h"

namespace install {

namespace {

// Files are read in 1 MiB pieces (1 << 20 bytes), through one buffer reused for the whole file.
constexpr std::size_t k_chunk = 1 << 20;

}  // namespace

struct Sha256::Ctx {
  EVP_MD_CTX* md;
  explicit Ctx(EVP_MD_CTX* m) : md(m) {}
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() {
  // EVP picks the CPU's SHA extensions when it has them.
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return;
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(md);
    return;
  }
  m_ctx = std::make_unique<Ctx>(md);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  if (m_ctx && size > 0) EVP_DigestUpdate(m_ctx->md, data, size);
}

int Sha256::update_from(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(k_chunk);
  off_t at = 0;
  for (;;) {
    // pread at its own offset starts at byte 0 whatever the descriptor's position, and leaves that
    // position unchanged.
    ssize_t n = ::pread(fd, buf.get(), k_chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    update(buf.get(), static_cast<std::size_t>(n));
    at += n;
  }
}

std::string Sha256::hex() {
  if (!m_ctx) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(m_ctx->md, digest, &len);
  m_ctx.reset();
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // Each byte gives two digits, high nibble first: 0xA5 becomes "a5".
    out.push_back(k_hex[digest[i] >> 4]);
    out.push_back(k_hex[digest[i] & 0xF]);
  }
  return out;
}

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  core::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(core::os_error_text(errno));
  Sha256 hash;
  if (!hash.ok()) return std::unexpected(std::string("SHA-256 is not available"));
  if (int err = hash.update_from(file.get())) return std::unexpected(core::os_error_text(err));
  return hash.hex();
}

}  // namespace install
