/*
 * Tests install::sha256_file in three ways: two fixed inputs against known hex digests, files
 * sized around its read size against the system's sha256sum tool, and the error text for a missing
 * path and for a folder. Each case rewrites one file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "install/sha256_file.h"
#include "support/temp_dir.h"

using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The digest as the system's own tool computes it.
std::string sha256sum(const std::filesystem::path& p) {
  std::string cmd = "timeout 60 sha256sum '" + p.string() + "'";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return {};
  char buf[65] = {};
  // sha256sum prints the 64 hex digits before the file name, so reading 64 bytes keeps only the
  // digest; a failed popen or a short read gives a shorter string, and the comparison fails.
  std::size_t n = std::fread(buf, 1, 64, f);
  ::pclose(f);
  return std::string(buf, n);
}

}  // namespace

TEST(Sha256File, KnownDigests) {
  TempDir tmp;
  struct Case {
    std::string bytes, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    write_file(tmp / "f", c.bytes);
    auto got = install::sha256_file(tmp / "f");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.digest);
  }
}

TEST(Sha256File, FilesAcrossManyReadsMatchSha256sum) {
  TempDir tmp;
  // Sizes around the 1 MiB read: one short of it, exactly it, several reads and a tail.
  for (std::size_t size : {std::size_t{(1 << 20) - 1}, std::size_t{1 << 20}, std::size_t{3 * (1 << 20) + 7}}) {
    std::string bytes(size, '\0');
    // Fills the file with a varying byte pattern, so a misplaced or repeated chunk changes the
    // digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(tmp / "big", bytes);
    auto got = install::sha256_file(tmp / "big");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, sha256sum(tmp / "big")) << size;
    EXPECT_EQ(got->size(), 64u);
  }
}

TEST(Sha256File, ErrorsAreTheSystemsText) {
  TempDir tmp;
  auto missing = install::sha256_file(tmp / "missing");
  ASSERT_FALSE(missing);
  // The error is the system's message followed by the errno number in parentheses.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A folder opens but cannot be read.
  auto folder = install::sha256_file(tmp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}
