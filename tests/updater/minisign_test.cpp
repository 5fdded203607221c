/*
 * Checks the minisign reader and verifier against files the real minisign program writes: public
 * keys parsed from their base64 form, signature files with LF or CRLF line ends, and verification
 * of a package read through a file descriptor. The fixture copies two fixed key pairs so their ids
 * are the same on every run, writes a small package, and signs it with the release key.
 * verify_with parses the key, then the signature, then verifies, returning the first error text.
 * The refusal tests each alter one line of the good signature or the package and check that the
 * error names the fault.
 */
#include "updater/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include "core/unique_fd.h"
#include "fixture.h"
#include "support/temp_dir.h"

namespace updater {
namespace {

using testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using updater_test::base64;

// Splits at each newline without a trailing empty element: "a\nb\n" and "a\nb" both give {"a",
// "b"}. In a signature file, index 0 is the untrusted comment, 1 the signature, 2 the trusted
// comment and 3 its global signature.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  // Ends every line with a newline, so join_lines(split_lines(t)) gives back t whenever t ends in
  // one.
  for (auto& l : lines) out += l + "\n";
  return out;
}

// minisign prints a key id as a hexadecimal number: without leading zeros.
std::string printed_id(const std::array<unsigned char, 8>& id) {
  unsigned long long value = 0;
  // Reads the eight id bytes with id[7] as the most significant; if id[7] is below 0x10, %llX
  // prints 15 digits or fewer.
  for (int i = 7; i >= 0; --i) value = value << 8 | id[i];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", value);
  return buf;
}

class Minisign : public testing::Test {
 protected:
  void SetUp() override {
    key = updater_test::fixed_key(dir.path(), "release");
    other = updater_test::fixed_key(dir.path(), "other");
    package = dir / "parlune";
    write_file(package, "#!/bin/sh\necho 1.1.0\n");
    good_sig = updater_test::sign(key, package, "timestamp:1740000000\tfile:parlune\thashed");
  }
  std::expected<void, std::string> verify(const std::string& sig_text) { return verify_with(key, sig_text); }
  std::expected<void, std::string> verify_with(const updater_test::KeyPair& k, const std::string& sig_text) {
    auto pk = parse_public_key_base64(k.public_base64());
    if (!pk) return std::unexpected(pk.error());
    // The text is base64-encoded first because parse_signature_base64 takes base64 of the whole
    // .minisig text.
    auto sig = parse_signature_base64(base64(sig_text));
    if (!sig) return std::unexpected(sig.error());
    core::UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected("cannot open the package");
    return verify_fd(*pk, *sig, fd.get());
  }

