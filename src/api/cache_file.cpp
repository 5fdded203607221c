/*
 * Maps each response-cache key to a file and reads and writes that file. cache_file builds a
 * readable prefix from the key and adds a short SHA-256 digest of the whole key. read_cache treats
 * any read or parse failure as absent. write_cache_text passes writes through one process-wide
 * mutex to write_atomic, so two writers in this process never interleave.
 */
#include "api/cache_file.h"

#include <openssl/evp.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "api/json_body.h"
#include "store/write_atomic.h"

namespace api {

namespace {

// Only writes take this lock; reads take none and rely on write_atomic replacing the file whole.
std::mutex g_cache_writes;

// Writes the first 16 digest bytes as hex, two digits per byte with the high nibble first (byte
// 0xa7 gives "a7"), 32 digits in all. If EVP_Digest fails, len is reset to 0 and the result is
// empty, which makes the name "prefix..json".
std::string key_digest(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr) != 1) len = 0;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len && i < 16; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Length of the UTF-8 sequence that starts with this byte; 1 for a stray byte.
std::size_t sequence_length(unsigned char lead) {
  // Leads 0xf0 to 0xf7 give 4, 0xe0 to 0xef give 3 and 0xc2 to 0xdf give 2. Continuation bytes,
  // 0xc0, 0xc1 and 0xf8 and above each count as one byte.
  if (lead >= 0xf0 && lead <= 0xf7) return 4;
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  return 1;
}

}  // namespace

std::string cache_key(bool signed_in, std::string_view path) { return (signed_in ? "u_" : "a_") + std::string(path); }

std::filesystem::path cache_file(const store::Store& store, std::string_view key) {
  std::string name;
  std::size_t chars = 0;
  // The loop counts characters, not bytes. A multibyte sequence advances i by its length, capped
  // at the bytes left so it cannot pass the end, and yields one '_'. For example, "u_/é" gives
  // "u___".
  for (std::size_t i = 0; i < key.size() && chars < 150; ++chars) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name += alnum ? static_cast<char>(c) : '_';
    i += c < 0x80 ? 1 : std::min(sequence_length(c), key.size() - i);
  }
  name += "." + key_digest(key) + ".json";
  return store.data_dir() / "cache" / name;
}

std::optional<core::Json> read_cache(const store::Store& store, std::string_view key) {
  std::ifstream in(cache_file(store, key), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // A read error ends as absent here; a body that does not parse ends as absent at the next check.
  if (in.bad()) return std::nullopt;
  auto value = parse_body(ss.str());
  if (!value) return std::nullopt;
  return std::move(*value);
}

void write_cache_text(const store::Store& store, std::string_view key, std::string_view compact) {
  // The path, and with it the SHA-256, is computed before the lock is taken, so the lock covers
  // only the write itself. The write's result is dropped because the cache is disposable.
  auto file = cache_file(store, key);
  std::lock_guard lock(g_cache_writes);
  (void)store::write_atomic(file, compact, store::k_private_file);
}

}  // namespace api
