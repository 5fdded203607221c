/*
 * Parses minisign public key and signature files into fixed-size byte arrays and checks a package
 * against them with libsodium. The parsers split the text with lines_of, base64-decode the key and
 * signature lines and slice them with copy_to once their lengths are checked; the _base64 variants
 * first decode a whole file carried as base64. verify_fd refuses any algorithm but the prehashed
 * one and any foreign key id, hashes the descriptor from offset zero with BLAKE2b, then checks the
 * package signature and the global signature. Each libsodium call is preceded by init_sodium.
 */
#include "updater/minisign.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sodium.h>
#include <unistd.h>

#include "core/os_error.h"

namespace updater {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";

void init_sodium() {
  // call_once makes the initialisation run once even when several threads decode or verify at the
  // same time.
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source or CPU features: cannot go on
  });
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  init_sodium();
  // Four base64 characters hold at most three bytes, plus slack: a 56-character key line gets a
  // 45-byte buffer and decodes to 42 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Empty input is refused outright; with no ignore set, whitespace or any other non-base64
  // character inside the line makes decoding fail.
  if (text.empty() || sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string("not valid base64"));
  // Shrinks to the decoded length libsodium reported.
  out.resize(len);
  return out;
}

// Lines split at "\n", each without a final "\r"; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" yields "a" and "b"; the loop stops once nothing follows the last newline,
  // while an empty line in the middle is kept.
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_to(std::array<unsigned char, N>& out, std::string_view bytes, std::size_t offset) {
  // No bounds check here: each caller confirms the decoded length first, so offset + N never
  // passes the end.
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<unsigned char>(bytes[offset + i]);
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  char buf[17];
  // Byte 7 comes first; each snprintf writes two hex digits and a NUL that the next step
  // overwrites, the last NUL landing in buf[16].
  for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(buf, 16);
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
  auto fail = [](std::string why) { return std::unexpected("invalid updater public key: " + why); };
  auto lines = lines_of(file_text);
  // Exactly two lines, so a file with extra content or without its key line is refused before
  // decoding.
  if (lines.size() != 2 || !lines[0].starts_with(k_untrusted_prefix)) return fail("not a minisign public key file");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("the key line is " + raw.error());
  // 42 bytes: a two-byte algorithm tag, the eight-byte key id at offset 2 and the 32-byte Ed25519
  // key at offset 10.
  if (raw->size() != 2 + 8 + 32) return fail("the key line has the wrong length");
  if (raw->substr(0, 2) != "Ed") return fail("unknown key algorithm");
  PublicKey key;
  copy_to(key.key_id, *raw, 2);
  copy_to(key.key, *raw, 10);
  return key;
}

std::expected<PublicKey, std::string> parse_public_key_base64(std::string_view base64) {
  // An empty setting gets its own message rather than the generic base64 failure.
  if (base64.empty()) return std::unexpected(std::string("the updater public key is not set"));
  auto text = decode_base64(base64);
  if (!text) return std::unexpected("invalid updater public key: " + text.error());
  return parse_public_key(*text);
}

std::expected<Signature, std::string> parse_signature(std::string_view file_text) {
  auto fail = [](std::string why) { return std::unexpected("invalid signature: " + why); };
  auto lines = lines_of(file_text);
  // Line order is fixed: untrusted comment, signature line, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(k_untrusted_prefix) || !lines[2].starts_with(k_trusted_prefix))
    return fail("not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  if (!raw) return fail("the signature line is " + raw.error());
  // 74 bytes: algorithm tag, key id at 2 and the 64-byte signature at 10; the tag is kept
  // unchecked here and judged by verify_fd.
  if (raw->size() != 2 + 8 + 64) return fail("the signature line has the wrong length");
  auto global = decode_base64(lines[3]);
  if (!global) return fail("the trusted comment's signature is " + global.error());
  if (global->size() != 64) return fail("the trusted comment's signature has the wrong length");
  Signature sig;
  copy_to(sig.algorithm, *raw, 0);
  copy_to(sig.key_id, *raw, 2);
  copy_to(sig.signature, *raw, 10);
  sig.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
  copy_to(sig.global_signature, *global, 0);
  return sig;
}

std::expected<Signature, std::string> parse_signature_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected("invalid signature: " + text.error());
  return parse_signature(*text);
}

std::expected<void, std::string> verify_fd(const PublicKey& key, const Signature& sig, int fd) {
  init_sodium();
  // "Ed" marks a signature over the raw file rather than its hash and is refused by name; only
  // "ED" passes the next test.
  if (sig.algorithm[0] == 'E' && sig.algorithm[1] == 'd')
    return std::unexpected(std::string("signature refused: the legacy unhashed form is not accepted"));
  if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D')
    return std::unexpected(std::string("signature refused: unknown signature algorithm"));
  // Comparing ids first gives a message naming both keys instead of a bare verification failure.
  if (sig.key_id != key.key_id)
    return std::unexpected("signature refused: made by key " + key_id_text(sig.key_id) + ", expected key " +
                           key_id_text(key.key_id));

  crypto_generichash_state state;
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  // Rewinds so the hash covers the whole file whatever offset the descriptor had after writing.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected("cannot read the package: " + core::os_error_text(errno));
  std::vector<unsigned char> buf(1 << 20);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // An interrupted read is retried; any other read error ends verification.
      if (errno == EINTR) continue;
      return std::unexpected("cannot read the package: " + core::os_error_text(errno));
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<std::size_t>(n));
  }
  crypto_generichash_final(&state, digest, sizeof digest);

  // The detached signature is over the 64-byte BLAKE2b digest, never over the file's bytes.
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) != 0)
    return std::unexpected(std::string("signature refused: the package does not match its signature"));

  // The global signature covers the package signature followed by the trusted comment text, so a
  // comment taken from another signature fails here.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("signature refused: the trusted comment does not match its signature"));
  return {};
}

}  // namespace updater