  TempDir dir;
  updater_test::KeyPair key, other;
  std::filesystem::path package;
  std::string good_sig;
};

TEST_F(Minisign, ReadsTheKeyAsMinisignWritesItAndVerifiesItsSignature) {
  // The kept key has an id of 16 printed digits, the form of the build setting.
  auto pk = parse_public_key_base64(key.public_base64());
  ASSERT_TRUE(pk) << pk.error();
  EXPECT_EQ(key.public_base64().size(), 152u);
  // The kept key's id is fixed, so the printed text can be compared digit for digit.
  EXPECT_EQ(key_id_text(pk->key_id), "9A90EE385F1AB5A6");
  EXPECT_THAT(key.public_text(), HasSubstr("minisign public key " + key_id_text(pk->key_id) + "\n"));
  auto ok = verify(good_sig);
  EXPECT_TRUE(ok) << ok.error();
  auto sig = parse_signature(good_sig);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1740000000\tfile:parlune\thashed");
}

TEST_F(Minisign, ReadsAFreshKeyOfAnyIdWidth) {
  // One key in 16 has an id that minisign prints with fewer than 16 digits.
  auto fresh = updater_test::make_key(dir.path(), "fresh");
  auto pk = parse_public_key_base64(fresh.public_base64());
  ASSERT_TRUE(pk) << pk.error();
  // printed_id drops leading zeros as minisign does, so the key file's comment line matches even
  // for a short id.
  EXPECT_THAT(fresh.public_text(), HasSubstr("minisign public key " + printed_id(pk->key_id) + "\n"));
  auto ok = verify_with(fresh, updater_test::sign(fresh, package, "timestamp:1740000000\tfile:parlune\thashed"));
  EXPECT_TRUE(ok) << ok.error();
}

TEST_F(Minisign, AcceptsCarriageReturnLineEnds) {
  auto lines = split_lines(good_sig);
  std::string crlf;
  // Rejoins every line with \r\n, including the last one.
  for (auto& l : lines) crlf += l + "\r\n";
  auto ok = verify(crlf);
  EXPECT_TRUE(ok) << ok.error();
}

TEST_F(Minisign, RefusesEveryMismatch) {
  struct Case {
    const char* name;
    std::function<std::string()> signature;  // .minisig text
    std::function<void()> tamper;            // changes the package, or nothing
    const char* error;
  };
  // Replaces one line of the good signature, keeping the other lines and their newlines.
  auto with_line = [&](std::size_t index, std::string line) {
    auto lines = split_lines(good_sig);
    lines[index] = std::move(line);
    return join_lines(lines);
  };
  // Each case builds its .minisig text, optionally tampers with the package afterwards, and names
  // a fragment of the expected error; "EDshort" is 7 bytes where a signature line needs 74.
  const Case cases[] = {
      {"package changed", [&] { return good_sig; }, [&] { write_file(package, "#!/bin/sh\necho evil\n"); },
       "the package does not match its signature"},
      {"package grown by a byte", [&] { return good_sig; }, [&] { write_file(package, read_file(package) + "\n"); },
       "the package does not match its signature"},
      {"trusted comment changed", [&] { return with_line(2, "trusted comment: timestamp:1740000000\tfile:other"); },
       [] {}, "the trusted comment does not match its signature"},
      {"another key", [&] { return updater_test::sign(other, package, "x"); }, [] {}, "made by key "},
      {"legacy unhashed form", [&] { return updater_test::sign(key, package, "x", true); }, [] {},
       "the legacy unhashed form is not accepted"},
      {"another key behind our key id",
       [&] {
         // Another key's signature with the id bytes swapped for ours: the id alone proves nothing.
         auto theirs = parse_signature(updater_test::sign(other, package, "x"));
         auto ours = parse_signature(good_sig);
         // Same layout as a real signature line: 2 algorithm bytes, 8 id bytes and 64 signature
         // bytes, 74 in all. Our id passes the key-id check, so only the cryptographic check can
         // refuse it.
         std::string bytes = "ED";
         bytes.append(reinterpret_cast<const char*>(ours->key_id.data()), 8);
         bytes.append(reinterpret_cast<const char*>(theirs->signature.data()), 64);
         return with_line(1, base64(bytes));
       },
       [] {}, "the package does not match its signature"},
      {"unknown algorithm",
       [&] {
         auto s = parse_signature(good_sig);
         // XX keeps the 74-byte length, so the refusal can only come from the algorithm bytes.
         std::string bytes = "XX";
         bytes.append(reinterpret_cast<const char*>(s->key_id.data()), 8);
         bytes.append(reinterpret_cast<const char*>(s->signature.data()), 64);
         return with_line(1, base64(bytes));
       },
       [] {}, "unknown signature algorithm"},
      {"signature line not base64", [&] { return with_line(1, "RUQ*not*base64"); }, [] {},
       "invalid signature: the signature line is not valid base64"},
      {"signature line too short", [&] { return with_line(1, base64("EDshort")); }, [] {},
       "the signature line has the wrong length"},
      {"global signature not base64", [&] { return with_line(3, "@@@"); }, [] {},
       "the trusted comment's signature is not valid base64"},
      {"no trusted comment line", [&] { return with_line(2, "comment: x"); }, [] {},
       "invalid signature: not a minisign signature file"},
      {"missing lines", [&] { return join_lines({split_lines(good_sig)[0], split_lines(good_sig)[1]}); }, [] {},
       "not a minisign signature file"},
      {"empty", [] { return std::string(); }, [] {}, "invalid signature: not valid base64"},
  };
  // Each pass restores the original package, so a tamper from one case cannot leak into the next.
  const std::string original = read_file(package);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(package, original);
    // The signature is made before the tamper, so it describes the untampered package.
    auto sig = c.signature();
    c.tamper();
    auto result = verify(sig);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr(c.error));
  }
}

TEST_F(Minisign, KeyIdMismatchNamesBothKeys) {
  auto result = verify(updater_test::sign(other, package, "x"));
  ASSERT_FALSE(result);
  auto ours = parse_public_key_base64(key.public_base64());
  auto theirs = parse_public_key_base64(other.public_base64());
  // The error names the signing key's id first, then the id the verifier expects.
  EXPECT_EQ(result.error(), "signature refused: made by key " + key_id_text(theirs->key_id) + ", expected key " +
                                key_id_text(ours->key_id));
}

TEST_F(Minisign, RefusesBrokenPublicKeys) {
  // "Ed", 8 id bytes and "short" make 15 bytes, too short for a key line; "XX" plus 40 bytes makes
  // 42, the length of a key line, so only its algorithm is refused.
  const std::pair<std::string, const char*> cases[] = {
      {"", "the updater public key is not set"},
      {"not base64!", "invalid updater public key: not valid base64"},
      {base64("just one line\n"), "not a minisign public key file"},
      {base64("untrusted comment: k\nRWQ*\n"), "the key line is not valid base64"},
      {base64("untrusted comment: k\n" + base64("Ed12345678short") + "\n"), "the key line has the wrong length"},
      {base64("untrusted comment: k\n" + base64("XX" + std::string(40, 'k')) + "\n"), "unknown key algorithm"},
      // A signature file where the key belongs.
      {base64(good_sig), "not a minisign public key file"},
  };
  for (const auto& [b64, error] : cases) {
    auto k = parse_public_key_base64(b64);
    ASSERT_FALSE(k) << b64;
    EXPECT_THAT(k.error(), HasSubstr(error));
  }
}

}  // namespace
}  // namespace updater
