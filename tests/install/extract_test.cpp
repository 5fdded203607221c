/*
 * Tests install::extract_archive, which unpacks a downloaded build into a staging folder and
 * writes a .parlune marker there, for ZIP, tar.gz and single-file builds. Archives are built in
 * memory by archive_builders or by python3, tar and zip, written to the Library fixture's partial
 * file and unpacked; helpers compare the resulting tree, contents and permission bits. The Library
 * also holds a neighbour folder whose unchanged state shows nothing escaped staging. Tests cover
 * unsafe names, links turned into copies, cleanup after failure, parallel extraction keeping the
 * sequential outcome, folder rights, and running out of space.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builders.h"
#include "install/extract_archive.h"
#include "install/plain_user.h"
#include "support/temp_dir.h"
#include "support/unwritable.h"

namespace fs = std::filesystem;
namespace ab = archive_builders;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The text every successful extraction leaves in .parlune; tests check that an archive's own file
// of that name ends up holding exactly this.
constexpr std::string_view k_marker = "installed by the Parlune app\n";

mode_t perms(const fs::path& p) {
  struct stat st;
  // lstat reads a link's own bits without following it; a path it cannot read gives 010000, a
  // value no masked mode can equal, so a missing file never matches.
  if (::lstat(p.c_str(), &st) != 0) return 07777 + 1;
  return st.st_mode & 07777;
}

mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with 022,
  // 0666 & ~022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Every path below `root`, relative, links not followed.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  // Errors end the walk quietly, so a missing root gives an empty set, which the unsafe-name tests
  // rely on.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.insert(it->path().lexically_relative(root).string());
  return out;
}

// Walks like tree but stops at the first symbolic link; the iterator does not follow links into
// folders.
bool any_link(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_symlink()) return true;
  return false;
}

// A library folder with a download and a staging folder in it, as the install job lays
// them out, plus a neighbour folder that no archive may reach.
struct Library {
  TempDir tmp;
  fs::path lib = tmp / "lib";
  // The partial file and staging sit inside lib next to the neighbour, so an escaping entry could
  // reach it.
  fs::path part = lib / ".parlune-downloads" / "game-1.part";
  fs::path staging = lib / ".game.staging";
  fs::path neighbour = lib / "other-game";

  // Only the download folder and the neighbour with its keep file are made up front; staging is
  // left for the extraction to create.
  Library() {
    fs::create_directories(part.parent_path());
    fs::create_directories(neighbour);
    write_file(neighbour / "keep", "neighbour");
  }

  // Overwrites the partial file with the archive bytes, then passes kind and the single-file name
  // straight through.
  std::expected<void, std::string> run(std::string_view bytes, std::string_view kind, std::string_view name = "") {
    write_file(part, bytes);
    return install::extract_archive(part, staging, kind, name);
  }

  // Nothing but the staging folder changed.
  void expect_outside_untouched() const {
    std::set<std::string> outside;
    for (const auto& p : tree(tmp.path()))
      if (!p.starts_with("lib/.game.staging")) outside.insert(p);
    EXPECT_EQ(outside, (std::set<std::string>{"lib", "lib/.parlune-downloads", "lib/.parlune-downloads/game-1.part",
                                              "lib/other-game", "lib/other-game/keep"}));
    EXPECT_EQ(read_file(neighbour / "keep"), "neighbour");
    // The whole temporary folder, staging included, must hold no symbolic link, since links are
    // turned into copies or dropped.
    EXPECT_FALSE(any_link(tmp.path()));
  }
};

// Deterministic text from a seed: each byte is one of 16 letters picked by the top bits of a
// linear congruential step, so every size and seed gives different, compressible data.
std::string text_of(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>('a' + (x >> 24) % 16);  // compressible, not trivially
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------- ZIP

TEST(ExtractZip, FilesFoldersAndTheMarker) {
  // Entries under the __MACOSX folder are dropped, but a plain file named __MACOSX and the
  // lowercase folder are kept: only that exact folder name is skipped.
  Library l;
  auto r = l.run(ab::zip({
                     {.name = "bin/", .data = ""},
                     {.name = "bin/game", .data = "ELF?"},
                     {.name = "data/levels/one.txt", .data = "level one", .method = 0},
                     {.name = "empty/", .data = ""},
                     {.name = "readme.txt", .data = text_of(100000, 1)},
                     {.name = "__MACOSX/._game", .data = "resource fork"},
                     {.name = "__MACOSX", .data = "a file of that name"},
                     {.name = "__macosx/x", .data = "other case"},
                 }),
                 "zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / "bin/game"), "ELF?");
  EXPECT_EQ(read_file(l.staging / "data/levels/one.txt"), "level one");
  EXPECT_EQ(read_file(l.staging / "readme.txt"), text_of(100000, 1));
  EXPECT_TRUE(fs::is_directory(l.staging / "empty"));
  EXPECT_EQ(read_file(l.staging / "__MACOSX"), "a file of that name");
  EXPECT_EQ(read_file(l.staging / "__macosx/x"), "other case");
  EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
  // The marker gets the default mode for a new file under the current umask.
  EXPECT_EQ(perms(l.staging / ".parlune"), new_file_mode());
  EXPECT_EQ(tree(l.staging),
            (std::set<std::string>{"bin", "bin/game", "data", "data/levels", "data/levels/one.txt", "empty",
                                   "readme.txt", "__MACOSX", "__macosx", "__macosx/x", ".parlune"}));
  l.expect_outside_untouched();
}

TEST(ExtractZip, OnlyMacMetadataLeavesOnlyTheMarker) {
  Library l;
  // The escape name under __MACOSX is skipped before any safety check, so it fails nothing and
  // only the marker remains.
  auto r = l.run(ab::zip({{.name = "__MACOSX/", .data = ""},
                          {.name = "__MACOSX/._a", .data = "x"},
                          {.name = "__MACOSX/../../escape", .data = "skipped before any check"}}),
                 "zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(tree(l.staging), std::set<std::string>{".parlune"});
  l.expect_outside_untouched();
}

// Unix hosts take the mode from the high 16 bits of the attributes, dropping setuid and sticky
// bits and adding owner write (0400 gives 0600); DOS hosts derive a mode from the read-only and
// folder bits; zero attributes or another host fall back to the new-file mode.
TEST(ExtractZip, PermissionBitsByHost) {
  Library l;
  struct Case {
    std::string name;
    std::uint8_t host;
    std::uint32_t attrs;
    mode_t want;
  } cases[] = {
      {"unix-755", 3, 0100755u << 16, 0755},
      {"unix-setuid", 3, 0104755u << 16, 0755},
      {"unix-400", 3, 0100400u << 16, 0600},
      {"unix-sticky-dir-bits", 3, 041777u << 16, 0777},
      {"dos-readonly", 0, 0x01 | 0x20, 0644},
      {"dos-plain", 0, 0x20, 0664},
      {"dos-dir-bit", 0, 0x10, 0775},
      {"no-attributes", 3, 0, new_file_mode()},
      {"ntfs-host", 10, 0100700u << 16, new_file_mode()},
  };
  std::vector<ab::ZipEntry> entries;
  // Each case is its own entry named after the case, holding its own name as data.
  for (const auto& c : cases) entries.push_back({.name = c.name, .data = c.name, .host = c.host, .attrs = c.attrs});
  auto r = l.run(ab::zip(entries), "zip");
  ASSERT_TRUE(r) << r.error();
  for (const auto& c : cases) {
    EXPECT_EQ(perms(l.staging / c.name), c.want) << c.name;
    EXPECT_EQ(read_file(l.staging / c.name), c.name);
  }
}

TEST(ExtractZip, ALaterFileTakesALinksName) {
  Library l;
  // No link is ever made: the second entry of the same name writes a plain file, not through the
  // link's target.
  auto r = l.run(ab::zip({{.name = "passwd", .data = "/etc/passwd", .attrs = 0120777u << 16},
                          {.name = "passwd", .data = "written through the name", .attrs = 0100644u << 16}}),
                 "zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::is_symlink(l.staging / "passwd"));
  EXPECT_EQ(read_file(l.staging / "passwd"), "written through the name");
  l.expect_outside_untouched();
}

// Flag 0x800 means UTF-8; without it names are read as code page 437 even when they are valid
// UTF-8, and a Unicode path field replaces the name only when its CRC matches the raw name.
TEST(ExtractZip, NamesAsTheFormatDecodesThem) {
  Library l;
  const std::string cp437 = "caf\x82.txt";            // 0x82 is é in code page 437
  const std::string utf8_unflagged = "\xc3\xa9.txt";  // valid UTF-8, but no flag: CP437 "├⌐"
  const std::string raw_for_unicode = "stale-name.txt";
  auto r = l.run(ab::zip({
                     {.name = "na\xc3\xafve.txt", .data = "flagged", .flags = 0x800},
                     {.name = cp437, .data = "cp437"},
                     {.name = utf8_unflagged, .data = "unflagged"},
                     {.name = raw_for_unicode,
                      .data = "unicode field",
                      .extra = ab::unicode_path_field(raw_for_unicode, "\xe6\x97\xa5\xe6\x9c\xac.txt")},
                     // A Unicode path field for another name (its CRC does not match) is stale.
                     {.name = "kept.txt", .data = "stale field", .extra = ab::unicode_path_field("other", "wrong.txt")},
                 }),
                 "zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / "na\xc3\xafve.txt"), "flagged");
  EXPECT_EQ(read_file(l.staging / "caf\xc3\xa9.txt"), "cp437");
  EXPECT_EQ(read_file(l.staging / "\xe2\x94\x9c\xe2\x8c\x90.txt"), "unflagged");
  EXPECT_EQ(read_file(l.staging / "\xe6\x97\xa5\xe6\x9c\xac.txt"), "unicode field");
  EXPECT_EQ(read_file(l.staging / "kept.txt"), "stale field");
  // The raw name the Unicode field replaced is not written as well.
  EXPECT_FALSE(fs::exists(l.staging / raw_for_unicode));
}

// All names are checked before any entry is written, so first.txt, dir/ and the marker never
// appear; backslashes count as separators for the check.
TEST(ExtractZip, UnsafeNamesStopBeforeAnythingIsWritten) {
  for (std::string name : {"../evil", "/tmp/moo", "//tmp/moo", "tmp/../../moo", "a\\..\\b", "..", "..\\..\\x",
                           "a/../../../lib/other-game/keep"}) {
    Library l;
    auto r = l.run(ab::zip({{.name = "first.txt", .data = "would come first"},
                            {.name = "dir/", .data = ""},
                            {.name = name, .data = "evil"},
                            {.name = "last.txt", .data = "x"}}),
                   "zip");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "ZIP contains unsafe paths") << name;
    EXPECT_TRUE(tree(l.staging).empty()) << name;  // no marker either
    l.expect_outside_untouched();
  }
}

// Each bad entry sits between two good ones; the text is the bad entry's and the whole staging
// folder goes.
TEST(ExtractZip, EntryFailures) {
  std::string good = "good data";
  std::string corrupt_deflate = ab::deflate_raw(text_of(5000, 3));
  corrupt_deflate[0] = static_cast<char>(0xFF);  // a reserved block type
  struct Case {
    std::string what;
    ab::ZipEntry bad;
    std::string want;
  } cases[] = {
      {"stored with a bad CRC", {.name = "b", .data = good, .method = 0, .crc = 0x12345678}, "Invalid checksum"},
      {"deflated with a bad CRC", {.name = "b", .data = text_of(70000, 2), .crc = 1}, "Invalid checksum"},
      {"encrypted",
       {.name = "b", .data = good, .method = 0, .flags = 1},
       "unsupported Zip archive: Password required to decrypt file"},
      {"bzip2",
       {.name = "b", .data = "BZh91AY&SY", .method = 12},
       "unsupported Zip archive: Compression method not supported"},
      {"broken deflate", {.name = "b", .data = text_of(5000, 3), .stored = corrupt_deflate}, "corrupt deflate stream"},
      {"cut deflate",
       {.name = "b", .data = text_of(50000, 4), .stored = ab::deflate_raw(text_of(50000, 4)).substr(0, 100)},
       "incomplete deflate stream"},
      {"encrypted under __MACOSX",
       {.name = "__MACOSX/._b", .data = good, .method = 0, .flags = 1},
       "unsupported Zip archive: Password required to decrypt file"},
  };
  for (const auto& c : cases) {
    Library l;
    auto r = l.run(ab::zip({{.name = "a", .data = "first"}, c.bad, {.name = "c", .data = "after"}}), "zip");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_FALSE(fs::exists(l.staging)) << c.what;  // what came before the failure goes too
    l.expect_outside_untouched();
  }
}

// Sizes on both sides of the read and write pieces, stored and deflated, come out whole.
TEST(ExtractZip, DataOfEverySize) {
  std::vector<ab::ZipEntry> entries;
  std::vector<std::size_t> sizes{0, 1, 65535, 65536, 65537, 3 * 65536 + 7, 1 << 20};
  for (std::size_t size : sizes)
    for (std::uint16_t method : {0, 8})
      entries.push_back({.name = "m" + std::to_string(method) + "/" + std::to_string(size),
                         .data = text_of(size, static_cast<unsigned>(size)),
                         .method = method});
  // An empty file some tools store as deflated with no data at all.
  entries.push_back({.name = "empty-deflated", .data = "", .stored = ""});
  // A deflate stream of random bytes: mostly stored blocks, output larger than the input piece.
  std::string noise(200000, '\0');
  // Multiplying the index and shifting it down gives bytes deflate cannot shrink.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  entries.push_back({.name = "noise", .data = noise});
  Library l;
  auto r = l.run(ab::zip(entries), "zip");
  ASSERT_TRUE(r) << r.error();
  // Comparing with == keeps a mismatch of a megabyte from printing both strings.
  for (const auto& e : entries) EXPECT_EQ(read_file(l.staging / e.name) == e.data, true) << e.name;
}

TEST(ExtractZip, NotAZip) {
  struct Case {
    std::string bytes;
  } cases[] = {{""}, {"PK\x03\x04 but nothing else"}, {text_of(4096, 9)}};
  for (const auto& c : cases) {
    Library l;
    auto r = l.run(c.bytes, "zip");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Not a valid ZIP: ")) << r.error();
    // Each fails as not a valid ZIP, with some detail after the prefix.
    EXPECT_GT(r.error().size(), std::string("Not a valid ZIP: ").size());
  }
  Library l;
  fs::create_directories(l.staging);
  auto missing = install::extract_archive(l.lib / "no-such.part", l.staging, "zip", "");
  ASSERT_FALSE(missing);
  // A missing partial file gives the OS error text alone.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ExtractZip, OrderDependentEntriesEndAsInSequence) {
  Library l;
  auto r = l.run(ab::zip({{.name = "same.txt", .data = "older"},
                          {.name = "x/", .data = ""},
                          {.name = "same.txt", .data = "newer", .attrs = 0}}),
                 "zip");
  ASSERT_TRUE(r) << r.error();
  // The later same.txt wins even with zero attributes and a folder entry between the two.
  EXPECT_EQ(read_file(l.staging / "same.txt"), "newer");

  // A file where a folder must go: the folder's creation fails, as it would in order.
  Library f;
  auto r2 = f.run(ab::zip({{.name = "a", .data = "file"}, {.name = "a/b", .data = "under a file"}}), "zip");
  ASSERT_FALSE(r2);
  // Creating folder a fails with EEXIST because a is already a file.
  EXPECT_EQ(r2.error(), "File exists (os error 17)");

  Library g;
  auto r3 = g.run(ab::zip({{.name = "a/", .data = ""}, {.name = "a", .data = "file over a folder"}}), "zip");
  ASSERT_FALSE(r3);
  // Writing file a over folder a fails with EISDIR.
  EXPECT_EQ(r3.error(), "Is a directory (os error 21)");
}

namespace {

// Enough data that several threads take part: the outcome must still be the one of the
// entries taken in order.
std::vector<ab::ZipEntry> parallel_entries() {
  std::vector<ab::ZipEntry> entries;
  for (unsigned i = 0; i < 40; ++i)
    entries.push_back({.name = "d" + std::to_string(i % 5) + "/f" + std::to_string(i),
                       .data = text_of(1 << 20, i),
                       .method = static_cast<std::uint16_t>(i % 3 == 1 ? 8 : 0),
                       .attrs = (i % 2 ? 0100755u : 0100644u) << 16});
  // The same path twice, far apart: the later entry wins, mode included.
  entries.push_back({.name = "d1/f1", .data = "rewritten", .attrs = 0100600u << 16});
  for (unsigned i = 40; i < 60; ++i)
    entries.push_back({.name = "late/f" + std::to_string(i), .data = text_of(1 << 19, i)});
  entries.push_back(ab::zip_symlink("late/link", "f45"));
  return entries;
}

void expect_sequential_outcome() {
  auto entries = parallel_entries();
  {
    Library l;
    auto r = l.run(ab::zip(entries), "zip");
    ASSERT_TRUE(r) << r.error();
    for (unsigned i = 0; i < 60; ++i) {
      // i == 1 is d1/f1, rewritten later, so it is checked on its own below.
      if (i == 1) continue;
      fs::path p = i < 40 ? l.staging / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i))
                          : l.staging / "late" / ("f" + std::to_string(i));
      ASSERT_EQ(read_file(p), text_of(i < 40 ? 1 << 20 : 1 << 19, i)) << p;
      if (i < 40) {
        EXPECT_EQ(perms(p), i % 2 ? 0755 : 0644) << p;
      }
    }
    EXPECT_EQ(read_file(l.staging / "d1/f1"), "rewritten");
    EXPECT_EQ(perms(l.staging / "d1/f1"), 0600);
    // The link to f45 becomes a copy of late/f45.
    EXPECT_TRUE(read_file(l.staging / "late/link") == text_of(1 << 19, 45));
    EXPECT_FALSE(fs::is_symlink(l.staging / "late/link"));
    EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
  }
  // Two broken entries: the error is the earlier one's, even when the later one fails
  // first. The first entry is big and its bad CRC shows only at its end; the tenth fails
  // at its first byte while the first is still being written.
  auto broken = entries;
  broken[0] = {.name = "big", .data = text_of(24 << 20, 99), .method = 0, .crc = 7};
  broken[9].method = 8;
  broken[9].stored = std::string("\xff\xff\xff", 3);
  std::string broken_zip = ab::zip(broken);
  // Three rounds, since thread timing can differ from run to run and the earlier entry's error
  // must win each time.
  for (int round = 0; round < 3; ++round) {
    Library l;
    auto r = l.run(broken_zip, "zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid checksum");
    EXPECT_FALSE(fs::exists(l.staging / ".parlune"));
  }
  // A single bad CRC far into the list still fails the whole extraction and leaves no marker.
  auto crc_only = entries;
  crc_only[33].crc = 7;
  Library l;
  auto r = l.run(ab::zip(crc_only), "zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid checksum");
  EXPECT_FALSE(fs::exists(l.staging / ".parlune"));
}

}  // namespace

TEST(ExtractZip, ParallelExtractionKeepsTheSequentialOutcome) { expect_sequential_outcome(); }

// Pinned to one CPU (as under taskset), the extraction sizes its threads to it: same outcome.
TEST(ExtractZip, OneUsableCoreKeepsTheSequentialOutcome) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  // Takes the lowest CPU the process may use and then limits the process to it.
  int cpu = 0;
  while (!CPU_ISSET(cpu, &all)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // An ASSERT failure inside returns from the helper, not the test, so the old affinity below is
  // still restored.
  expect_sequential_outcome();
  ::sched_setaffinity(0, sizeof all, &all);
}

TEST(ExtractZip, AnArchivesOwnMarkerIsOverwritten) {
  Library l;
  // Longer than the marker, so the result shows the file is truncated and not just written over at
  // its start.
  auto r = l.run(ab::zip({{.name = ".parlune", .data = "from the archive, longer than the marker itself is"}}), "zip");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
}

// python3 zipfile writes a Unix mode, a UTF-8 flagged name and a Zip64 entry through force_zip64,
// and all must come out as written.
TEST(ExtractZip, ArchivesWrittenByPythonsZipfile) {
  Library l;
  fs::path script = l.tmp / "make.py";
  write_file(script,
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
             "    i = zipfile.ZipInfo('Game-1.2/bin/game'); i.external_attr = 0o100755 << 16\n"
             "    i.compress_type = zipfile.ZIP_DEFLATED\n"
             "    z.writestr(i, b'\\x7fELF' + bytes(200))\n"
             "    z.writestr('Game-1.2/données/é.txt', 'utf-8 name', zipfile.ZIP_STORED)\n"
             "    with z.open('Game-1.2/big.bin', 'w', force_zip64=True) as f: f.write(bytes(range(256)) * 4096)\n");
  // timeout bounds the script; both paths are single-quoted for the shell.
  std::string cmd = "timeout 60 python3 '" + script.string() + "' '" + l.part.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto r = install::extract_archive(l.part, l.staging, "zip", "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(perms(l.staging / "Game-1.2/bin/game"), 0755);
  EXPECT_EQ(read_file(l.staging / "Game-1.2/données/é.txt"), "utf-8 name");
  // 256 bytes repeated 4096 times: 1,048,576 bytes, which must arrive whole.
  EXPECT_EQ(fs::file_size(l.staging / "Game-1.2/big.bin"), 256u * 4096u);
}

// ---------------------------------------------------------------- tar.gz

TEST(ExtractTarGz, FilesFoldersTimesAndModes) {
  Library l;
  // 04755 loses its setuid bit; mtime is applied, except that 0 becomes 1 second; a '\0' type
  // reads as a plain file; the ustar prefix goes in front of the name.
  std::string tar = ab::tar_entry({.name = "game/", .type = '5', .mode = 0750}) +
                    ab::tar_entry({.name = "game/run.sh", .data = "#!/bin/sh\n", .mode = 04755, .mtime = 1234567}) +
                    ab::tar_entry({.name = "game/epoch", .data = "zero time", .mtime = 0}) +
                    ab::tar_entry({.name = "deep/er/file", .type = '\0', .data = "old-style type", .mode = 0600}) +
                    ab::tar_entry({.name = "ustar-name", .data = "prefixed", .prefix = "with/prefix"}) + ab::tar_end();
  auto r = l.run(ab::gzip(tar), "tar.gz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / "game/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(perms(l.staging / "game/run.sh"), 0755);
  EXPECT_EQ(fs::last_write_time(l.staging / "game/run.sh").time_since_epoch(),
            (fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1234567))))
                .time_since_epoch());
  struct stat st;
  ASSERT_EQ(::stat((l.staging / "game/epoch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1);
  EXPECT_EQ(perms(l.staging / "game"), 0750);
  EXPECT_EQ(read_file(l.staging / "deep/er/file"), "old-style type");
  EXPECT_EQ(perms(l.staging / "deep/er/file"), 0600);
  EXPECT_EQ(read_file(l.staging / "with/prefix/ustar-name"), "prefixed");
  EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
  l.expect_outside_untouched();
}

TEST(ExtractTarGz, DevicesFifosAndOtherTypesLeaveNoTrace) {
  Library l;
  // Links out of the tree give nothing and later entries of the same names become plain files or
  // folders in staging; the hard link becomes a copy of bin/game as last written; devices, fifos,
  // contiguous and unknown types write nothing.
  std::string tar = ab::tar_entry({.name = "bin/game", .type = '2', .link = "/etc/passwd"}) +
                    ab::tar_entry({.name = "bin/game", .data = "written through the link's name"}) +
                    ab::tar_entry({.name = "escape", .type = '2', .link = "../../other-game"}) +
                    ab::tar_entry({.name = "escape/keep", .data = "lands in a folder of staging"}) +
                    ab::tar_entry({.name = "links/hard", .type = '1', .link = "bin/game"}) +
                    ab::tar_entry({.name = "dev/null", .type = '3'}) + ab::tar_entry({.name = "dev/sda", .type = '4'}) +
                    ab::tar_entry({.name = "fifo/pipe", .type = '6'}) +
                    ab::tar_entry({.name = "contig/file", .type = '7', .data = "contiguous"}) +
                    ab::tar_entry({.name = "vendor/file", .type = 'Z', .data = "unknown type"}) + ab::tar_end();
  auto r = l.run(ab::gzip(tar), "tar.gz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / "bin/game"), "written through the link's name");
  EXPECT_EQ(read_file(l.staging / "escape/keep"), "lands in a folder of staging");
  EXPECT_EQ(read_file(l.staging / "links/hard"), "written through the link's name");
  // Skipped entries still get their parent folders.
  EXPECT_EQ(tree(l.staging), (std::set<std::string>{"bin", "bin/game", "escape", "escape/keep", "links", "links/hard",
                                                    "dev", "fifo", "contig", "vendor", ".parlune"}));
  l.expect_outside_untouched();
}

TEST(ExtractTarGz, LongNames) {
  Library l;
  std::string pax_name = "pax/" + std::string(150, 'p') + "/\xc3\xa9t\xc3\xa9.txt";
  std::string gnu_name = "gnu/" + std::string(120, 'g') + "/file";
  // A pax path record and a GNU long-name entry each replace the name of the entry after them; the
  // header's own name is not used.
  std::string tar = ab::pax_entry({{"path", pax_name}}) + ab::tar_entry({.name = "truncated-name", .data = "pax"}) +
                    ab::gnu_long_name(gnu_name) + ab::tar_entry({.name = "short", .data = "gnu"}) + ab::tar_end();
  auto r = l.run(ab::gzip(tar), "tar.gz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / pax_name), "pax");
  EXPECT_EQ(read_file(l.staging / gnu_name), "gnu");
  EXPECT_FALSE(fs::exists(l.staging / "truncated-name"));

  // Bytes that are no UTF-8 become U+FFFD.
  Library b;
  // 0xff and 0xfe are not UTF-8, so each becomes one replacement character.
  auto r2 = b.run(ab::gzip(ab::tar_entry({.name = "bad\xff\xfe.txt", .data = "raw"}) + ab::tar_end()), "tar.gz");
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(read_file(b.staging / "bad\xef\xbf\xbd\xef\xbf\xbd.txt"), "raw");
}

TEST(ExtractTarGz, UnsafePathStopsAndNothingOfItStays) {
  // The failure removes the staging folder entirely, and its text differs from the ZIP one.
  for (std::string name : {"../evil", "/tmp/moo", "tmp/../../moo", "a\\..\\b", ".."}) {
    Library l;
    std::string tar = ab::tar_entry({.name = "first.txt", .data = "kept"}) +
                      ab::tar_entry({.name = name, .data = "evil"}) + ab::tar_entry({.name = "after", .data = "x"}) +
                      ab::tar_end();
    auto r = l.run(ab::gzip(tar), "tar.gz");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Archive contains unsafe paths") << name;
    EXPECT_FALSE(fs::exists(l.staging)) << name;
    l.expect_outside_untouched();
  }
  // The same through a pax path record.
  Library l;
  auto r = l.run(ab::gzip(ab::pax_entry({{"path", "../../escape"}}) + ab::tar_entry({.name = "innocent", .data = "x"}) +
                          ab::tar_end()),
                 "tar.gz");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Archive contains unsafe paths");
  l.expect_outside_untouched();
}

// Folders keep the archive's bits, but their owner may always list, enter and change
// them: the marker must go in, and the update and uninstall must be able to remove them.
// Checked as a plain user would meet them, since root passes every permission check.
TEST(ExtractArchive, ReadOnlyFoldersStayTheOwners) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
    std::vector<std::pair<std::string, mode_t>> folders;  // "" is the staging folder
  };
  const auto tar = ab::tar_gz;
  // A ./ entry sets staging's own mode; owner rwx is added to every folder's bits (0555 gives
  // 0755, 0000 gives 0700); ZIP folder entries get the new-file mode plus execute bits instead of
  // their own.
  const Case cases[] = {
      {"tar ./ read-only",
       tar({{.name = "./", .type = '5', .mode = 0555},
            {.name = "bin/", .type = '5', .mode = 0755},
            {.name = "bin/game", .data = "x", .mode = 0755}}),
       "tar.gz",
       {{"", 0755}, {"bin", 0755}}},
      {"tar ./ owner only",
       tar({{.name = "./", .type = '5', .mode = 0700}, {.name = "f", .data = "x"}}),
       "tar.gz",
       {{"", 0700}}},
      {"tar read-only folder with files",
       tar({{.name = "ro/", .type = '5', .mode = 0555}, {.name = "ro/inside", .data = "written after its folder"}}),
       "tar.gz",
       {{"ro", 0755}}},
      {"tar folders without any bits",
       tar({{.name = "locked/", .type = '5', .mode = 0000},
            {.name = "locked/deeper/", .type = '5', .mode = 0000},
            {.name = "locked/deeper/f", .data = "x"}}),
       "tar.gz",
       {{"locked", 0700}, {"locked/deeper", 0700}}},
      {"zip read-only folder entries",
       ab::zip({{.name = "ro/", .data = "", .attrs = 040555u << 16},
                {.name = "none/", .data = "", .attrs = 040000u << 16},
                {.name = "ro/inside", .data = "x", .attrs = 0100444u << 16}}),
       "zip",
       {{"ro", new_file_mode() | 0111}, {"none", new_file_mode() | 0111}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library l;
    std::expected<void, std::string> r;
    {
      // The dropped rights last only for this block, so the checks after it run with the test's
      // own.
      install_testing::AsPlainUser plain;
      ASSERT_TRUE(plain.dropped());
      r = l.run(c.bytes, c.kind);
    }
    ASSERT_TRUE(r) << r.error();
    for (const auto& [folder, mode] : c.folders) EXPECT_EQ(perms(l.staging / folder), mode) << folder;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(l.staging, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory()) {
        // Beyond the listed folders, every folder in staging must give its owner all three bits.
        EXPECT_EQ(perms(it->path()) & 0700, 0700u) << it->path();
      }
    EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
  }
}

// Without the marker the folder could never be removed as the launcher's: no install.
TEST(ExtractArchive, AMarkerThatCannotBeWrittenFailsTheExtraction) {
  Library l;
  std::string tar = ab::tar_entry({.name = ".parlune/", .type = '5', .mode = 0755}) +
                    ab::tar_entry({.name = ".parlune/inside", .data = "the build's own folder"}) + ab::tar_end();
  auto r = l.run(ab::gzip(tar), "tar.gz");
  ASSERT_FALSE(r);
  // The archive's .parlune folder blocks the marker; the text names the marker file, and staging
  // is removed.
  EXPECT_EQ(r.error(), "Could not write the marker file .parlune: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(l.staging));
  l.expect_outside_untouched();
}

TEST(ExtractTarGz, OwnMarkerAndReplacedFiles) {
  Library l;
  // The second twice replaces the read-only first one and takes its mode 0640; the earlier 0444
  // does not stop the write.
  std::string tar = ab::tar_entry({.name = ".parlune", .data = "the archive's own, quite a bit longer than 29"}) +
                    ab::tar_entry({.name = "twice", .data = "first", .mode = 0444}) +
                    ab::tar_entry({.name = "twice", .data = "second", .mode = 0640}) + ab::tar_end();
  auto r = l.run(ab::gzip(tar), "tar.gz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(l.staging / ".parlune"), k_marker);
  EXPECT_EQ(read_file(l.staging / "twice"), "second");
  EXPECT_EQ(perms(l.staging / "twice"), 0640);
}

TEST(ExtractTarGz, OnlyTheFirstGzipMemberIsRead) {
  Library l;
  // This first member's tar has no end blocks, and extraction still succeeds with it.
  std::string first = ab::gzip(ab::tar_entry({.name = "one", .data = "1"}));
  std::string second = ab::gzip(ab::tar_entry({.name = "two", .data = "2"}) + ab::tar_end());
  auto r = l.run(first + second, "tar.gz");
  ASSERT_TRUE(r) << r.error();
  // Data after the first gzip member is ignored.
  EXPECT_EQ(tree(l.staging), (std::set<std::string>{"one", ".parlune"}));
}

TEST(ExtractTarGz, BrokenStreams) {
  std::string tar = ab::tar_entry({.name = "a", .data = text_of(300000, 5)}) + ab::tar_end();
  std::string gz = ab::gzip(tar);
  std::string flipped = gz;
  // One byte in the middle flipped; only a failure is required, whatever its text.
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  std::string bad_trailer = gz;
  // gz.size() - 6 falls inside the trailer's CRC-32, the first four of its last eight bytes.
  bad_trailer[gz.size() - 6] = static_cast<char>(bad_trailer[gz.size() - 6] ^ 1);
  struct Case {
    std::string what, bytes, want;
  } cases[] = {
      {"not gzip", tar, "invalid gzip header"},
      {"empty", "", "invalid gzip header"},
      {"cut short", gz.substr(0, gz.size() / 2), "incomplete deflate stream"},
      {"bad checksum", bad_trailer, "invalid gzip checksum"},
      {"not tar", ab::gzip(text_of(2000, 6)), ""},
  };
  for (const auto& c : cases) {
    Library l;
    auto r = l.run(c.bytes, "tar.gz");
    ASSERT_FALSE(r) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(r.error(), c.want) << c.what;
    }
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(fs::exists(l.staging / ".parlune")) << c.what;
  }
  Library l;
  auto r = l.run(flipped, "tar.gz");
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(l.staging / ".parlune"));
}

TEST(ExtractTarGz, ArchivesWrittenByPythonsTarfile) {
  // Each Python tar format writes a folder, an executable, a symbolic and a hard link to it, a
  // fifo and a name over 100 characters; the links become copies with the executable's mode, and
  // the fifo gives nothing.
  for (std::string format : {"PAX_FORMAT", "GNU_FORMAT", "USTAR_FORMAT"}) {
    Library l;
    fs::path script = l.tmp / "make.py";
    write_file(script,
               "import io, sys, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile." +
                   format +
                   ") as t:\n"
                   "    def add(name, data=b'', kind=tarfile.REGTYPE, mode=0o644, link=''):\n"
                   "        i = tarfile.TarInfo(name); i.type = kind; i.mode = mode; i.linkname = link\n"
                   "        i.size = len(data); i.mtime = 1600000000\n"
                   "        t.addfile(i, io.BytesIO(data))\n"
                   "    add('Game/', kind=tarfile.DIRTYPE, mode=0o755)\n"
                   "    add('Game/game.x86_64', b'\\x7fELF' + bytes(100), mode=0o755)\n"
                   "    add('Game/link', kind=tarfile.SYMTYPE, link='game.x86_64')\n"
                   "    add('Game/hard', kind=tarfile.LNKTYPE, link='Game/game.x86_64')\n"
                   "    add('Game/fifo', kind=tarfile.FIFOTYPE)\n"
                   "    add('Game/' + 'x' * 90 + '/y.txt', b'long')\n");
    std::string cmd = "timeout 60 python3 '" + script.string() + "' '" + l.part.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto r = install::extract_archive(l.part, l.staging, "tar.gz", "");
    ASSERT_TRUE(r) << format << ": " << r.error();
    EXPECT_EQ(tree(l.staging), (std::set<std::string>{"Game", "Game/game.x86_64", "Game/link", "Game/hard",
                                                      "Game/" + std::string(90, 'x'),
                                                      "Game/" + std::string(90, 'x') + "/y.txt", ".parlune"}))
        << format;
    for (const char* name : {"Game/game.x86_64", "Game/link", "Game/hard"}) {
      EXPECT_EQ(perms(l.staging / name), 0755) << name;
      EXPECT_EQ(read_file(l.staging / name), read_file(l.staging / "Game/game.x86_64")) << name;
    }
    EXPECT_FALSE(any_link(l.staging));
  }
}

// ---------------------------------------------------------------- links

namespace {

// One archive member, written as a tar or a ZIP entry: '0' file, '5' folder, '2' symbolic
// link to `data`, '1' hard link to `data` (tar only), '3' character device (tar only).
struct Member {
  char type;
  std::string name;
  std::string data{};
  // Used as the tar mode or ORed into the ZIP attributes; links ignore it in both.
  unsigned mode = 0644;
};

std::string as_tar_gz(const std::vector<Member>& members) {
  std::vector<ab::TarEntry> entries;
  for (const auto& m : members) {
    // For links the target travels in the link field and the data stays empty.
    bool link = m.type == '1' || m.type == '2';
    entries.push_back(
        {.name = m.name, .type = m.type, .data = link ? "" : m.data, .mode = m.mode, .link = link ? m.data : ""});
  }
  return ab::tar_gz(entries);
}

std::string as_zip(const std::vector<Member>& members) {
  std::vector<ab::ZipEntry> entries;
  bool deflate = false;
  for (const auto& m : members) {
    deflate = !deflate;  // links stored and deflated in turn
    // ZIP has no hard links or devices: any type but '2' and '5' becomes a file entry with its
    // mode in the high attribute bits.
    if (m.type == '2')
      entries.push_back(ab::zip_symlink(m.name, m.data, deflate ? 8 : 0));
    else if (m.type == '5')
      entries.push_back({.name = m.name, .data = "", .attrs = (040000u | m.mode) << 16});
    else
      entries.push_back({.name = m.name, .data = m.data, .attrs = (0100000u | m.mode) << 16});
  }
  return ab::zip(entries);
}

// What the game folder holds: each path's content and mode, or nothing for a folder.
using Held = std::optional<std::pair<std::string, mode_t>>;
using Files = std::map<std::string, Held>;
Held file(std::string content, mode_t mode) { return std::pair{std::move(content), mode}; }
// An empty Held marks a path that must be a folder.
constexpr std::nullopt_t k_folder = std::nullopt;

void expect_files(const Library& l, const Files& want) {
  // The staging tree must equal exactly the listed paths plus the marker.
  std::set<std::string> paths{".parlune"};
  for (const auto& [path, file] : want) {
    paths.insert(path);
    if (file) {
      EXPECT_EQ(read_file(l.staging / path), file->first) << path;
      EXPECT_EQ(perms(l.staging / path), file->second) << path;
    } else {
      EXPECT_TRUE(fs::is_directory(l.staging / path)) << path;
    }
  }
  EXPECT_EQ(tree(l.staging), paths);
  l.expect_outside_untouched();  // no link anywhere either
}

// Symbolic links as builds ship them, and the ones that must give nothing.
const std::vector<Member> k_symlinks = {
    {'5', "Game/", "", 0755},
    {'2', "Game/libSDL2.so", "libSDL2-2.0.so.0"},  // a chain whose file comes later
    {'2', "Game/libSDL2-2.0.so.0", "libSDL2-2.0.so.0.2600.0"},
    {'0', "Game/libSDL2-2.0.so.0.2600.0", "sdl", 0755},
    {'0', "Game/lib/libgame.so.1", "game lib", 0640},
    {'2', "Game/bin/libgame.so", "../lib/libgame.so.1"},
    {'2', "Game/libs", "lib"},  // a folder: nothing, but a way through
    {'2', "Game/via-folder-link", "libs/./libgame.so.1"},
    {'0', "Game/replaced", "old"},
    {'2', "Game/replaced", "libSDL2-2.0.so.0.2600.0"},
    {'2', "Game/later-wins", "lib/libgame.so.1"},
    {'0', "Game/later-wins", "own"},
    {'2', "Game/made-a-folder", "lib"},
    {'0', "Game/made-a-folder/inside", "inside"},
    {'2', "Game/absolute", "/etc/passwd"},
    {'2', "Game/outside", "../../other-game/keep"},
    {'2', "Game/up-and-back", "../Game/lib/libgame.so.1"},
    {'2', "Game/dangling", "missing"},
    {'2', "Game/empty", ""},
    {'2', "Game/to-folder", "lib"},
    {'2', "Game/loop-a", "loop-b"},
    {'2', "Game/loop-b", "loop-a"},
    {'2', "Game/to-the-top", ".."},
};

// Links that resolve inside Game become copies with their target's content and mode, through
// chains, relative paths and links to folders; links that are folders, absolute, outside,
// dangling, empty, looping or to the top give nothing; same-named entries take effect in archive
// order.
const Files k_symlink_files = {
    {"Game", k_folder},
    {"Game/libSDL2.so", file("sdl", 0755)},
    {"Game/libSDL2-2.0.so.0", file("sdl", 0755)},
    {"Game/libSDL2-2.0.so.0.2600.0", file("sdl", 0755)},
    {"Game/lib", k_folder},
    {"Game/lib/libgame.so.1", file("game lib", 0640)},
    {"Game/bin", k_folder},
    {"Game/bin/libgame.so", file("game lib", 0640)},
    {"Game/via-folder-link", file("game lib", 0640)},
    {"Game/replaced", file("sdl", 0755)},
    {"Game/later-wins", file("own", 0644)},
    {"Game/made-a-folder", k_folder},
    {"Game/made-a-folder/inside", file("inside", 0644)},
    {"Game/up-and-back", file("game lib", 0640)},
};

}  // namespace

TEST(ExtractTarGz, InTreeLinksBecomeCopies) {
  std::vector<Member> members = k_symlinks;
  Files want = k_symlink_files;
  // Hard link targets are archive paths from the top, a leading ./ allowed; a hard link to a later
  // file, outside, absolute, to a symbolic link or a folder, and a device with a link to it, all
  // give nothing.
  const std::vector<Member> hard = {
      {'1', "Game/lib/libgame.so", "Game/lib/libgame.so.1"},
      {'1', "Game/lib/again.so", "./Game/lib/libgame.so"},  // to an earlier hard link
      {'1', "Game/hard-to-later", "Game/late"},
      {'0', "Game/late", "late"},
      {'1', "Game/hard-outside", "../other-game/keep"},
      {'1', "Game/hard-absolute", "/etc/passwd"},
      {'1', "Game/hard-to-symlink", "Game/libSDL2.so"},
      {'1', "Game/hard-to-folder", "Game/lib"},
      {'3', "Game/dev0"},
      {'2', "Game/to-device", "dev0"},
  };
  members.insert(members.end(), hard.begin(), hard.end());
  want["Game/lib/libgame.so"] = file("game lib", 0640);
  want["Game/lib/again.so"] = file("game lib", 0640);
  want["Game/late"] = file("late", 0644);
  Library l;
  auto r = l.run(as_tar_gz(members), "tar.gz");
  ASSERT_TRUE(r) << r.error();
  expect_files(l, want);
}

TEST(ExtractZip, InTreeLinksBecomeCopies) {
  Library l;
  // The same links as ZIP entries, stored and deflated in turn, give the same tree.
  auto r = l.run(as_zip(k_symlinks), "zip");
  ASSERT_TRUE(r) << r.error();
  expect_files(l, k_symlink_files);
}

// A link's entry that cannot be read fails as a file's would; one too long to be a path
// leads nowhere.
TEST(ExtractZip, LinkEntriesAreReadAsFilesAre) {
  Library l;
  auto bad = ab::zip_symlink("Game/link", "target");
  // A link entry whose CRC fails fails the extraction with the checksum text, like a file.
  bad.crc = 1;
  auto r = l.run(ab::zip({{.name = "Game/target", .data = "x"}, bad}), "zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid checksum");

  Library k;
  // A target of 5000 slashes is too long for a path: no link, no copy, no error.
  auto r2 = k.run(ab::zip({{.name = "Game/target", .data = "x"},
                           ab::zip_symlink("Game/long", std::string(5000, '/') + "Game/target", 8)}),
                  "zip");
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(tree(k.staging), (std::set<std::string>{"Game", "Game/target", ".parlune"}));
}

// Archives made by the tools themselves: GNU tar stores a file's second name as a hard link
// to whichever name it met first, and `zip -y` stores symbolic links as entries.
TEST(ExtractArchive, LinksPackedByTarAndZipInstallAsFiles) {
  TempDir src;
  fs::create_directories(src / "Game/lib");
  write_file(src / "Game/lib/libSDL2-2.0.so.0.2600.0", "sdl");
  fs::create_symlink("libSDL2-2.0.so.0.2600.0", src / "Game/lib/libSDL2-2.0.so.0");
  fs::create_symlink("libSDL2-2.0.so.0", src / "Game/lib/libSDL2.so");
  write_file(src / "Game/lib/libgame.so", "game lib");
  ::chmod((src / "Game/lib/libgame.so").c_str(), 0750);
  // The hard link makes GNU tar store libgame.so.1 as a hard link to libgame.so.
  fs::create_hard_link(src / "Game/lib/libgame.so", src / "Game/lib/libgame.so.1");
  fs::create_symlink("lib/libgame.so.1", src / "Game/game");
  // Modes follow the source: write_file leaves the umask default, chmod set 0750 on libgame.so,
  // and each link copies its target's.
  const Files want = {
      {"Game", k_folder},
      {"Game/lib", k_folder},
      {"Game/lib/libSDL2-2.0.so.0.2600.0", file("sdl", new_file_mode())},
      {"Game/lib/libSDL2-2.0.so.0", file("sdl", new_file_mode())},
      {"Game/lib/libSDL2.so", file("sdl", new_file_mode())},
      {"Game/lib/libgame.so", file("game lib", 0750)},
      {"Game/lib/libgame.so.1", file("game lib", 0750)},
      {"Game/game", file("game lib", 0750)},
  };
  for (std::string kind : {"tar.gz", "zip"}) {
    SCOPED_TRACE(kind);
    Library l;
    // zip -y stores symbolic links as entries and -r recurses; tar -C packs Game relative to the
    // source folder.
    std::string pack = kind == "zip" ? "cd '" + src.path().string() + "' && zip -qry '" + l.part.string() + "' Game"
                                     : "tar -czf '" + l.part.string() + "' -C '" + src.path().string() + "' Game";
    ASSERT_EQ(std::system(("timeout 60 sh -c \"" + pack + "\"").c_str()), 0);
    auto r = install::extract_archive(l.part, l.staging, kind, "");
    ASSERT_TRUE(r) << r.error();
    expect_files(l, want);
  }
}

// ---------------------------------------------------------------- single file and staging

TEST(ExtractSingleFile, DestinationName) {
  // The kind is matched exactly, so ZIP, TAR.GZ, exe and zip with a space all copy the file as is;
  // the name is the last part of file_name with trailing slashes and a final dot dropped, and a
  // backslash is no separator.
  struct Case {
    std::string archive, file_name, want;  // want "" means the copy fails
  } cases[] = {
      {"ZIP", "builds/Game.x86_64", "Game.x86_64"},
      {"", "game.sh", "game.sh"},
      {"TAR.GZ", "dir/game/", "game"},
      {"exe", "dir/game/.", "game"},
      {"zip ", "a\\b", "a\\b"},
      {"", "", ""},
      {"", "/", ""},
      {"", ".", ""},
      {"", "a/..", ""},
      {"", "..", ""},
  };
  for (const auto& c : cases) {
    Library l;
    write_file(l.part, "single build");
    ::chmod(l.part.c_str(), 0750);
    auto r = install::extract_archive(l.part, l.staging, c.archive, c.file_name);
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.file_name;
      // Names that leave no last part fail with EISDIR and leave staging empty.
      EXPECT_EQ(r.error(), "Is a directory (os error 21)") << c.file_name;
      EXPECT_TRUE(tree(l.staging).empty());
    } else {
      ASSERT_TRUE(r) << c.file_name << ": " << r.error();
      EXPECT_EQ(read_file(l.staging / c.want), "single build");
      // The copy keeps the partial file's 0750 mode.
      EXPECT_EQ(perms(l.staging / c.want), 0750);
      EXPECT_EQ(tree(l.staging), (std::set<std::string>{c.want, ".parlune"}));
    }
    l.expect_outside_untouched();
  }
}

TEST(ExtractArchive, StagingIsReplaced) {
  Library l;
  fs::create_directories(l.staging / "old/sub");
  write_file(l.staging / "old/sub/file", "left from before");
  auto r = l.run("new", "", "game");
  ASSERT_TRUE(r) << r.error();
  // What staging held before is gone; only the new file and the marker remain.
  EXPECT_EQ(tree(l.staging), (std::set<std::string>{"game", ".parlune"}));

  // A link in the staging folder's place goes; what it points to stays.
  Library k;
  // A link at the staging path is replaced by a real folder, and the neighbour it pointed to stays
  // intact.
  fs::create_symlink(k.neighbour, k.staging);
  auto r2 = k.run("new", "", "game");
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_FALSE(fs::is_symlink(k.staging));
  EXPECT_EQ(tree(k.staging), (std::set<std::string>{"game", ".parlune"}));
  k.expect_outside_untouched();
}

TEST(ExtractArchive, StagingThatCannotBeCreated) {
  Library l;
  write_file(l.tmp / "file", "x");
  write_file(l.part, "x");
  auto r = install::extract_archive(l.part, l.tmp / "file" / "staging", "zip", "");
  ASSERT_FALSE(r);
  // A file where a parent of staging should be gives ENOTDIR.
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// A build that fits as a download but not unpacked: the text says where the space ran out.
TEST(ExtractArchive, RunningOutOfSpaceSaysItHappenedWhileUnpacking) {
  auto kind = testing_support::unwritable_run();
  // unwritable_run tells how this run can make a folder unwritable; without one, the test does
  // nothing.
  if (!kind) return;
  TempDir tmp;
  const fs::path small = tmp / "small";
  testing_support::UnwritableFolder folder(small, *kind);
  if (*kind == testing_support::Unwritable::read_only) folder.seal();  // a full tmpfs still takes the folder
  const std::string big = text_of(256 << 10, 11);                      // more than the 64 KiB the tmpfs holds
  // Only a full disk gets the unpacking text; other kinds keep the plain write error.
  const std::string want = *kind == testing_support::Unwritable::full
                               ? "Not enough disk space to unpack the build: No space left on device (os error 28)"
                               : testing_support::write_error_text(*kind);
  struct Case {
    std::string archive, bytes;
  } cases[] = {
      {"zip", ab::zip({{.name = "Game/big.bin", .data = big}})},
      {"tar.gz", ab::tar_gz({{.name = "Game/big.bin", .data = big}})},
      {"", big},
      {"tar.gz", ab::tar_gz({{.name = "Game/half.bin", .data = big.substr(0, 40 << 10)},
                             {.name = "Game/copy.bin", .type = '1', .link = "Game/half.bin"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path part = tmp / "build.part";
    write_file(part, c.bytes);
    // The single-file case writes its bytes as game.bin; the archive cases ignore the name.
    auto r = install::extract_archive(part, small / ".game.staging", c.archive, "game.bin");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), want);
    // Each failure removes the staging folder entirely.
    EXPECT_FALSE(fs::exists(small / ".game.staging"));
  }
}
