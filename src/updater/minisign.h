#pragma once
// Minisign signatures, checked with libsodium. Only the prehashed form is accepted:
// Ed25519 over the BLAKE2b-512 of the file, plus the global signature that binds the
// trusted comment to it.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<unsigned char, 64> global_signature{};
};

// The key as minisign writes it to a file (a comment line, then the key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);
// The same text in base64, the form the build setting carries.
std::expected<PublicKey, std::string> parse_public_key_base64(std::string_view base64);

// A .minisig file's four lines.
std::expected<Signature, std::string> parse_signature(std::string_view file_text);
std::expected<Signature, std::string> parse_signature_base64(std::string_view base64);

// The key id as minisign prints it ("A2971E41A210B73A").
std::string key_id_text(const std::array<unsigned char, 8>& id);

// Checks the file behind an open descriptor, read from its start, against the signature and
// the key; reads it in one pass.
std::expected<void, std::string> verify_fd(const PublicKey& key, const Signature& sig, int fd);

}  // namespace updater
